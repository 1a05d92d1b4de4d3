#pragma once

#include "core/database/app_database.h"
#include "core/database/stream_list_model.h"
#include "core/notifications/local_notification_service.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QString>

#include <optional>
#include <vector>

namespace korvane {

// One inbox row: a notification that is neither archived nor deleted.
struct InboxEntry {
    QString id;
    QString companyId;
    QString type; // "low_stock", "expiry" or "debt_due"
    QString title;
    QString body;
    std::optional<QString> entityId;
    Timestamp createdAt;
    std::optional<Timestamp> readAt;

    bool unread() const { return !readAt.has_value(); }
    friend bool operator==(const InboxEntry &, const InboxEntry &) = default;
};

// What the user does with inbox rows, and the alert centre's refresh.
// Synchronous; storage errors are thrown.
class NotificationInboxService {
public:
    explicit NotificationInboxService(AppDatabase &db, const Clock &clock);

    // Every company's inbox rows, newest first.
    static const QString &inboxSql();
    static InboxEntry entryFrom(const ResultRow &row);
    static int unreadCount(const std::vector<InboxEntry> &entries);
    std::vector<InboxEntry> entries();

    // Marks an unread row read; a read row is not written. True when written.
    bool markRead(const QString &id);
    // Archiving also marks the row read.
    void archive(const QString &id);
    // Hides the row for good; it stays in the table.
    void remove(const QString &id);

    // The alert centre's refresh: the single company row, the notification
    // permission, then an alert refresh with a desktop summary.
    int refreshAlerts(LocalNotificationService &notifications, UuidGenerator &uuids);

private:
    AppDatabase &db_;
    const Clock &clock_;
};

// The live inbox for the bell and the alert centre: follows every change of
// the notifications table. Actions run as database jobs; their failures leave
// the row as it was and show nothing.
class InboxNotificationsModel : public korvane::StreamListModel {
    Q_OBJECT
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY unreadCountChanged)

public:
    // The roles, in the order the model declares them.
    enum Role {
        IdRole = Qt::UserRole + 1,
        CompanyIdRole,
        TypeRole,
        TitleRole,
        BodyRole,
        EntityIdRole,
        CreatedAtRole,
        UnreadRole,
    };

    // The rows are stamped by clock and uuids and the desktop summary shown
    // through notifications; all three outlive the model's jobs.
    InboxNotificationsModel(AppDatabase &db, const Clock &clock, UuidGenerator &uuids,
                            LocalNotificationService &notifications, QObject *parent = nullptr);

    int unreadCount() const { return unreadCount_; }

    Q_INVOKABLE void markRead(const QString &id);
    Q_INVOKABLE void archive(const QString &id);
    Q_INVOKABLE void remove(const QString &id);
    Q_INVOKABLE void refreshAlerts();

signals:
    void unreadCountChanged();

private:
    AppDatabase &db_;
    const Clock &clock_;
    UuidGenerator &uuids_;
    LocalNotificationService &notifications_;
    int unreadCount_ = 0;
};

} // namespace korvane
