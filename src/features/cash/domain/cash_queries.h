#pragma once

#include "core/database/app_database.h"
#include "core/database/list_page.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace korvane {

// One session of a register's history.
struct CashSessionEntry {
    CashSession session;
    QString openedByName;
    QString closedByName;     // empty while open
    qint64 expectedMinor = 0; // stored at closing; opening plus live movements while open
    bool isOpen() const { return session.status == u"open"; }
    // counted - expected once closed.
    std::optional<qint64> differenceMinor() const;
};
using CashSessionsPage = ListPage<CashSessionEntry>;

struct CashMovementEntry {
    CashMovement movement;
    qint64 rowId = 0;
};

struct CashMovementsPage {
    std::vector<CashMovementEntry> entries;
    std::optional<qint64> nextAfterRowId; // none on the last page
};

// The reads of the cash page, paged in the database.
class CashQueries {
public:
    explicit CashQueries(AppDatabase &db) : db_(db) {}

    // The register's sessions, newest first.
    CashSessionsPage sessions(const QString &registerId, int limit, const std::optional<PageCursor> &after = std::nullopt);
    StreamHandle watchSessions(const QString &registerId, int limit, const std::optional<PageCursor> &after,
                               QObject *context, std::function<void(const CashSessionsPage &)> onPage);

    // The session's live movements in the order they were written.
    CashMovementsPage movements(const QString &sessionId, int limit, std::optional<qint64> afterRowId = std::nullopt);
    StreamHandle watchMovements(const QString &sessionId, int limit, std::optional<qint64> afterRowId,
                                QObject *context, std::function<void(const CashMovementsPage &)> onPage);

private:
    AppDatabase &db_;
};

} // namespace korvane
