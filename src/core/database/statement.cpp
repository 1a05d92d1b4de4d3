/*
 * Wraps SQLite's C calls for one prepared statement. Values are bound first, step() then moves
 * from row to row, and the column readers look at the row it stopped on. After reset() the
 * statement can be bound and run again, and bindings stay until they are replaced or cleared. Some
 * binds and reads only lend a pointer, so the order of these calls also decides how long memory
 * must live.
 */
#include "core/database/statement.h"

#include "core/database/database_error.h"

#include <sqlite3.h>

namespace korvane {

Statement &Statement::operator=(Statement &&other) noexcept
{
    // Assigning a statement to itself must not finalise the handle it keeps.
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

Statement::~Statement()
{
    sqlite3_finalize(stmt_);
}

QString Statement::sql() const
{
    return QString::fromUtf8(sqlite3_sql(stmt_));
}

void Statement::bindValue(int index, const SqlValue &value)
{
    // The length is in bytes and UTF-16 units take two, so a text of 5 units passes 10.
    // SQLITE_STATIC makes SQLite keep the pointer into the caller's QString.
    if (const QString *t = value.textPtr())
        sqlite3_bind_text16(stmt_, index, t->utf16(), static_cast<int>(t->size() * 2), SQLITE_STATIC);
    else if (const qint64 *n = value.integerPtr())
        sqlite3_bind_int64(stmt_, index, *n);
    else if (const double *r = value.realPtr())
        sqlite3_bind_double(stmt_, index, *r);
    else
        sqlite3_bind_null(stmt_, index);
}

void Statement::bindAll(const SqlValues &values)
{
    const int expected = sqlite3_bind_parameter_count(stmt_);
    if (expected != static_cast<int>(values.size()))
        throw DatabaseError(QStringLiteral("Expected %1 bound values, got %2 (%3)").arg(expected).arg(values.size()).arg(sql()));
    // Parameters count from 1, so values[0] goes to parameter 1. Texts are bound by pointer into
    // values, which must therefore outlive the stepping, not just this call.
    for (size_t i = 0; i < values.size(); ++i)
        bindValue(static_cast<int>(i + 1), values[i]);
}

void Statement::bind(int index, qint64 value)
{
    sqlite3_bind_int64(stmt_, index, value);
}

void Statement::bind(int index, double value)
{
    sqlite3_bind_double(stmt_, index, value);
}

void Statement::bindNull(int index)
{
    sqlite3_bind_null(stmt_, index);
}

void Statement::bindText(int index, const QString &text)
{
    // The UTF-8 array is a temporary that dies with this line; that works because the overload it
    // calls binds with SQLITE_TRANSIENT, which makes SQLite copy.
    bindText(index, text.toUtf8());
}

void Statement::bindText(int index, const QByteArray &utf8)
{
    sqlite3_bind_text64(stmt_, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::bindUtf8(int index, QByteArrayView utf8)
{
    // A view with a null pointer binds NULL, not an empty text.
    sqlite3_bind_text64(stmt_, index, utf8.data(), sqlite3_uint64(utf8.size()), SQLITE_STATIC, SQLITE_UTF8);
}

int Statement::parameterCount() const
{
    return sqlite3_bind_parameter_count(stmt_);
}

void Statement::clearBindings()
{
    // Sets the parameters to NULL, which reset() does not do.
    sqlite3_clear_bindings(stmt_);
}

bool Statement::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Copied before the reset, since later calls on the connection may overwrite SQLite's message
    // buffer.
    const QString message = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(stmt_)));
    sqlite3_reset(stmt_);
    throw DatabaseError(message + QStringLiteral(" (") + sql() + QLatin1Char(')'), rc);
}

void Statement::reset()
{
    sqlite3_reset(stmt_);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(stmt_);
}

QString Statement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(stmt_, column));
}

const char *Statement::columnNameUtf8(int column) const
{
    return sqlite3_column_name(stmt_, column);
}

ColumnType Statement::type(int column) const
{
    return static_cast<ColumnType>(sqlite3_column_type(stmt_, column));
}

qint64 Statement::integer(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(stmt_, column);
}

QByteArray Statement::utf8(int column) const
{
    return utf8View(column).toByteArray();
}

QByteArrayView Statement::utf8View(int column) const
{
    // The text call comes first because it may convert the value to UTF-8; the byte count asked
    // afterwards is then that of the converted text.
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    return p ? QByteArrayView(p, sqlite3_column_bytes(stmt_, column)) : QByteArrayView();
}

QString Statement::text(int column) const
{
    const QByteArrayView bytes = utf8View(column);
    // NULL becomes a null QString, while an empty text stays empty but not null.
    return bytes.data() ? QString::fromUtf8(bytes) : QString();
}

SqlValue Statement::value(int column) const
{
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
        return SqlValue(static_cast<qint64>(sqlite3_column_int64(stmt_, column)));
    case SQLITE_FLOAT:
        return SqlValue(sqlite3_column_double(stmt_, column));
    case SQLITE_NULL:
        return {};
    // Texts and blobs share this branch, and the length is passed so that a zero byte inside does
    // not cut the value short.
    default: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
        return SqlValue(QString::fromUtf8(text, sqlite3_column_bytes(stmt_, column)));
    }
    }
}

namespace {
// The value must be read under the connection's lock: sqlite3_column_value
// gives an unprotected value.
ColumnView viewOf(sqlite3_value *v)
{
    // Only the field that matches the type is filled; the others keep their defaults.
    ColumnView view;
    view.type = static_cast<ColumnType>(sqlite3_value_type(v));
    switch (view.type) {
    case ColumnType::Integer:
        view.integer = sqlite3_value_int64(v);
        break;
    case ColumnType::Real:
        view.real = sqlite3_value_double(v);
        break;
    case ColumnType::Text:
    case ColumnType::Blob:
        view.text = reinterpret_cast<const char *>(sqlite3_value_text(v));
        view.bytes = sqlite3_value_bytes(v);
        break;
    case ColumnType::Null:
        break;
    }
    return view;
}

// Holds the connection's mutex for a scope, so an exception or early return releases it too. The
// mutex is null when SQLite runs without one for the connection, and entering or leaving null does
// nothing.
struct ConnectionLock {
    sqlite3_mutex *mutex;
    explicit ConnectionLock(sqlite3_stmt *stmt) : mutex(sqlite3_db_mutex(sqlite3_db_handle(stmt)))
    {
        sqlite3_mutex_enter(mutex);
    }
    ~ConnectionLock() { sqlite3_mutex_leave(mutex); }
    ConnectionLock(const ConnectionLock &) = delete;
    ConnectionLock &operator=(const ConnectionLock &) = delete;
};
} // namespace

ColumnView Statement::column(int column) const
{
    const ConnectionLock lock(stmt_);
    return viewOf(sqlite3_column_value(stmt_, column));
}

void Statement::readRow(int first, int count, ColumnView *out) const
{
    // out needs room for count views: first 2 and count 3 fill out[0] to out[2] from columns 2 to
    // 4.
    const ConnectionLock lock(stmt_);
    for (int i = 0; i < count; ++i)
        out[i] = viewOf(sqlite3_column_value(stmt_, first + i));
}

} // namespace korvane
