#pragma once

#include "core/network/google_settings.h"

#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace korvane {

class BrowserOpener;
class VaultSecrets;

// Who signed in, and the access token that proves it.
struct GoogleIdentity {
    QString accountId; // the OpenID subject ("sub")
    QString email;
    QString token;
};

// How long sign-in waits: for the browser to come back, and for each request.
struct GoogleAuthLimits {
    std::chrono::milliseconds browserWait{std::chrono::seconds(180)};
    std::chrono::milliseconds request{std::chrono::seconds(30)};
};

// Google sign-in for an installed program: the system browser, a loopback
// redirect to 127.0.0.1 on a port the system picks, PKCE (S256) and a state
// check; the refresh grant is kept in the vault secrets under "oauth".
// Everything runs on the calling thread's event loop.
class DesktopGoogleAuth {
public:
    using Limits = GoogleAuthLimits;

    DesktopGoogleAuth(std::shared_ptr<VaultSecrets> secrets, GoogleServiceSettings settings,
                      std::shared_ptr<BrowserOpener> browser, Limits limits = {});
    ~DesktopGoogleAuth();
    DesktopGoogleAuth(const DesktopGoogleAuth &) = delete;
    DesktopGoogleAuth &operator=(const DesktopGoogleAuth &) = delete;

    // Interactive sign-in; stores the grant.
    QFuture<GoogleIdentity> connect();
    // A fresh access token from the stored grant; none when nothing usable is stored.
    QFuture<std::optional<GoogleIdentity>> reconnect();
    // Fresh access tokens for a session of accountId, from the grant stored
    // at the time of each call; fails when none is stored or it belongs to
    // another account now. Lives on after this object.
    std::function<QFuture<QString>()> renewal(const QString &accountId) const;
    // Forgets the stored grant (nothing is revoked at Google).
    QFuture<void> disconnect();

    const GoogleServiceSettings &settings() const;

    // 32 random bytes, URL-safe base64 without "=" (43 characters).
    static QString randomToken();
    // URL-safe base64 of SHA-256 of the verifier's ASCII bytes, without "=".
    static QString codeChallenge(const QString &verifier);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace korvane
