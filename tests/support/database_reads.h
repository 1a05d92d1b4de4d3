#pragma once

#include "core/database/app_database.h"

#include <QString>

namespace korvane::test {

// The first column of a query's first row, read once the writes queued on the
// worker before have run: a test's checks of what was written.
inline qint64 integer(AppDatabase &db, const QString &sql, const SqlValues &binds = {})
{
    db.waitForIdle();
    return db.selectSingle(sql, binds).at(0).toInteger();
}

// The same as text; empty when there is no row.
inline QString text(AppDatabase &db, const QString &sql, const SqlValues &binds = {})
{
    db.waitForIdle();
    const auto row = db.selectFirst(sql, binds);
    return row ? row->at(0).toText() : QString();
}

} // namespace korvane::test
