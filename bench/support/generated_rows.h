#pragma once

// Rows made by SQLite itself for shop-sized fixtures: a counter from 0 and
// text templates, so a million rows are one statement.

#include <QString>

#include <initializer_list>
#include <utility>

namespace korvane::bench {

// "WITH RECURSIVE n(i) ...": i runs from 0 to count - 1; put before a SELECT ... FROM n.
inline QString numbers(int count)
{
    return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ")
           + QString::number(count - 1) + QStringLiteral(") ");
}

// Fills {name} tokens; printf patterns in the SQL stay as they are.
inline QString fill(QString sql, std::initializer_list<std::pair<const char *, QString>> values)
{
    for (const auto &[name, value] : values)
        sql.replace(QLatin1Char('{') + QLatin1String(name) + QLatin1Char('}'), value);
    return sql;
}

// A 36-character id like the program's, from a tag letter and a number.
inline QString idOf(const char *tag, const QString &number)
{
    return QStringLiteral("printf('") + QLatin1String(tag) + QStringLiteral("%07x-0000-7000-8000-%012x', ") + number
           + QStringLiteral(", ") + number + QStringLiteral(")");
}

} // namespace korvane::bench
