#pragma once

#include "core/database/statement.h"

#include <QByteArray>
#include <QString>

#include <utility>

struct sqlite3;

namespace korvane {

// One SQLite connection, closed with the object.
class Connection {
public:
    enum class Mode {
        // Reads and writes, creating the file; usable from any thread (the
        // program's own connection).
        Main,
        // Reads only, from one thread at a time.
        ReadOnly,
        // Reads and writes an existing file, from one thread at a time.
        Aside,
    };

    Connection() = default;
    Connection(Connection &&other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Connection &operator=(Connection &&other) noexcept;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection();

    // Throws DatabaseError "Cannot open database <path>: <reason>".
    static Connection open(const QString &path, Mode mode);
    // An empty connection when the file cannot be opened.
    static Connection tryOpen(const QString &path, Mode mode);

    explicit operator bool() const { return db_ != nullptr; }
    sqlite3 *handle() const { return db_; }
    void close();

    // Prepared as is; persistent for a statement kept for long. Throws
    // DatabaseError "<message> (<sql>)".
    Statement prepare(const QString &sql, bool persistent = false) const;
    // Statements without values and without rows; throws like prepare.
    void execute(const char *sql) const;
    // The main database's file name; empty for one in memory.
    QByteArray fileName() const;
    // Whether no transaction is open.
    bool autocommit() const;
    qint64 totalChanges() const;
    qint64 changes() const;
    QString errorMessage() const;
    // Throws the connection's last error, with context in brackets.
    [[noreturn]] void fail(int rc, const QString &context = {}) const;

    // Copies what the write-ahead log holds into the file, as far as readers allow.
    void checkpoint() const;

private:
    sqlite3 *db_ = nullptr;
};

} // namespace korvane
