#pragma once

// A read measured per iteration, and the plain-SQL floor the services are
// compared with.

#include "core/database/sql_value.h"
#include "support/medians.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace korvane::bench {

// Times read once per iteration; its rows go beside the median.
inline void measure(benchmark::State &state, const std::function<size_t()> &read)
{
    bench::MedianTimer timer;
    size_t rows = 0;
    for (auto _ : state) {
        timer.start();
        rows = read();
        timer.stop();
    }
    timer.report(state);
    state.counters["rows"] = double(rows);
}

// One SQL text on a bare prepared statement: bind, step every row, read
// every column. The floor the services are compared with.
class PlainSql {
public:
    PlainSql(sqlite3 *db, const QString &sql) : db_(db)
    {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~PlainSql() { sqlite3_finalize(stmt_); }
    PlainSql(const PlainSql &) = delete;
    PlainSql &operator=(const PlainSql &) = delete;

    size_t run(const std::vector<SqlValue> &binds)
    {
        sqlite3_reset(stmt_);
        for (size_t i = 0; i < binds.size(); ++i) {
            const SqlValue &v = binds[i];
            if (v.isText()) {
                const QByteArray text = v.toText().toUtf8();
                sqlite3_bind_text(stmt_, int(i + 1), text.constData(), int(text.size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_int64(stmt_, int(i + 1), v.toInteger());
            }
        }
        size_t rows = 0;
        int rc;
        while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt_); ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(stmt_, c));
            ++rows;
        }
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
        return rows;
    }

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

} // namespace korvane::bench
