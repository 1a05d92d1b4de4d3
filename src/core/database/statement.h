#pragma once

#include "core/database/sql_value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace korvane {

// The storage class of a column value, numbered as SQLite numbers them.
enum class ColumnType { Integer = 1, Real = 2, Text = 3, Blob = 4, Null = 5 };

// One column of the current row as SQLite holds it, read without a copy: the
// text stays valid until the statement steps, resets or is finalised.
struct ColumnView {
    ColumnType type = ColumnType::Null;
    qint64 integer = 0;
    double real = 0;
    const char *text = nullptr; // also a blob's bytes
    int bytes = 0;

    bool isNull() const { return type == ColumnType::Null; }
    QByteArrayView utf8() const { return QByteArrayView(text, bytes); }
};

// The one prepared statement type: owns an sqlite3_stmt and finalises it.
// Parameters are numbered from 1, columns from 0. A statement belongs to its
// connection's thread (or holds that connection's lock) while it is used.
class Statement {
public:
    Statement() = default;
    // Takes over a statement SQLite prepared.
    explicit Statement(sqlite3_stmt *stmt) : stmt_(stmt) {}
    Statement(Statement &&other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt *handle() const { return stmt_; }
    QString sql() const;

    // A text value is bound without a copy: it must stay until the next reset.
    void bindValue(int index, const SqlValue &value);
    // Every parameter in order; a count that does not match is refused.
    void bindAll(const SqlValues &values);
    void bind(int index, qint64 value);
    void bind(int index, int value) { bind(index, qint64(value)); }
    void bind(int index, double value);
    // Texts go through bindText (copied) or bindUtf8 (not copied).
    void bind(int index, const QString &) = delete;
    void bindNull(int index);
    // Copied: the text may go at once.
    void bindText(int index, const QString &text);
    void bindText(int index, const QByteArray &utf8);
    // Not copied: the bytes must stay until the next reset.
    void bindUtf8(int index, QByteArrayView utf8);
    int parameterCount() const;
    void clearBindings();

    // True while there is a row. A failure resets the statement and throws
    // DatabaseError with the connection's message and the statement's text.
    bool step();
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    const char *columnNameUtf8(int column) const;
    ColumnType type(int column) const;
    bool isNull(int column) const { return type(column) == ColumnType::Null; }
    qint64 integer(int column) const;
    double real(int column) const;
    // The text (or blob) of a column; empty for NULL.
    QByteArray utf8(int column) const;
    QByteArrayView utf8View(int column) const;
    QString text(int column) const;
    // NULL, an integer, a real or a text (a blob as its text).
    SqlValue value(int column) const;
    ColumnView column(int column) const;
    // Columns [first, first + count) of the current row into out, under the
    // connection's lock once for the whole row.
    void readRow(int first, int count, ColumnView *out) const;

private:
    sqlite3_stmt *stmt_ = nullptr;
};

} // namespace korvane
