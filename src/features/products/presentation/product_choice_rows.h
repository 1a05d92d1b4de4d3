#pragma once

#include "core/database/app_database.h"
#include "features/categories/domain/category_brand_service.h"

#include <QStringList>

#include <vector>

namespace korvane::product_choices {

// The rows of the product forms' drop-downs: value (an id, the rows' key) and
// label; units carry their code too.
inline const QString kValue = QStringLiteral("value");
inline const QString kLabel = QStringLiteral("label");
inline const QString kCode = QStringLiteral("code");

inline QStringList columns() { return {kValue, kLabel}; }
inline QStringList unitColumns() { return {kValue, kLabel, kCode}; }

inline ResultRow entry(const QString &id, const QString &name)
{
    return ResultRow::fromPairs({{kValue, id}, {kLabel, name}});
}

inline std::vector<ResultRow> entries(const std::vector<TaxonomyEntry> &list)
{
    std::vector<ResultRow> out;
    out.reserve(list.size());
    for (const TaxonomyEntry &e : list)
        out.push_back(entry(e.id, e.name));
    return out;
}

inline std::vector<ResultRow> units(const std::vector<Unit> &list)
{
    std::vector<ResultRow> out;
    out.reserve(list.size());
    for (const Unit &unit : list)
        out.push_back(ResultRow::fromPairs(
            {{kValue, unit.id}, {kLabel, unit.code + QStringLiteral(" · ") + unit.name}, {kCode, unit.code}}));
    return out;
}

// The choice of none first, every column empty (its empty key tells it from
// every id), then the rows.
inline std::vector<ResultRow> withNone(const QStringList &names, std::vector<ResultRow> rows)
{
    std::vector<std::pair<QString, SqlValue>> none;
    for (const QString &name : names)
        none.emplace_back(name, QString());
    rows.insert(rows.begin(), ResultRow::fromPairs(none));
    return rows;
}

} // namespace korvane::product_choices
