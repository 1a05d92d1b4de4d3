#include "core/backup/sqlite_file.h"

#include "core/database/database_error.h"

#include <QStringList>

namespace korvane {

namespace {

// Finalizes the statement however the caller leaves.
struct Statement {
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

} // namespace

SqliteFile::SqliteFile(const QString &path, Mode mode) : path_(path)
{
    const int flags = mode == ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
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
    Statement s;
    const QByteArray text = sql.toUtf8();
    int rc = sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &s.stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(sql, rc);
    for (size_t i = 0; i < binds.size(); ++i) {
        const int n = int(i + 1);
        const SqlValue &v = binds[i];
        if (const QString *t = v.textPtr()) {
            const QByteArray utf8 = t->toUtf8();
            rc = sqlite3_bind_text(s.stmt, n, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        } else if (const qint64 *x = v.integerPtr()) {
            rc = sqlite3_bind_int64(s.stmt, n, *x);
        } else if (const double *r = v.realPtr()) {
            rc = sqlite3_bind_double(s.stmt, n, *r);
        } else {
            rc = sqlite3_bind_null(s.stmt, n);
        }
        if (rc != SQLITE_OK)
            fail(sql, rc);
    }
    std::vector<SqlValues> rows;
    const int columns = sqlite3_column_count(s.stmt);
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
        SqlValues row;
        row.reserve(size_t(columns));
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(s.stmt, c)) {
            case SQLITE_INTEGER:
                row.emplace_back(qint64(sqlite3_column_int64(s.stmt, c)));
                break;
            case SQLITE_FLOAT:
                row.emplace_back(sqlite3_column_double(s.stmt, c));
                break;
            case SQLITE_NULL:
                row.emplace_back();
                break;
            default:
                row.emplace_back(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s.stmt, c)),
                                                   sqlite3_column_bytes(s.stmt, c)));
            }
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        fail(sql, rc);
    return rows;
}

int SqliteFile::execute(const QString &sql, const SqlValues &binds)
{
    query(sql, binds);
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
