#pragma once

#include "core/errors/result.h"

#include <QFuture>
#include <QString>

#include <chrono>
#include <memory>

namespace korvane {

class AppDatabase;
class Clock;
class GoogleDriveSyncTransport;
class UuidGenerator;
class VaultSecrets;

enum class InitialDriveRecovery {
    restored,         // the Drive copy is the active database now; restart the program
    noRemoteSnapshot, // the account holds no complete recovery copy
    localDataPresent, // this computer has business records; nothing was downloaded
};

// The whole-database copy of the operation-log mode: refreshed on Drive after
// runs that moved data, and installed on a new computer in place of its empty
// database. Call it on a thread with an event loop; the database must outlive
// the futures.
class DriveRecoverySnapshot {
public:
    DriveRecoverySnapshot(AppDatabase &db, std::shared_ptr<GoogleDriveSyncTransport> transport, QString documentsDir);
    DriveRecoverySnapshot(AppDatabase &db, std::shared_ptr<GoogleDriveSyncTransport> transport, QString documentsDir,
                          const Clock &clock, UuidGenerator &uuids);

    QFuture<Result<void>> uploadLatest();
    // On success holding restored the program's database has been closed and
    // the caller restarts the program. The installed copy carries this
    // computer's own device id and no document counters of the computer
    // that made it, so the two never hand out the same number.
    QFuture<Result<InitialDriveRecovery>> restoreIfLocalIsFresh();

    int _businessRecordCount();

    // Once a copy has opened under key and is about to be installed, key is
    // kept as the shop's key for the copy's company and accountId, so the
    // restarted program synchronises under it.
    void keepKey(std::shared_ptr<VaultSecrets> secrets, QString accountId, QString key);

    // How often the pair is read again when its two files do not belong
    // together (a computer may be between writing them), and the wait between.
    void setPairReads(int reads, std::chrono::milliseconds wait)
    {
        pairReads_ = reads;
        pairWait_ = wait;
    }

    static constexpr std::chrono::seconds kDownloadLimit{120};

private:
    AppDatabase &db_;
    std::shared_ptr<GoogleDriveSyncTransport> transport_;
    QString documents_;
    const Clock &clock_;
    UuidGenerator &uuids_;
    int pairReads_ = 3;
    std::chrono::milliseconds pairWait_{2000};
    std::shared_ptr<VaultSecrets> keySecrets_;
    QString keyAccount_;
    QString key_;
};

} // namespace korvane
