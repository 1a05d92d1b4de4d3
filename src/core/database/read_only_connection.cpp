/*
 * Keeps one read-only SQLite handle inside a transaction that open() begins and the destructor
 * ends, so its reads share one snapshot.
 */
#include "core/database/read_only_connection.h"

#include "core/database/database_error.h"

#include <QString>

#include <algorithm>
#include <thread>

namespace korvane {

ReadOnlyConnection::~ReadOnlyConnection()
{
    // A failed open can still leave a handle in db_, so this closes it whatever open() returned.
    if (db_) {
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db_);
    }
}

bool ReadOnlyConnection::open(const QByteArray &file)
{
    // Waits out a checkpoint's brief lock as the program's own connection does.
    return sqlite3_open_v2(file.constData(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK
           && sqlite3_busy_timeout(db_, 5000) == SQLITE_OK
           && sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
}

void ReadOnlyConnection::fail(int rc) const
{
    throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db_)), rc);
}

int ReadOnlyConnection::mostAtOnce()
{
    // An unknown thread count is reported as 0 and becomes 1; 16 becomes 4.
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

} // namespace korvane
