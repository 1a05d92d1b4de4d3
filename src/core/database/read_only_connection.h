#pragma once

#include <QByteArray>

#include <sqlite3.h>

namespace korvane {

// A connection of its own to a database file, for reading on another thread
// beside the program's connection. It reads inside one transaction, so all
// its reads see the same commit; it sees nothing uncommitted.
class ReadOnlyConnection {
public:
    ReadOnlyConnection() = default;
    ReadOnlyConnection(const ReadOnlyConnection &) = delete;
    ReadOnlyConnection &operator=(const ReadOnlyConnection &) = delete;
    ~ReadOnlyConnection();

    // False when the file cannot be opened again (a database in memory).
    bool open(const QByteArray &file);
    sqlite3 *handle() const { return db_; }
    // Throws the connection's last error.
    [[noreturn]] void fail(int rc) const;

    // How many to read with at once on this machine.
    static int mostAtOnce();

private:
    sqlite3 *db_ = nullptr;
};

} // namespace korvane
