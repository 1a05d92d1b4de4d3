/*
 * Maps the vault's secret names onto keys of the shared secure storage by adding a fixed prefix,
 * so "oauth" becomes "korvane.drive.v2.oauth". The old refresh token sits outside that prefix, so
 * no vault name reaches it; clear() deletes it.
 */
#include "core/network/vault_secrets.h"

namespace korvane {

SecureVaultSecrets::SecureVaultSecrets(std::shared_ptr<SecureStorage> storage) : storage_(std::move(storage)) {}

QString SecureVaultSecrets::storageKey(const QString &name)
{
    return QString::fromLatin1(kPrefix) + name;
}

QFuture<std::optional<QString>> SecureVaultSecrets::read(const QString &name)
{
    return storage_->read(storageKey(name));
}

QFuture<void> SecureVaultSecrets::write(const QString &name, const QString &value)
{
    return storage_->write(storageKey(name), value);
}

SecureOAuthTokenStore::SecureOAuthTokenStore(std::shared_ptr<SecureStorage> storage) : storage_(std::move(storage)) {}

QFuture<void> SecureOAuthTokenStore::clear()
{
    return storage_->remove(QString::fromLatin1(kLegacyKey));
}

} // namespace korvane
