#include "core/database/connection.h"

#include "core/database/database_error.h"
#include "core/utils/search_text.h"

#include <QFileInfo>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <string>
#include <string_view>

#include <sqlite3.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace korvane {

Connection &Connection::operator=(Connection &&other) noexcept
{
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        path_ = std::exchange(other.path_, QString());
    }
    return *this;
}

Connection::~Connection()
{
    close();
}

void Connection::close()
{
    if (db_)
        sqlite3_close_v2(std::exchange(db_, nullptr));
}

namespace {
int openFlags(Connection::Mode mode)
{
    switch (mode) {
    case Connection::Mode::Main:
        return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    case Connection::Mode::ReadOnly:
        return SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
    case Connection::Mode::Aside:
        return SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    case Connection::Mode::Inspect:
        return SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    }
    return 0;
}

// search_key(text): the search rule of core/utils/search_text.h, so a query
// compares names as the program's own searches do. NULL stays NULL.
void searchKeyFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    const unsigned char *text = sqlite3_value_text(argv[0]);
    if (!text) {
        sqlite3_result_null(context);
        return;
    }
    const std::string key = searchKeyUtf8(
        std::string_view(reinterpret_cast<const char *>(text), size_t(sqlite3_value_bytes(argv[0]))));
    sqlite3_result_text64(context, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

int openInto(const QString &path, Connection::Mode mode, sqlite3 **db)
{
    // Memory statistics take one lock for the whole process on every
    // allocation, which stalls connections reading on several threads. It
    // can only be turned off before SQLite's first use; later it stays on.
    static const bool statisticsOff [[maybe_unused]] = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    QByteArray name = path.toUtf8();
    if (mode == Connection::Mode::Inspect) {
        // A log or journal beside the file holds part of it: read through it.
        // Without one the file is whole as it lies, and read as unchanging:
        // nothing is made beside it.
        const auto holds = [&path](const char *suffix) { return QFileInfo(path + QLatin1String(suffix)).size() > 0; };
        name = QUrl::fromLocalFile(path).toEncoded();
        if (!holds("-wal") && !holds("-journal"))
            name += "?immutable=1";
    }
    const int rc = sqlite3_open_v2(name.constData(), db, openFlags(mode), nullptr);
    if (rc != SQLITE_OK)
        return rc;
    return sqlite3_create_function_v2(*db, "search_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                      nullptr, searchKeyFunction, nullptr, nullptr, nullptr);
}

// The open handle, or DatabaseError "<what> <path>: <reason>".
sqlite3 *openOrThrow(const QString &path, Connection::Mode mode, const QString &what)
{
    sqlite3 *db = nullptr;
    const int rc = openInto(path, mode, &db);
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close_v2(db);
        throw DatabaseError(QStringLiteral("%1 %2: %3").arg(what, path, message), rc);
    }
    return db;
}
} // namespace

void keepHeapForStatements()
{
#if defined(__GLIBC__)
    // Setting one threshold stops the library adjusting both: large blocks
    // still come from the system, as they do once it has adjusted.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
}

Connection Connection::open(const QString &path, Mode mode)
{
    if (mode == Mode::Main)
        keepHeapForStatements();
    Connection c;
    c.db_ = openOrThrow(path, mode, QStringLiteral("Cannot open database"));
    return c;
}

Connection Connection::tryOpen(const QString &path, Mode mode)
{
    sqlite3 *db = nullptr;
    Connection c;
    if (openInto(path, mode, &db) == SQLITE_OK)
        c.db_ = db;
    else
        sqlite3_close_v2(db);
    return c;
}

Connection Connection::openFile(const QString &path, Mode mode)
{
    Connection c;
    c.db_ = openOrThrow(path, mode, QStringLiteral("Cannot open"));
    sqlite3_extended_result_codes(c.db_, 1);
    // As the program's own connection waits out another's brief lock.
    sqlite3_busy_timeout(c.db_, 5000);
    c.path_ = path;
    return c;
}

Statement Connection::prepare(const QString &sql, bool persistent) const
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v3(db_, utf8.constData(), static_cast<int>(utf8.size()),
                                      persistent ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, sql);
    return Statement(stmt);
}

