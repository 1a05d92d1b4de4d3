/*
 * Keeps the process-wide sign-in object and turns the identities it yields into sessions ready for
 * Drive requests. The pair auth_ and secrets_ is replaced together by the four-argument
 * configure(), which every other way of configuring ends in. Callers may skip configuration: the
 * first use through auth() sets up the defaults. Connecting and silent reconnecting then pass
 * their identity through makeSession(), which adds an HTTP client and the Drive addresses.
 */
#include "core/network/google_drive_auth_service.h"

#include "core/network/async.h"
#include "core/network/bearer_client.h"
#include "core/network/browser_opener.h"
#include "core/network/vault_secrets.h"

#include <QNetworkAccessManager>

namespace korvane {

GoogleDriveAuthService &GoogleDriveAuthService::instance()
{
    // Never destroyed: its network objects must not outlive the application object.
    static auto *service = new GoogleDriveAuthService();
    return *service;
}

void GoogleDriveAuthService::configure(std::shared_ptr<VaultSecrets> secrets, GoogleServiceSettings settings,
                                       std::shared_ptr<BrowserOpener> browser, GoogleAuthLimits limits)
{
    // Copied before the next line moves secrets away, so secrets() hands out the very store that
    // auth_ works with.
    secrets_ = secrets;
    auth_ = std::make_unique<DesktopGoogleAuth>(std::move(secrets), std::move(settings), std::move(browser), limits);
}

void GoogleDriveAuthService::configure(GoogleServiceSettings settings)
{
    // Made before the call below, because settings is moved there and the order in which arguments
    // are evaluated is not fixed.
    auto browser = makeBrowserOpener(settings.browserCommand);
    configure(std::make_shared<SecureVaultSecrets>(KeychainSecureStorage::forApplicationData()), std::move(settings),
              std::move(browser));
}

void GoogleDriveAuthService::configureIfChanged(const GoogleServiceSettings &settings)
{
    if (!auth_ || !(auth_->settings() == settings))
        configure(settings);
}

void GoogleDriveAuthService::configureIfChanged(std::shared_ptr<VaultSecrets> secrets,
                                                const GoogleServiceSettings &settings)
{
    // Stores are compared by pointer: a second object over the same keychain counts as a change
    // and replaces auth_.
    if (auth_ && secrets_ == secrets && auth_->settings() == settings)
        return;
    auto browser = makeBrowserOpener(settings.browserCommand);
    configure(std::move(secrets), settings, std::move(browser));
}

const GoogleServiceSettings &GoogleDriveAuthService::settings()
{
    return auth().settings();
}

DesktopGoogleAuth &GoogleDriveAuthService::auth()
{
    if (!auth_)
        configure(GoogleServiceSettings::defaults());
    return *auth_;
}

std::shared_ptr<VaultSecrets> GoogleDriveAuthService::secrets()
{
    // Called for its side effect: on first use it fills secrets_, which would otherwise still be
    // null.
    auth();
    return secrets_;
}

GoogleDriveSession GoogleDriveAuthService::makeSession(const GoogleIdentity &identity) const
{
    GoogleDriveSession session;
    session.accountId = identity.accountId;
    session.email = identity.email;
    // A token that expires during a long run is renewed from the stored grant.
    session.client = std::make_shared<BearerClient>(identity.token, std::make_unique<QNetworkAccessManager>(),
                                                    auth_ ? auth_->renewal(identity.accountId) : BearerClient::Renewal());
    // One branch is a temporary, so the result is a copy that the reference keeps alive until the
    // function returns. Being const, this method cannot configure through auth() and falls back to
    // the defaults.
    const GoogleServiceSettings &settings = auth_ ? auth_->settings() : GoogleServiceSettings::defaults();
    session.driveApiUrl = settings.driveApiUrl;
    session.driveUploadUrl = settings.driveUploadUrl;
    return session;
}

QFuture<GoogleDriveSession> GoogleDriveAuthService::connect()
{
    // makeSession() runs once the identity has arrived, so renewal and addresses come from auth_
    // as it is then.
    return async::then(auth().connect(), [this](GoogleIdentity identity) { return makeSession(identity); });
}

QFuture<std::optional<GoogleDriveSession>> GoogleDriveAuthService::reconnectSilently()
{
    return async::then(auth().reconnect(), [this](std::optional<GoogleIdentity> identity) {
        return identity ? std::optional<GoogleDriveSession>(makeSession(*identity))
                        : std::optional<GoogleDriveSession>();
    });
}

QFuture<void> GoogleDriveAuthService::disconnect()
{
    return auth().disconnect();
}

} // namespace korvane
