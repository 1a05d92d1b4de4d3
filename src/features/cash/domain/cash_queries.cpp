#include "features/cash/domain/cash_queries.h"

namespace korvane {

namespace {

QString sessionsSql(const std::optional<PageCursor> &after)
{
    return QStringLiteral(
               "SELECT s.*, s.rowid AS row_id, COALESCE(uo.name, '') AS opened_by_name, "
               "COALESCE(uc.name, '') AS closed_by_name, CASE WHEN s.status = 'open' THEN s.opening_minor + "
               "COALESCE((SELECT SUM(m.amount_minor) FROM cash_movements m WHERE m.cash_session_id = s.id "
               "AND m.deleted_at IS NULL), 0) ELSE COALESCE(s.expected_minor, 0) END AS expected "
               "FROM cash_sessions s LEFT JOIN users uo ON uo.id = s.opened_by "
               "LEFT JOIN users uc ON uc.id = s.closed_by WHERE s.cash_register_id = ? AND s.deleted_at IS NULL")
           + newestFirstAfter(u"s", after) + newestFirstOrder(u"s");
}

// Bound to an AppDatabase so stream callbacks can map rows after this returns.
auto sessionEntry(AppDatabase &db)
{
    return [&db](const ResultRow &row) {
        return CashSessionEntry{db.cashSessions().map(row), row.text(u"opened_by_name"), row.text(u"closed_by_name"),
                                row.integer(u"expected")};
    };
}

// The session index holds the rowid, so a page is a range of it.
QString movementsSql(std::optional<qint64> after)
{
    return QStringLiteral("SELECT m.*, m.rowid AS row_id FROM cash_movements m WHERE m.cash_session_id = ? "
                          "AND m.deleted_at IS NULL%1 ORDER BY m.rowid LIMIT ?")
        .arg(after ? QStringLiteral(" AND m.rowid > ?") : QString());
}

SqlValues movementsBinds(const QString &sessionId, int limit, std::optional<qint64> after)
{
    if (after)
        return {sessionId, *after, qint64(limit)};
    return {sessionId, qint64(limit)};
}

CashMovementsPage readMovements(AppDatabase &db, const std::vector<ResultRow> &rows, int limit)
{
    CashMovementsPage page;
    page.entries.reserve(rows.size());
    for (const ResultRow &row : rows)
        page.entries.push_back({db.cashMovements().map(row), row.integer(u"row_id")});
    if (limit > 0 && int(page.entries.size()) == limit)
        page.nextAfterRowId = page.entries.back().rowId;
    return page;
}

} // namespace

std::optional<qint64> CashSessionEntry::differenceMinor() const
{
    if (isOpen() || !session.countedMinor)
        return std::nullopt;
    return *session.countedMinor - expectedMinor;
}

CashSessionsPage CashQueries::sessions(const QString &registerId, int limit, const std::optional<PageCursor> &after)
{
    return readListPage<CashSessionEntry>(db_.select(sessionsSql(after), withPageBinds({registerId}, after, limit)),
                                          limit, sessionEntry(db_));
}

StreamHandle CashQueries::watchSessions(const QString &registerId, int limit, const std::optional<PageCursor> &after,
                                        QObject *context, std::function<void(const CashSessionsPage &)> onPage)
{
    return watchListPage<CashSessionEntry>(db_, sessionsSql(after), withPageBinds({registerId}, after, limit), limit,
                                           context, sessionEntry(db_), std::move(onPage));
}

CashMovementsPage CashQueries::movements(const QString &sessionId, int limit, std::optional<qint64> afterRowId)
{
    return readMovements(db_, db_.select(movementsSql(afterRowId), movementsBinds(sessionId, limit, afterRowId)), limit);
}

StreamHandle CashQueries::watchMovements(const QString &sessionId, int limit, std::optional<qint64> afterRowId,
                                         QObject *context, std::function<void(const CashMovementsPage &)> onPage)
{
    AppDatabase *db = &db_;
    return db_.watch(movementsSql(afterRowId), movementsBinds(sessionId, limit, afterRowId), context,
                     [db, limit, onPage = std::move(onPage)](const std::vector<ResultRow> &rows) {
                         onPage(readMovements(*db, rows, limit));
                     });
}

} // namespace korvane
