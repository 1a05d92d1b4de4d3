#pragma once

#include "core/database/sql_value.h"
#include "core/database/statement.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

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
        // Reads a file nobody writes meanwhile (a backup being checked, a
        // shop file that could not be opened), from one thread at a time. A
        // file without a log of its own beside it is read as it lies, so
        // looking at a copy made in write-ahead mode leaves no -wal or -shm
        // next to it.
        Inspect,
    };

    Connection() = default;
    Connection(Connection &&other) noexcept
        : db_(std::exchange(other.db_, nullptr)), path_(std::exchange(other.path_, QString()))
    {
    }
    Connection &operator=(Connection &&other) noexcept;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection();

    // Throws DatabaseError "Cannot open database <path>: <reason>".
    static Connection open(const QString &path, Mode mode);
    // An empty connection when the file cannot be opened.
    static Connection tryOpen(const QString &path, Mode mode);
    // A file of its own, outside the program's database object (backups are
    // copied, checked and prepared through one), in ReadOnly or Aside mode.
    // It waits out another connection's brief lock as the program's does.
    // Throws DatabaseError "Cannot open <path>: <reason>"; later errors read
    // "<message> (<path>: <sql>)".
    static Connection openFile(const QString &path, Mode mode);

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

    // Every row of a statement; each row its values in column order.
    std::vector<SqlValues> query(const QString &sql, const SqlValues &binds = {}) const;
    // Runs a statement to its end; the number of rows it changed.
    int execute(const QString &sql, const SqlValues &binds = {}) const;
    // "PRAGMA integrity_check": true for the lone answer "ok", otherwise the
    // problems found stay in problems.
    bool integrityOk(QStringList *problems = nullptr) const;
    // Closes now; throws when SQLite refuses (a statement still running).
    void closeChecked();

    // Copies what the write-ahead log holds into the file, as far as readers allow.
    void checkpoint() const;

    // Bytes done of a known total; false stops the work.
    using CopyStep = std::function<bool(qint64 done, qint64 total)>;
    // Copies the main database, as one state (a read transaction held to the
    // end: writes of other connections meanwhile are not in it), page by page
    // to a new file at target, in rollback-journal mode. step is told after
    // each piece. False when step stopped it: target is then left as far as
    // it got, for the caller to remove. Throws DatabaseError.
    bool copyTo(const QString &target, const CopyStep &step) const;

private:
    sqlite3 *db_ = nullptr;
    // The path openFile was given, named in its errors.
    QString path_;
};

// Lets the C library keep memory freed at the top of its heap for the next
// statement instead of returning it to the system each time: the statement
// journal of every write inside a transaction is freed there, and giving it
// back and faulting it in again cost a sale about as much as its rows.
// Process-wide and harmless to repeat; opening the program's own connection
// applies it.
void keepHeapForStatements();

} // namespace korvane
