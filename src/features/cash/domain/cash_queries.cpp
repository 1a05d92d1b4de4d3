#include "features/cash/domain/cash_queries.h"

namespace korvane {

StreamListModel::Query CashQueries::movementsQuery(const QString &sessionId, int pageSize)
{
    // The session index holds the rowid, so a page is a range of it.
    return {QStringLiteral("SELECT id, reason, type, amount_minor FROM cash_movements "
                           "WHERE cash_session_id = ? AND deleted_at IS NULL ORDER BY rowid"),
            {sessionId},
            pageSize};
}

} // namespace korvane
