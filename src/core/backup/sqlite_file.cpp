/*
 * Opens one SQLite file through the C interface, runs statements on it and turns failed calls into
 * DatabaseError. query() does the work for execute() and integrityOk(), and holds the whole result
 * in memory before it returns. The connection is opened without SQLite's own mutex, so one object
 * must not be used from two threads at once.
 */
#include "core/backup/sqlite_file.h"

#include "core/database/database_error.h"
#include "core/database/statement.h"

#include <QStringList>

namespace korvane {

SqliteFile::SqliteFile(const QString &path, Mode mode) : path_(path)
{
    const int flags = mode == ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    // Without SQLITE_OPEN_CREATE a missing file is an error in both modes, not a new empty
    // database.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
        // A failed open can still leave a handle, and the destructor does not run after a throwing
        // constructor. The message is copied first because it belongs to the handle.
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw DatabaseError(QStringLiteral("Cannot open %1: %2").arg(path, message), rc);
    }
    sqlite3_extended_result_codes(db_, 1);
    // As the program's own connection waits out another's brief lock.
    sqlite3_busy_timeout(db_, 5000);
}

SqliteFile::~SqliteFile()
{
    if (db_)
        sqlite3_close_v2(db_);
}

void SqliteFile::close()
{
    if (!db_)
        return;
    // Unlike sqlite3_close_v2() in the destructor, this refuses while a statement is open; db_
    // then stays set, so the handle can still be closed later.
    const int rc = sqlite3_close(db_);
    if (rc != SQLITE_OK)
        fail(QStringLiteral("close"), rc);
    db_ = nullptr;
}

void SqliteFile::fail(const QString &context, int rc) const
{
    const QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
    throw DatabaseError(QStringLiteral("%1 (%2: %3)").arg(message, path_, context), rc);
}

std::vector<SqlValues> SqliteFile::query(const QString &sql, const SqlValues &binds)
{
    if (!db_)
        throw DatabaseError(QStringLiteral("%1 is closed").arg(path_));
    sqlite3_stmt *raw = nullptr;
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &raw, nullptr);
    if (rc != SQLITE_OK)
        fail(sql, rc);
    Statement s(raw);
    s.bindAll(binds);
    std::vector<SqlValues> rows;
    const int columns = s.columnCount();
    while (s.step()) {
        SqlValues row;
        row.reserve(size_t(columns));
        for (int c = 0; c < columns; ++c)
            row.push_back(s.value(c));
        rows.push_back(std::move(row));
    }
    return rows;
}

int SqliteFile::execute(const QString &sql, const SqlValues &binds)
{
    query(sql, binds);
    // SQLite counts the rows of INSERT, UPDATE and DELETE here; other statements leave the earlier
    // count in place.
    return sqlite3_changes(db_);
}

bool SqliteFile::integrityOk(QStringList *problems)
{
    const auto rows = query(QStringLiteral("PRAGMA integrity_check"));
    if (rows.size() == 1 && rows.front().at(0).toText() == QLatin1String("ok"))
        return true;
    if (problems) {
        for (const SqlValues &row : rows)
            problems->append(row.at(0).toText());
    }
    return false;
}

} // namespace korvane
