/*
 * Forwards QML reads and actions to one InboxNotificationsModel and passes that model's count
 * signals on as its own. The model is built only in the constructor, so a provider that starts
 * without a database stays empty for its whole life: its list is null, its counts are zero and its
 * actions do nothing.
 */
#include "inbox_provider.h"

#include "core/controls/shell_services.h"
#include "core/database/app_database.h"
#include "features/alerts/data/notification_inbox.h"

#include <QQmlEngine>

namespace korvane {

InboxProvider::InboxProvider(ShellServices *services, QObject *parent)
    : QObject(parent), db_(services ? services->databasePointer() : nullptr)
{
    if (!db_)
        return;
    const DatabaseHandle &handle = *services->databaseHandle();
    // db_ is declared before model_, so the model is destroyed while this share of the database is
    // still held.
    model_ = std::make_unique<InboxNotificationsModel>(*db_, handle.clock(), handle.uuids(), services->notifications());
    connect(model_.get(), &InboxNotificationsModel::countChanged, this, &InboxProvider::countChanged);
    connect(model_.get(), &InboxNotificationsModel::unreadCountChanged, this, &InboxProvider::unreadCountChanged);
}

// Defined here because the header only forward-declares the model, and unique_ptr needs the
// complete type to delete it.
InboxProvider::~InboxProvider() = default;

InboxProvider *InboxProvider::create(QQmlEngine *qmlEngine, QJSEngine *)
{
    // The shop's database comes from the engine's own App singleton.
    const int servicesType = qmlTypeId("Korvane.Controls", 1, 0, "App");
    // qmlTypeId gives -1 for an unregistered type; the null container then yields an empty inbox.
    ShellServices *container = qmlEngine && servicesType >= 0
                                   ? qmlEngine->singletonInstance<ShellServices *>(servicesType)
                                   : nullptr;
    auto *provider = new InboxProvider(container);
    QJSEngine::setObjectOwnership(provider, QJSEngine::JavaScriptOwnership);
    return provider;
}

StreamListModel *InboxProvider::notifications() const
{
    return model_.get();
}

int InboxProvider::count() const
{
    return model_ ? model_->count() : 0;
}

int InboxProvider::unreadCount() const
{
    return model_ ? model_->unreadCount() : 0;
}

void InboxProvider::markRead(const QString &id)
{
    if (model_)
        model_->markRead(id);
}

void InboxProvider::archive(const QString &id)
{
    if (model_)
        model_->archive(id);
}

void InboxProvider::remove(const QString &id)
{
    if (model_)
        model_->remove(id);
}

void InboxProvider::refreshAlerts()
{
    if (model_)
        model_->refreshAlerts();
}

} // namespace korvane

#include "moc_inbox_provider.cpp"
