#pragma once

#include "core/network/secure_storage.h"

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

namespace korvane {

// The vault's local secrets by name: "oauth" (the Google sign-in grant),
// "installation" (this computer's id), "key.<companyId>.<accountId>" (a
// shop's recovery key).
class VaultSecrets {
public:
    virtual ~VaultSecrets() = default;
    // The value, or none when never written. An empty text stays empty.
    virtual QFuture<std::optional<QString>> read(const QString &name) = 0;
    virtual QFuture<void> write(const QString &name, const QString &value) = 0;
};

// The secrets in the secure storage, each under "korvane.drive.v2." + name.
class SecureVaultSecrets : public VaultSecrets {
public:
    explicit SecureVaultSecrets(std::shared_ptr<SecureStorage> storage);

    QFuture<std::optional<QString>> read(const QString &name) override;
    QFuture<void> write(const QString &name, const QString &value) override;

    static QString storageKey(const QString &name);
    static constexpr const char *kPrefix = "korvane.drive.v2.";

private:
    std::shared_ptr<SecureStorage> storage_;
};

// The refresh token that older versions kept apart.
class OAuthTokenStore {
public:
    virtual ~OAuthTokenStore() = default;
    virtual QFuture<void> clear() = 0;
};

class SecureOAuthTokenStore : public OAuthTokenStore {
public:
    explicit SecureOAuthTokenStore(std::shared_ptr<SecureStorage> storage);
    // Deletes "google_drive_refresh_token".
    QFuture<void> clear() override;

    static constexpr const char *kLegacyKey = "google_drive_refresh_token";

private:
    std::shared_ptr<SecureStorage> storage_;
};

} // namespace korvane
