#pragma once

#include "core/database/app_database.h"

#include <QObject>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

namespace korvane {

// Lists shown newest first are paged by keyset: a page starts below the last
// row of the page before it, by (created_at, rowid), so a later page never
// counts the rows above it and an insert meanwhile shifts nothing.
struct PageCursor {
    qint64 createdAtSeconds = 0;
    qint64 rowId = 0;
    friend bool operator==(const PageCursor &, const PageCursor &) = default;
};

template <typename Entry>
struct ListPage {
    std::vector<Entry> entries;
    std::optional<PageCursor> next; // none on the last page
};

// The condition a page after a cursor adds, for the table alias given.
inline QString newestFirstAfter(QStringView alias, const std::optional<PageCursor> &after)
{
    if (!after)
        return {};
    return QStringLiteral(" AND (%1.created_at, %1.rowid) < (?, ?)").arg(alias);
}

// Newest first, ending on the rowid so rows never swap between runs.
inline QString newestFirstOrderBy(QStringView alias)
{
    return QStringLiteral(" ORDER BY %1.created_at DESC, %1.rowid DESC").arg(alias);
}

// The ORDER BY and LIMIT of such a page.
inline QString newestFirstOrder(QStringView alias)
{
    return newestFirstOrderBy(alias) + QStringLiteral(" LIMIT ?");
}

// Appends the cursor's values (when there is one) and the limit.
inline SqlValues withPageBinds(SqlValues binds, const std::optional<PageCursor> &after, int limit)
{
    if (after) {
        binds.push_back(after->createdAtSeconds);
        binds.push_back(after->rowId);
    }
    binds.push_back(qint64(limit));
    return binds;
}

// One entry per row; a full page gets the cursor of its last row, read from
// the columns "created_at" and "row_id".
template <typename Entry, typename MakeEntry>
ListPage<Entry> readListPage(const std::vector<ResultRow> &rows, int limit, MakeEntry &&makeEntry)
{
    ListPage<Entry> page;
    page.entries.reserve(rows.size());
    for (const ResultRow &row : rows)
        page.entries.push_back(makeEntry(row));
    if (limit > 0 && int(rows.size()) == limit)
        page.next = PageCursor{rows.back().integer(u"created_at"), rows.back().integer(u"row_id")};
    return page;
}

// The page now and again after every commit that writes a table it reads.
template <typename Entry, typename MakeEntry>
StreamHandle watchListPage(AppDatabase &db, const QString &sql, const SqlValues &binds, int limit, QObject *context,
                           MakeEntry makeEntry, std::function<void(const ListPage<Entry> &)> onPage)
{
    return db.watch(sql, binds, context,
                    [limit, makeEntry = std::move(makeEntry), onPage = std::move(onPage)](
                        const std::vector<ResultRow> &rows) { onPage(readListPage<Entry>(rows, limit, makeEntry)); });
}

} // namespace korvane
