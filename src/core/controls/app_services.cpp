/*
 * Gives QML the most recently constructed AppServices as its singleton, through a weak pointer
 * that the constructor sets and create() reads.
 */
#include "core/controls/app_services.h"

#include "core/utils/search_text.h"

#include <QJSEngine>

namespace korvane {

QPointer<AppServices> &AppServices::latestInstance()
{
    // QPointer turns null when the object is destroyed, so latest() and create() then return null
    // instead of a dangling pointer.
    static QPointer<AppServices> instance;
    return instance;
}

AppServices::AppServices(QObject *parent)
    : ShellServices(parent)
{
    latestInstance() = this;
}

AppServices *AppServices::latest()
{
    return latestInstance().data();
}

QString AppServices::searchKey(const QString &text)
{
    return korvane::searchKey(text);
}

AppServices *AppServices::create(QQmlEngine *, QJSEngine *)
{
    AppServices *services = latest();
    // The instance outlives every engine that shows it.
    if (services)
        QJSEngine::setObjectOwnership(services, QJSEngine::CppOwnership);
    return services;
}

} // namespace korvane

#include "moc_app_services.cpp"
