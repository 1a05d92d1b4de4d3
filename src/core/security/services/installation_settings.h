#pragma once

#include "core/database/database_location.h"

#include <QString>
#include <QUrl>

namespace korvane {

// Values set per installation, outside the database, in a small INI file
// beside the data folder ("installation.ini"):
//
//   defaultSellerPin=7319
//   makerWebsiteUrl=https://...
//
// A missing file or key gives the default.
class InstallationSettings {
public:
    static constexpr const char *kFileName = "installation.ini";
    static constexpr const char *kDefaultSellerPin = "7319";

    // The defaults, without any file.
    InstallationSettings() = default;

    // Reads path; a missing or unreadable file leaves every default.
    static InstallationSettings load(const QString &path);
    // <LOCALAPPDATA>/Korvane/installation.ini, or the file beside the
    // application-support data folder.
    static QString defaultFilePath(const DatabaseLocation &where = DatabaseLocation::platform());

    // The initial PIN of the default seller account, as written in the file.
    const QString &defaultSellerPin() const { return defaultSellerPin_; }
    // The maker's web address; empty unless the file gives an http or https
    // address with a host (nothing else is handed to the system browser).
    const QUrl &makerWebsiteUrl() const { return makerWebsiteUrl_; }
    // The host name of makerWebsiteUrl, for the signature mark's tooltip.
    QString makerWebsiteHost() const { return makerWebsiteUrl_.host(); }

private:
    QString defaultSellerPin_ = QString::fromLatin1(kDefaultSellerPin);
    QUrl makerWebsiteUrl_;
};

} // namespace korvane
