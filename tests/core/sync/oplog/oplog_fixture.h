#pragma once

// Envelopes made by hand and an in-memory place to exchange them, for the
// operation-log tests.

#include "core/network/async.h"
#include "core/network/bearer_client.h"
#include "core/sync/oplog/google_drive_sync_transport.h"
#include "core/sync/oplog/sync_transport.h"
#include "core/sync/vault_cipher.h"
#include "core/utils/sha256.h"
#include "support/drive/loopback_google.h"

#include <QNetworkAccessManager>
#include <QSet>

#include <exception>
#include <memory>

namespace korvane::test {

inline SyncEnvelope envelope(const QString &operationId, const QString &entityType, const QString &entityId,
                             const QString &operation, qint64 version, const JsonObject &payload, Timestamp createdAt,
                             const QString &deviceId = QStringLiteral("device-2"))
{
    SyncEnvelope e;
    e.operationId = operationId;
    e.deviceId = deviceId;
    e.entityType = entityType;
    e.entityId = entityId;
    e.operation = operation;
    e.version = version;
    e.payloadJson = JsonValue(payload).toJsonText();
    e.checksum = sha256Hex(e.payloadJson);
    e.createdAt = createdAt;
    return e;
}

// Keeps every uploaded envelope and hands back those not known, like a drive
// shared by the shop's computers; failures can be switched on.
class MemoryTransport : public SyncTransport {
public:
    QFuture<void> upload(QList<SyncEnvelope> envelopes) override
    {
        if (failUpload)
            return async::failed<void>(std::make_exception_ptr(std::runtime_error("upload refused")));
        stored.append(envelopes);
        ++uploads;
        return async::ready();
    }
    QFuture<SyncDownload> download(QSet<QString> known) override
    {
        SyncDownload got;
        for (const SyncEnvelope &e : std::as_const(stored)) {
            if (!known.contains(e.operationId))
                got.envelopes.append(e);
        }
        got.refusedFiles = refusedFiles;
        lastKnown = known;
        return async::ready(got);
    }

    QList<SyncEnvelope> stored;
    QStringList refusedFiles;
    QSet<QString> lastKnown;
    int uploads = 0;
    bool failUpload = false;
};

// The shop's folder on the loopback Drive, signed in as one account, and the
// shop's recovery key.
struct LoopbackDrive {
    static inline const QString kAccount = QStringLiteral("account-1");

    LoopbackGoogle google;
    std::shared_ptr<BearerClient> client;
    QString key = VaultCipher::newRecoveryKey();

    LoopbackDrive()
    {
        if (!google.start())
            qFatal("loopback server did not start");
        client = std::make_shared<BearerClient>(google.issueAccessToken(kAccount), std::make_unique<QNetworkAccessManager>());
    }
    ~LoopbackDrive() { client->close(); }

    template <typename Transport = GoogleDriveSyncTransport>
    std::shared_ptr<Transport> transport()
    {
        return std::make_shared<Transport>(client, google.driveApiUrl(), google.driveUploadUrl(), key);
    }
};

} // namespace korvane::test
