#pragma once

#include "core/errors/result.h"
#include "core/utils/clock.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace korvane {

struct RestorableBackup {
    QString path;
    // From its description: what the copy is checked against.
    QString checksum;
    // Whose copy it is, so the owner sees what comes back and can tell two
    // shops of one name apart.
    QString companyId;
    QString companyName;
    QString companyTaxId;
    Timestamp companyCreatedAt;
    // The shop's time zone, as its pages show its moments; empty when unset.
    QString companyTimeZone;
    // The copy's newest sale, when it has one.
    std::optional<Timestamp> lastSaleAt;
    // When the copy was made, as its description says.
    Timestamp createdAt;
};

// What start-up can offer for a damaged or emptied shop file.
struct RecoveryOffer {
    // The shop this computer holds, when it is known: from the file kept
    // beside the shop's file, or from the damaged file's own row.
    std::optional<QString> companyId;
    // That shop known: its newest copy that passes every check of a restore.
    std::optional<RestorableBackup> backup;
    // That shop not known: the newest good copy of each shop found, newest
    // first. None is taken on its own: the owner chooses.
    std::vector<RestorableBackup> shops;
    // Copies of other shops were passed over.
    bool otherShopsSkipped = false;
};

// When the shop's file fails its check at start-up (or is found empty): the
// newest local backup of that shop that passes every check of a restore, and
// putting it in place while the damaged file stays beside it, as found,
// never deleted.
class DamagedDatabaseRecovery {
public:
    // The backups in the folders that carry their description, newest first
    // by the time it gives (the rollback copies of earlier restores are not
    // backups), checked against the shop this computer holds.
    static RecoveryOffer latestRestorable(const QStringList &folders, const QString &damagedPath);

    // The path the damaged file is kept at.
    static QString keptPathFor(const QString &activePath, const Clock &clock);

    // Restores backup over the file at activePath, which is kept at
    // keptPathFor(activePath, clock), checked again as it was offered: its
    // checksum, and that it holds companyId's shop (the shop known, or the
    // one the owner chose). The computer then holds that shop. Returns the
    // kept path.
    static Result<QString> restore(const QString &activePath, const RestorableBackup &backup,
                                   const QString &companyId, const Clock &clock);
};

} // namespace korvane