void Connection::execute(const char *sql) const
{
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, QString::fromUtf8(sql));
}

QByteArray Connection::fileName() const
{
    const char *name = db_ ? sqlite3_db_filename(db_, "main") : nullptr;
    return name ? QByteArray(name) : QByteArray();
}

bool Connection::autocommit() const
{
    return sqlite3_get_autocommit(db_) != 0;
}

qint64 Connection::totalChanges() const
{
    return sqlite3_total_changes64(db_);
}

qint64 Connection::changes() const
{
    return sqlite3_changes64(db_);
}

QString Connection::errorMessage() const
{
    return QString::fromUtf8(sqlite3_errmsg(db_));
}

void Connection::fail(int rc, const QString &context) const
{
    if (!path_.isEmpty()) {
        const QString message = db_ ? errorMessage() : QString::fromUtf8(sqlite3_errstr(rc));
        throw DatabaseError(QStringLiteral("%1 (%2: %3)").arg(message, path_, context), rc);
    }
    const QString message = errorMessage();
    throw DatabaseError(context.isEmpty() ? message : message + QStringLiteral(" (") + context + QLatin1Char(')'), rc);
}

std::vector<SqlValues> Connection::query(const QString &sql, const SqlValues &binds) const
{
    if (!db_)
        throw DatabaseError(QStringLiteral("%1 is closed").arg(path_));
    Statement s = prepare(sql);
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

int Connection::execute(const QString &sql, const SqlValues &binds) const
{
    query(sql, binds);
    return sqlite3_changes(db_);
}

bool Connection::integrityOk(QStringList *problems) const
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

void Connection::closeChecked()
{
    if (!db_)
        return;
    const int rc = sqlite3_close(db_);
    if (rc != SQLITE_OK)
        fail(rc, QStringLiteral("close"));
    db_ = nullptr;
}

bool Connection::copyTo(const QString &target, const CopyStep &step) const
{
    if (!db_)
        throw DatabaseError(QStringLiteral("%1 is closed").arg(path_));
    Connection to = openFile(target, Mode::Main);
    // Flushed once, whole, by the caller: no journal, no sync per page.
    to.execute("PRAGMA journal_mode = OFF");
    to.execute("PRAGMA synchronous = OFF");
    // Held to the end, the read keeps one state of the file for every step:
    // a commit of the program meanwhile neither enters the copy nor restarts it.
    execute("BEGIN");
    const auto endRead = [this] { sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr); };
    try {
        query(QStringLiteral("SELECT 1 FROM sqlite_schema LIMIT 1"));
        const qint64 pageSize = query(QStringLiteral("PRAGMA page_size")).at(0).at(0).toInteger();
        sqlite3_backup *copy = sqlite3_backup_init(to.db_, "main", db_, "main");
        if (!copy)
            to.fail(sqlite3_errcode(to.db_), QStringLiteral("copy"));
        // 1024 pages (4 MB at the usual page size) between two looks at step.
        constexpr int kPagesPerStep = 1024;
        bool stopped = false;
        int rc = SQLITE_OK;
        while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            rc = sqlite3_backup_step(copy, kPagesPerStep);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                QThread::msleep(10);
            const qint64 total = sqlite3_backup_pagecount(copy);
            const qint64 done = total - sqlite3_backup_remaining(copy);
            if (rc != SQLITE_DONE && step && !step(done * pageSize, total * pageSize)) {
                stopped = true;
                break;
            }
        }
        const int finished = sqlite3_backup_finish(copy);
        if (stopped) {
            endRead();
            return false;
        }
        if (rc != SQLITE_DONE)
            to.fail(finished != SQLITE_OK ? finished : rc, QStringLiteral("copy"));
        endRead();
        // Pages of a file in write-ahead mode say so in its header; a copy
        // is one file, read alone.
        to.execute("PRAGMA journal_mode = DELETE");
        to.closeChecked();
        return true;
    } catch (...) {
        endRead();
        throw;
    }
}

void Connection::checkpoint() const
{
    // A connection finds the write-ahead log on its first read; before that
    // a checkpoint has no log to copy and does nothing.
    sqlite3_exec(db_, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

} // namespace korvane
