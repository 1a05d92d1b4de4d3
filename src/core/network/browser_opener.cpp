/*
 * Hands an address to the desktop's default handler, or to a configured program when the command
 * is not blank.
 */
#include "core/network/browser_opener.h"

#include <QDesktopServices>
#include <QProcess>

namespace korvane {

bool SystemBrowserOpener::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

bool CommandBrowserOpener::open(const QUrl &url)
{
    if (program_.isEmpty())
        return false;
    return QProcess::startDetached(program_, {url.toString(QUrl::FullyEncoded)});
}

std::shared_ptr<BrowserOpener> makeBrowserOpener(const QString &command)
{
    if (command.trimmed().isEmpty())
        return std::make_shared<SystemBrowserOpener>();
    // The whole trimmed text names the program; it is not split into arguments at spaces.
    return std::make_shared<CommandBrowserOpener>(command.trimmed());
}

} // namespace korvane
