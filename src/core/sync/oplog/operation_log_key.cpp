/*
 * Reads and writes two vault entries per company and account, the key and a mark holding the key's
 * digest, and treats a key as kept only while the two agree.
 */
#include "core/sync/oplog/operation_log_key.h"

#include "core/network/async.h"
#include "core/network/vault_secrets.h"
#include "core/sync/drive_vault_service.h"

#include <QCryptographicHash>

namespace korvane {

using async::awaited;

QString OperationLogKey::keptName(const QString &companyId, const QString &accountId)
{
    return DriveVaultService::keySecretName(companyId, accountId) + QStringLiteral(".kept");
}

QString OperationLogKey::digest(const QString &key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QFuture<OperationLogKey> OperationLogKey::read(std::shared_ptr<VaultSecrets> secrets, QString companyId,
                                               QString accountId)
{
    auto readingKey = secrets->read(DriveVaultService::keySecretName(companyId, accountId));
    const std::optional<QString> key = co_await awaited(readingKey);
    OperationLogKey out;
    // An empty stored key counts as no key, and the mark is then not read at all, so kept can be
    // true only when key holds a value.
    if (!key || key->isEmpty())
        co_return out;
    out.key = key;
    auto readingMark = secrets->read(keptName(companyId, accountId));
    const std::optional<QString> mark = co_await awaited(readingMark);
    // Comparing digests ties the mark to one key: if another key is stored later, the old mark no
    // longer matches and kept reads false.
    out.kept = mark && *mark == digest(*key);
    co_return out;
}

QFuture<void> OperationLogKey::keep(std::shared_ptr<VaultSecrets> secrets, QString companyId, QString accountId,
                                    QString key)
{
    // The key first: a mark never stands for a key that is not stored.
    auto writingKey = secrets->write(DriveVaultService::keySecretName(companyId, accountId), key);
    co_await awaited(writingKey);
    auto writingMark = secrets->write(keptName(companyId, accountId), digest(key));
    co_await awaited(writingMark);
}

} // namespace korvane
