#include "features/alerts/data/notification_inbox.h"

#include "features/alerts/domain/alert_service.h"

namespace korvane {

NotificationInboxService::NotificationInboxService(AppDatabase &db, const Clock &clock) : db_(db), clock_(clock) {}

const QString &NotificationInboxService::inboxSql()
{
    static const QString sql = QStringLiteral(
        "SELECT id, company_id, type, title, body, entity_id, created_at, read_at FROM notifications "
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
    return db_.execute(QStringLiteral("UPDATE notifications SET read_at = ?, updated_at = ? WHERE id = ? AND read_at IS NULL"),
                       {now, now, id})
           > 0;
}

void NotificationInboxService::archive(const QString &id)
{
    const Timestamp now = clock_.nowUtc().toUtc();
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
    const ResultRow company = db_.selectSingle(QStringLiteral("SELECT id, device_id FROM companies"));
    notifications.requestPermissions();
    return AlertService(db_, clock_, uuids, notifications)
        .refresh(company.text(u"id"), company.text(u"device_id"), true);
}

InboxNotificationsModel::InboxNotificationsModel(AppDatabase &db, QObject *parent, const Clock &clock)
    : QAbstractListModel(parent), db_(db), clock_(clock)
{
    stream_ = db_.watch(NotificationInboxService::inboxSql(), {}, this, [this](const std::vector<ResultRow> &rows) {
        std::vector<InboxEntry> entries;
        entries.reserve(rows.size());
        for (const ResultRow &row : rows)
            entries.push_back(NotificationInboxService::entryFrom(row));
        _setEntries(std::move(entries));
    });
}

void InboxNotificationsModel::_setEntries(std::vector<InboxEntry> entries)
{
    const int oldCount = count();
    const int oldUnread = unreadCount_;
    beginResetModel();
    entries_ = std::move(entries);
    unreadCount_ = NotificationInboxService::unreadCount(entries_);
    endResetModel();
    if (count() != oldCount)
        emit countChanged();
    if (unreadCount_ != oldUnread)
        emit unreadCountChanged();
    emit updated();
}

int InboxNotificationsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant InboxNotificationsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const InboxEntry &entry = entries_[static_cast<size_t>(index.row())];
    switch (role) {
    case IdRole:
        return entry.id;
    case CompanyIdRole:
        return entry.companyId;
    case TypeRole:
        return entry.type;
    case Qt::DisplayRole:
    case TitleRole:
        return entry.title;
    case BodyRole:
        return entry.body;
    case EntityIdRole:
        return entry.entityId ? QVariant(*entry.entityId) : QVariant();
    case CreatedAtRole:
        return entry.createdAt.toDateTime();
    case UnreadRole:
        return entry.unread();
    default:
        return {};
    }
}

QHash<int, QByteArray> InboxNotificationsModel::roleNames() const
{
    return {
        {IdRole, "notificationId"}, {CompanyIdRole, "companyId"}, {TypeRole, "type"},
        {TitleRole, "title"},       {BodyRole, "body"},           {EntityIdRole, "entityId"},
        {CreatedAtRole, "createdAt"}, {UnreadRole, "unread"},
    };
}

void InboxNotificationsModel::markRead(const QString &id)
{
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
    db_.run([&clock = clock_](AppDatabase &db) { return NotificationInboxService(db, clock).refreshAlerts(); });
}

} // namespace korvane
