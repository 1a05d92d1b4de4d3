#pragma once

#include "core/database/database_location.h"

#include <QString>
#include <QUrl>

namespace korvane {

// Values set per installation, outside the database, in a small INI file
// beside the data folder ("installation.ini"):
//
//   defaultSellerPin=5820
//   makerWebsiteUrl=https://...
//   updateServiceUrl=https://...
//   googleClientId=...apps.googleusercontent.com
//   googleClientSecret=...
//
// A missing file or key gives the default. There is no built-in seller PIN:
// one everybody knows would let anyone sell and take payments.
class InstallationSettings {
public:
    static constexpr const char *kFileName = "installation.ini";

    // The defaults, without any file.
    InstallationSettings() = default;

    // Reads path; a missing or unreadable file leaves every default.
    static InstallationSettings load(const QString &path);
    // <LOCALAPPDATA>/Korvane/installation.ini, or the file beside the
    // application-support data folder.
    static QString defaultFilePath(const DatabaseLocation &where = DatabaseLocation::platform());

    // The initial PIN of the default seller account made at start-up, as
    // written in the file; empty when the installation sets none.
    const QString &defaultSellerPin() const { return defaultSellerPin_; }
    // The maker's web address; empty unless the file gives an http or https
    // address with a host (nothing else is handed to the system browser).
    const QUrl &makerWebsiteUrl() const { return makerWebsiteUrl_; }
    // The host name of makerWebsiteUrl, for the signature mark's tooltip.
    QString makerWebsiteHost() const { return makerWebsiteUrl_.host(); }

    // The maker's download service the update check asks; empty when the
    // installation names none (then no automatic check is made).
    const QUrl &updateServiceUrl() const { return updateServiceUrl_; }

    // The Google desktop client Drive sync signs in as, when the database
    // names none; empty: sync is not set up for this installation.
    const QString &googleClientId() const { return googleClientId_; }
    // That client's secret. A desktop client's secret ships with every copy,
    // so it is no secret; it is still kept out of the program's code.
    const QString &googleClientSecret() const { return googleClientSecret_; }

private:
    QString defaultSellerPin_;
    QString googleClientId_;
    QString googleClientSecret_;
    QUrl makerWebsiteUrl_;
    QUrl updateServiceUrl_;
};

} // namespace korvane
