#pragma once

#include "core/database/stream_list_model.h"

#include <QString>

namespace korvane {

// The reads of the cash page.
class CashQueries {
public:
    // The session's live movements in the order they were written, for a
    // list model: id, reason, type and amount_minor.
    static StreamListModel::Query movementsQuery(const QString &sessionId, int pageSize);
};

} // namespace korvane
