#pragma once

#include "core/database/database.h"
#include "core/sync/replica/replica_tables.h"

#include <QStringList>

namespace korvane::test {

// Every replicated row of a database as one line of text, table by table in
// primary-key order, for comparing two computers of one shop. What differs
// between computers on purpose is left out: the company's own device id, and
// where a received picture file lies (a picture file shows as "file"; a
// built-in "asset://" picture as it is, since every computer has it).
inline QStringList replicatedRows(Database &db)
{
    QStringList out;
    for (const replica::ReplicaTable &t : replica::ReplicaTables::instance().all()) {
        QString order;
        for (const QString &pk : t.primaryKeyNames)
            order += (order.isEmpty() ? QString() : QStringLiteral(", ")) + pk;
        const auto rows = db.select(QStringLiteral("SELECT * FROM ") + t.name + QStringLiteral(" ORDER BY ") + order);
        for (const ResultRow &row : rows) {
            QString line = t.name + QLatin1Char(':');
            for (int i = 0; i < row.size(); ++i) {
                const QString column = row.names().at(i);
                if (i == t.devicePath)
                    continue;
                if (i == t.picture) {
                    const QString value = row.at(i).isNull() ? QStringLiteral("null") : row.at(i).toText();
                    line += column + QLatin1Char('=')
                          + (value == u"null" || value.startsWith(QLatin1String("asset://")) ? value : QStringLiteral("file"))
                          + QLatin1Char(';');
                    continue;
                }
                line += column + QLatin1Char('=') + row.at(i).debugText() + QLatin1Char(';');
            }
            out << line;
        }
    }
    return out;
}

} // namespace korvane::test
