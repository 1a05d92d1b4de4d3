#pragma once

#include "core/network/desktop_google_auth.h"
#include "core/network/google_settings.h"

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

namespace korvane {

class BearerClient;
class BrowserOpener;
class VaultSecrets;

// A signed-in Google account and an HTTP client that adds its access token to
// every request. Whoever obtains a session closes its client when done.
struct GoogleDriveSession {
    QString accountId;
    QString email;
    std::shared_ptr<BearerClient> client;
    // Where this session's Drive requests go.
    QUrl driveApiUrl;
    QUrl driveUploadUrl;
};

// The program's one entry to Google sign-in. Until configure() is called it
// works with the platform's secure storage, Google's addresses and the
// system browser.
class GoogleDriveAuthService {
public:
    static GoogleDriveAuthService &instance();

    // Replaces how sign-in works from the next call on (start-up reads the
    // settings; tests point everything at a loopback server).
    void configure(std::shared_ptr<VaultSecrets> secrets, GoogleServiceSettings settings,
                   std::shared_ptr<BrowserOpener> browser, GoogleAuthLimits limits = {});
    // The program's own: the keychain of its data folder and the browser the
    // settings name (the system's by default).
    void configure(GoogleServiceSettings settings);
    // configure(settings) unless these are the settings in use already, so a
    // sign-in under way is not cut off.
    void configureIfChanged(const GoogleServiceSettings &settings);
    // The same with this secret store: sign-in works with these settings and
    // keeps its grant in secrets, unless it does both already.
    void configureIfChanged(std::shared_ptr<VaultSecrets> secrets, const GoogleServiceSettings &settings);
    // The settings in use.
    const GoogleServiceSettings &settings();

    QFuture<GoogleDriveSession> connect();
    // None when nothing usable is stored.
    QFuture<std::optional<GoogleDriveSession>> reconnectSilently();
    QFuture<void> disconnect();

    // The secret store sign-in keeps its grant in; the vault keeps the
    // shop's recovery key in the same one.
    std::shared_ptr<VaultSecrets> secrets();

    // A session around an access token, with a new HTTP client.
    GoogleDriveSession makeSession(const GoogleIdentity &identity) const;

private:
    GoogleDriveAuthService() = default;
    DesktopGoogleAuth &auth();

    std::unique_ptr<DesktopGoogleAuth> auth_;
    std::shared_ptr<VaultSecrets> secrets_;
};

} // namespace korvane
