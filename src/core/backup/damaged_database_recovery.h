#pragma once

#include "core/errors/result.h"
#include "core/utils/clock.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace korvane {

struct RestorableBackup {
    QString path;
    // From its description: what the copy is checked against.
    QString checksum;
    // Whose copy it is, so the owner sees what comes back.
    QString companyName;
    QString companyTaxId;
    Timestamp companyCreatedAt;
    // When the copy was made, as its description says.
    Timestamp createdAt;
};

// What start-up can offer for a damaged file.
struct RecoveryOffer {
    std::optional<RestorableBackup> backup;
    // The damaged file's shop, when its row could still be read: only copies
    // of that shop are offered. Without it, the copy offered may be any
    // shop's, and the owner must be told whose it is.
    std::optional<QString> companyId;
    // Good copies of other shops were passed over.
    bool otherShopsSkipped = false;
};

// When the shop's file fails its check at start-up: the newest local backup
// of that shop that passes every check of a restore, and putting it in place
// while the damaged file stays beside it, as found, never deleted.
class DamagedDatabaseRecovery {
public:
    // The backups in the folders that carry their description, newest first
    // by the time it gives (the rollback copies of earlier restores are not
    // backups); the first that is whole, matches its checksum, is of a
    // version this program opens and holds the damaged file's shop.
    static RecoveryOffer latestRestorable(const QStringList &folders, const QString &damagedPath);
    // The shop of the file at path, read without writing to it; none when
    // its row cannot be read.
    static std::optional<QString> companyOf(const QString &path);

    // The path the damaged file is kept at.
    static QString keptPathFor(const QString &activePath, const Clock &clock);

    // Restores backup over the file at activePath, which is kept at
    // keptPathFor(activePath, clock), checked again as it was offered
    // (checksum, and shop when companyId is given). Returns the kept path.
    static Result<QString> restore(const QString &activePath, const RestorableBackup &backup,
                                   const std::optional<QString> &companyId, const Clock &clock = Clock::system());
};

} // namespace korvane
