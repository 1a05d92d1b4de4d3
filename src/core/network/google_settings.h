#pragma once

#include "core/errors/result.h"

#include <QHash>
#include <QString>
#include <QUrl>

namespace korvane {

class Database;

// Every Google address the program talks to, with the OAuth client it signs
// in as. The defaults are Google's; each value can be replaced by a setting in
// app_settings, so a test or a second copy on one machine can point them at
// a loopback server.
struct GoogleServiceSettings {
    QUrl authorizeUrl;
    QUrl tokenUrl;
    QUrl userinfoUrl;
    // Drive API version 3 ("drive/v3/") and its upload path, both ending in "/".
    QUrl driveApiUrl;
    QUrl driveUploadUrl;
    QUrl reachabilityUrl;
    QString clientId;
    // A desktop client's secret ships with every copy of the program, so it is
    // no secret; it is still a setting so no build carries one in its code.
    // Left empty, token requests go without it.
    QString clientSecret;
    // A program started with the sign-in address as its only argument, in
    // place of the system browser. Empty: the system browser.
    QString browserCommand;

    static GoogleServiceSettings defaults();

    // Applies the values under the keys below (text or JSON text); a missing or
    // blank value keeps the default. An address that is not https, or http on
    // anything but 127.0.0.1, is refused.
    static Result<GoogleServiceSettings> fromValues(const QHash<QString, QString> &values);
    // The same over the app_settings rows of those keys. When the database
    // holds no client id, the installation's settings file gives the client
    // (id and secret belong together).
    static Result<GoogleServiceSettings> read(Database &db, const QString &installationClientId = {},
                                              const QString &installationClientSecret = {});

    bool operator==(const GoogleServiceSettings &) const = default;

    // https anywhere, or http only on 127.0.0.1.
    static bool isAcceptedAddress(const QUrl &url);

    static constexpr const char *kAuthorizeUrlKey = "google.oauth.authorize_url";
    static constexpr const char *kTokenUrlKey = "google.oauth.token_url";
    static constexpr const char *kUserinfoUrlKey = "google.oauth.userinfo_url";
    static constexpr const char *kClientIdKey = "google.oauth.client_id";
    static constexpr const char *kClientSecretKey = "google.oauth.client_secret";
    static constexpr const char *kDriveApiUrlKey = "google.drive.api_url";
    static constexpr const char *kDriveUploadUrlKey = "google.drive.upload_url";
    static constexpr const char *kReachabilityUrlKey = "google.reachability_url";
    static constexpr const char *kBrowserCommandKey = "google.browser_command";
};

// The Drive application-data scope.
inline constexpr const char *kDriveAppDataScope = "https://www.googleapis.com/auth/drive.appdata";

} // namespace korvane
