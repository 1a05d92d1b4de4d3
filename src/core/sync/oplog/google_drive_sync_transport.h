#pragma once

#include "core/network/drive_api_client.h"
#include "core/sync/drive_vault_store.h"
#include "core/sync/oplog/sync_transport.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace korvane {

class BearerClient;
struct GoogleDriveSession;

// The recovery copy of the database and its description, as read back.
struct RecoveryCopy {
    QByteArray database;
    JsonObject description;
};

// The operation log on the Drive application-data folder of the signed-in
// account: envelope files "sync-<device>-<first>-<last>.json" of up to 100
// envelopes, written once, and the recovery pair "latest-recovery-snapshot.sqlite"
// / ".json", overwritten in place. The envelope files and the database copy
// hold customers and PIN hashes, so their content is sealed with the shop's
// recovery key, and so is the copy's description (the names and the JSON
// inside stay as peers expect them).
// Lives for one run. Files are created one after another, in order; name
// checks and reads go a few at once.
class GoogleDriveSyncTransport : public SyncTransport {
public:
    GoogleDriveSyncTransport(std::shared_ptr<BearerClient> client, QUrl driveApiUrl, QUrl driveUploadUrl,
                             QString recoveryKey, DriveRetryPolicy policy = retryPolicy());
    GoogleDriveSyncTransport(const GoogleDriveSession &session, QString recoveryKey);

    QFuture<void> upload(QList<SyncEnvelope> envelopes) override;
    QFuture<SyncDownload> download(QSet<QString> known) override;

    // The database file first, then the description.
    virtual QFuture<void> uploadRecoverySnapshot(QByteArray database, JsonObject description);
    // None when either file is missing. A database that does not open under
    // the key fails with the cipher's error.
    virtual QFuture<std::optional<RecoveryCopy>> downloadRecoverySnapshot();
    // Both files of the pair are there; nothing is read or opened, so no key
    // is needed.
    QFuture<bool> hasRecoverySnapshot();

    // "sync-" + first device id + "-" + first operation id + "-" + last operation id + ".json".
    static QString fileName(const QList<SyncEnvelope> &chunk);
    // Four attempts, waits of 400, 937 and 1874 ms.
    static DriveRetryPolicy retryPolicy();
    // The content of a stored file under the key, and back. open throws the
    // cipher's errors for an altered file or another shop's key.
    static QByteArray seal(const QByteArray &plain, const QString &recoveryKey);
    static QByteArray open(const QByteArray &sealed, const QString &recoveryKey);

    static constexpr int kChunkSize = 100;
    static constexpr int kPageSize = 1000;
    static constexpr const char *kSnapshotDatabase = "latest-recovery-snapshot.sqlite";
    static constexpr const char *kSnapshotDescription = "latest-recovery-snapshot.json";

    struct Context;

private:
    std::shared_ptr<Context> c_;
};

} // namespace korvane
