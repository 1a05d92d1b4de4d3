#pragma once

#include "core/database/stream_list_model.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;
class QJSEngine;

namespace korvane {

class InboxNotificationsModel;
class ShellServices;

// The live inbox shared by the bell and the alert centre: the notification
// rows neither archived nor deleted, newest first, of every company. One per
// window; the list follows every change of the table.
class InboxProvider : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Inbox)
    QML_SINGLETON

    Q_PROPERTY(korvane::StreamListModel *notifications READ notifications CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY unreadCountChanged)

public:
    // The shop's database, clock, ids and desktop notifications come from
    // services; without a database (a window shown before bootstrap) the
    // inbox stays empty.
    explicit InboxProvider(ShellServices *services, QObject *parent = nullptr);
    ~InboxProvider() override;

    static InboxProvider *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    StreamListModel *notifications() const;
    int count() const;
    int unreadCount() const;

    // Tapping a row: an unread row becomes read; a read row is not written.
    Q_INVOKABLE void markRead(const QString &id);
    // Archiving also marks the row read.
    Q_INVOKABLE void archive(const QString &id);
    // The row stays in the table, out of the inbox.
    Q_INVOKABLE void remove(const QString &id);
    // The alert centre's refresh: permission, then an alert refresh with a
    // desktop summary. Shows nothing; new rows arrive through the list.
    Q_INVOKABLE void refreshAlerts();

signals:
    void countChanged();
    void unreadCountChanged();

private:
    std::shared_ptr<AppDatabase> db_;
    std::unique_ptr<InboxNotificationsModel> model_;
};

} // namespace korvane
