#pragma once

#include <QByteArray>
#include <QString>

namespace korvane {

class AppDatabase;

// Turns the opened content of an older whole-database backup of the vault
// into a checked temporary database file with its pictures restored, ready
// to be published into the replica. Failures throw StateError with words for
// the user, or DriveFormatError for content that is not such a backup.
class VaultBackup {
public:
    VaultBackup(AppDatabase &db, QString documentsDirectory);

    // The temporary database file ("store.sqlite" in a new folder of the
    // system's temporary directory whose name begins "korvane-restore-drive-").
    // The caller owns it and removes its folder. Nothing is left behind when
    // it throws.
    QString prepareRestore(const QByteArray &opened, const QString &companyId);

private:
    AppDatabase &db_;
    QString documents_;
};

} // namespace korvane
