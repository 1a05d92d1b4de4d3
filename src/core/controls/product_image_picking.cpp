/*
 * Asks the window's picker for an image and hands the chosen path to a callback. The dialog
 * answers through a future, so the function returns before a choice is made, and the rest runs in
 * the continuation tied to context. An error can surface at either stage, and both show the same
 * alert.
 */
#include "core/controls/product_image_picking.h"

#include "core/network/async.h"
#include "core/utils/log_categories.h"

#include <QPointer>

namespace korvane {

void pickProductImage(FileDialogs *files, AppAlerts *alerts, QObject *context, const QString &title,
                      const QStringList &nameFilters, std::function<void(const QString &)> onPicked)
{
    if (!files || !files->openPicker())
        return;
    QFuture<std::optional<QUrl>> picked;
    try {
        picked = files->openPicker()->pick(title, nameFilters);
    } catch (const std::exception &e) {
        qCWarning(lcCatalog) << "the open dialog failed:" << e.what();
        if (alerts)
            alerts->showAppError(context, QStringLiteral("Não foi possível abrir a imagem."), QString::fromUtf8(e.what()));
        return;
    }
    // The alerts object may be destroyed while the dialog is open; the guarded pointer then turns
    // null and the error is only logged.
    QPointer<AppAlerts> alertsHere(alerts);
    async::onOwner(picked, context, [context, alertsHere, onPicked = std::move(onPicked)](QFuture<std::optional<QUrl>> done) {
        std::optional<QUrl> chosen;
        try {
            // result() rethrows an exception stored in the future.
            chosen = done.result();
        } catch (const std::exception &e) {
            qCWarning(lcCatalog) << "the open dialog failed:" << e.what();
            if (alertsHere)
                alertsHere->showAppError(context, QStringLiteral("Não foi possível abrir a imagem."),
                                         QString::fromUtf8(e.what()));
            return;
        }
        if (!chosen)
            return;
        // A local file becomes a plain path; any other URL is passed on as its full text.
        const QString path = chosen->isLocalFile() ? chosen->toLocalFile() : chosen->toString();
        if (!path.isEmpty())
            onPicked(path);
    });
}

} // namespace korvane
