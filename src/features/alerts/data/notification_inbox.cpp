/*
 * Turns the notifications table into a live inbox and applies the user's actions to it. One query,
 * inboxSql, feeds both the synchronous service and the list model, so the two agree on which rows
 * are shown and in what order. The model's actions never edit its own rows: each hands a job to
 * the database, the job builds a short-lived service that writes the table, and the watched query
 * brings the change back. A refresh takes the same route through AlertService, which writes its
 * alerts into that table.
 */
#include "features/alerts/data/notification_inbox.h"

#include "features/alerts/domain/alert_service.h"

#include "core/database/shop_company.h"

namespace korvane {

NotificationInboxService::NotificationInboxService(AppDatabase &db, const Clock &clock) : db_(db), clock_(clock) {}

const QString &NotificationInboxService::inboxSql()
{
    // entryFrom reads these columns by position, so their order must match its indexes 0 to 7. The
    // aliases are the model's role names, and read_at is looked up by name there. Rows created in
    // the same second fall back to rowid, newest first.
    static const QString sql = QStringLiteral(
        "SELECT id AS notificationId, company_id AS companyId, type, title, body, entity_id AS entityId, "
        "created_at, read_at FROM notifications "
        "WHERE archived_at IS NULL AND deleted_at IS NULL ORDER BY created_at DESC, rowid DESC");
    return sql;
}

InboxEntry NotificationInboxService::entryFrom(const ResultRow &row)
{
    InboxEntry entry;
    entry.id = row.at(0).toText();
    entry.companyId = row.at(1).toText();
    entry.type = row.at(2).toText();
    entry.title = row.at(3).toText();
    entry.body = row.at(4).toText();
    if (!row.at(5).isNull())
        entry.entityId = row.at(5).toText();
    entry.createdAt = Timestamp::fromSeconds(row.at(6).toInteger());
    if (!row.at(7).isNull())
        entry.readAt = Timestamp::fromSeconds(row.at(7).toInteger());
    return entry;
}

int NotificationInboxService::unreadCount(const std::vector<InboxEntry> &entries)
{
    return static_cast<int>(std::count_if(entries.begin(), entries.end(), [](const InboxEntry &e) { return e.unread(); }));
}

std::vector<InboxEntry> NotificationInboxService::entries()
{
    std::vector<InboxEntry> result;
    for (const ResultRow &row : db_.select(inboxSql()))
        result.push_back(entryFrom(row));
    return result;
}

bool NotificationInboxService::markRead(const QString &id)
{
    const Timestamp now = clock_.nowUtc().toUtc();
    // The read_at IS NULL test keeps the time of the first reading: a second call matches no row
    // and returns false.
    return db_.execute(QStringLiteral("UPDATE notifications SET read_at = ?, updated_at = ? WHERE id = ? AND read_at IS NULL"),
                       {now, now, id})
           > 0;
}

void NotificationInboxService::archive(const QString &id)
{
    const Timestamp now = clock_.nowUtc().toUtc();
    // The new updated_at also starts the wait in writeLowStock, which raises a product that is
    // still low again only once that wait has passed. An archived debt alert is reopened by the
    // next refresh while the debt is still due.
    db_.execute(QStringLiteral("UPDATE notifications SET read_at = ?, archived_at = ?, updated_at = ? WHERE id = ?"),
                {now, now, now, id});
}

void NotificationInboxService::remove(const QString &id)
{
    const Timestamp now = clock_.nowUtc().toUtc();
    db_.execute(QStringLiteral("UPDATE notifications SET deleted_at = ?, read_at = ?, updated_at = ? WHERE id = ?"),
                {now, now, now, id});
}

int NotificationInboxService::refreshAlerts(LocalNotificationService &notifications, UuidGenerator &uuids)
{
    const Company company = requireSoleCompany(db_);
    notifications.requestPermissions();
    // Returns how many products, lots and debts need attention, not how many rows were written: 2
    // low products and 1 lot give 3 even when all have open alerts.
    return AlertService(db_, clock_, uuids).refresh(company.id, company.deviceId, notifications);
}

InboxNotificationsModel::InboxNotificationsModel(AppDatabase &db, const Clock &clock, UuidGenerator &uuids,
                                                 LocalNotificationService &notifications, QObject *parent)
    : StreamListModel({QStringLiteral("notificationId"), QStringLiteral("companyId"), QStringLiteral("type"),
                       QStringLiteral("title"), QStringLiteral("body"), QStringLiteral("entityId")},
                      QStringLiteral("notificationId"), parent),
      db_(db),
      clock_(clock),
      uuids_(uuids),
      notifications_(notifications)
{
    addRole("createdAt", [](const ResultRow &row) { return NotificationInboxService::entryFrom(row).createdAt.toDateTime(); });
    addRole("unread", [](const ResultRow &row) { return row.value(u"read_at").isNull(); });
    // Connected before watch() so that no update goes uncounted.
    connect(this, &StreamListModel::updated, this, [this] {
        const int unread = static_cast<int>(
            std::count_if(rows().begin(), rows().end(), [](const ResultRow &row) { return row.value(u"read_at").isNull(); }));
        if (unread == unreadCount_)
            return;
        unreadCount_ = unread;
        emit unreadCountChanged();
    });
    watch(db_, {NotificationInboxService::inboxSql(), {}, 0});
}

void InboxNotificationsModel::markRead(const QString &id)
{
    // The job captures id by value and the clock by reference, not the model itself, so it doesn't
    // depend on the model still existing when it runs.
    db_.run([id, &clock = clock_](AppDatabase &db) { return NotificationInboxService(db, clock).markRead(id); });
}

void InboxNotificationsModel::archive(const QString &id)
{
    db_.run([id, &clock = clock_](AppDatabase &db) { NotificationInboxService(db, clock).archive(id); });
}

void InboxNotificationsModel::remove(const QString &id)
{
    db_.run([id, &clock = clock_](AppDatabase &db) { NotificationInboxService(db, clock).remove(id); });
}

void InboxNotificationsModel::refreshAlerts()
{
    db_.run([&clock = clock_, &uuids = uuids_, &notifications = notifications_](AppDatabase &db) {
        return NotificationInboxService(db, clock).refreshAlerts(notifications, uuids);
    });
}

} // namespace korvane
