#pragma once

#include "core/database/sql_value.h"

#include <QString>

#include <sqlite3.h>

#include <vector>

namespace korvane {

// A connection of its own straight to a database file, outside the program's
// database object: backups are copied, checked and prepared through it, on
// whatever thread the caller runs. Errors throw DatabaseError with SQLite's
// code; the connection closes with the object.
class SqliteFile {
public:
    enum Mode { ReadOnly, ReadWrite };

    SqliteFile(const QString &path, Mode mode);
    ~SqliteFile();
    SqliteFile(const SqliteFile &) = delete;
    SqliteFile &operator=(const SqliteFile &) = delete;

    // Every row of a statement; each row its values in column order.
    std::vector<SqlValues> query(const QString &sql, const SqlValues &binds = {});
    // Runs a statement to its end; the number of rows it changed.
    int execute(const QString &sql, const SqlValues &binds = {});
    // "PRAGMA integrity_check": true for the lone answer "ok", otherwise the
    // problems found stay in problems.
    bool integrityOk(QStringList *problems = nullptr);

    sqlite3 *handle() const { return db_; }
    // Closes now; throws when SQLite refuses (a statement still running).
    void close();

private:
    [[noreturn]] void fail(const QString &context, int rc) const;

    sqlite3 *db_ = nullptr;
    QString path_;
};

} // namespace korvane
