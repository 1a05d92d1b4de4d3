/*
 * Loads the per-installation values from an INI file and works out where that file lies. Each
 * value starts at its empty default and is replaced only by what the file gives, so a caller gets
 * a usable object even when nothing could be read. The website address is checked here, the update
 * address only parsed.
 */
#include "core/security/services/installation_settings.h"

#include "core/utils/log_categories.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace korvane {

namespace {

QUrl browsableUrl(const QString &text)
{
    // Strict mode refuses malformed text instead of repairing it. A bare host name without a
    // scheme parses as a path, so it fails the scheme test and gives an empty address.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return {};
    return url;
}

} // namespace

InstallationSettings InstallationSettings::load(const QString &path)
{
    InstallationSettings settings;
    // A missing file is normal and returns without a warning; only one that exists but cannot be
    // read or parsed is logged below.
    if (!QFileInfo(path).isFile())
        return settings;

    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        qCWarning(lcInstallation) << "cannot read installation settings" << path;
        return settings;
    }
    if (ini.contains(QStringLiteral("defaultSellerPin")))
        settings.defaultSellerPin_ = ini.value(QStringLiteral("defaultSellerPin")).toString();
    if (ini.contains(QStringLiteral("makerWebsiteUrl"))) {
        const QString text = ini.value(QStringLiteral("makerWebsiteUrl")).toString();
        settings.makerWebsiteUrl_ = browsableUrl(text);
        // A key left blank stays silent. The warning is for text that was given and refused, and
        // it leaves the text itself out.
        if (settings.makerWebsiteUrl_.isEmpty() && !text.trimmed().isEmpty())
            qCWarning(lcInstallation) << "makerWebsiteUrl ignored: not an http or https address";
    }
    settings.googleClientId_ = ini.value(QStringLiteral("googleClientId")).toString().trimmed();
    settings.googleClientSecret_ = ini.value(QStringLiteral("googleClientSecret")).toString().trimmed();
    // Checked where it is used: the update check refuses anything but https.
    const QString update = ini.value(QStringLiteral("updateServiceUrl")).toString().trimmed();
    if (!update.isEmpty())
        settings.updateServiceUrl_ = QUrl(update, QUrl::StrictMode);
    return settings;
}

QString InstallationSettings::defaultFilePath(const DatabaseLocation &where)
{
    const QDir dataDir(applicationDataDirectory(where));
    // The file lies one level above the data folder: for a folder shop/data the result is
    // shop/installation.ini. cleanPath resolves the step up in the text alone, so the folder need
    // not exist yet.
    return QDir::cleanPath(dataDir.absoluteFilePath(QStringLiteral("../") + QLatin1String(kFileName)));
}

} // namespace korvane
