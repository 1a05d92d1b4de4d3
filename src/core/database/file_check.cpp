/*
 * Runs SQLite's quick check on a file over a connection of its own and, if asked, counts the bytes
 * read while it runs. The counting is done by a file system registered with SQLite that wraps the
 * default one: opening a file through it places a forwarding method table in front of the real
 * file, and the two read calls add to a counter before passing on. A thread-local pointer joins
 * the running check to that table, so it has to be set on the checking thread and cleared before
 * the function leaves. Without a counter the default file system is used directly.
 */
#include "core/database/file_check.h"

#include "core/database/connection.h"
#include "core/database/database_error.h"

#include <mutex>

#include <sqlite3.h>

namespace korvane {

namespace {

// The reads of the checking thread are counted here, when it asks.
thread_local std::atomic<qint64> *countedReads = nullptr;

// A file of the counting file system: the real one follows it in memory.
struct CountedFile {
    // Must stay first: SQLite knows only a sqlite3_file pointer, and the casts here rely on both
    // starting at the same address.
    sqlite3_file base;
    sqlite3_file *real;
};

sqlite3_file *realOf(sqlite3_file *file)
{
    return reinterpret_cast<CountedFile *>(file)->real;
}

// Set once before the wrapper is registered; every forwarded call needs it.
sqlite3_vfs *baseVfs = nullptr;

// Positional, so the order must follow sqlite3_io_methods field by field. The lambdas capture
// nothing, as they must become plain C function pointers; that is why the counter is reached
// through a thread-local.
const sqlite3_io_methods countedMethods = {
    3,
    [](sqlite3_file *f) {
        sqlite3_file *real = realOf(f);
        const int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
        real->pMethods = nullptr;
        return rc;
    },
    [](sqlite3_file *f, void *buffer, int amount, sqlite3_int64 offset) {
        // Counts the amount asked for, before the read, so a short read counts in full. Relaxed
        // order is enough because the total guards no other data.
        if (countedReads)
            countedReads->fetch_add(amount, std::memory_order_relaxed);
        return realOf(f)->pMethods->xRead(realOf(f), buffer, amount, offset);
    },
    [](sqlite3_file *f, const void *buffer, int amount, sqlite3_int64 offset) {
        return realOf(f)->pMethods->xWrite(realOf(f), buffer, amount, offset);
    },
    [](sqlite3_file *f, sqlite3_int64 size) { return realOf(f)->pMethods->xTruncate(realOf(f), size); },
    [](sqlite3_file *f, int flags) { return realOf(f)->pMethods->xSync(realOf(f), flags); },
    [](sqlite3_file *f, sqlite3_int64 *size) { return realOf(f)->pMethods->xFileSize(realOf(f), size); },
    [](sqlite3_file *f, int level) { return realOf(f)->pMethods->xLock(realOf(f), level); },
    [](sqlite3_file *f, int level) { return realOf(f)->pMethods->xUnlock(realOf(f), level); },
    [](sqlite3_file *f, int *out) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out); },
    [](sqlite3_file *f, int op, void *arg) { return realOf(f)->pMethods->xFileControl(realOf(f), op, arg); },
    [](sqlite3_file *f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); },
    [](sqlite3_file *f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); },
    [](sqlite3_file *f, int region, int size, int extend, void volatile **out) {
        return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
    },
    [](sqlite3_file *f, int offset, int n, int flags) {
        return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
    },
    [](sqlite3_file *f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); },
    [](sqlite3_file *f, int remove) { return realOf(f)->pMethods->xShmUnmap(realOf(f), remove); },
    [](sqlite3_file *f, sqlite3_int64 offset, int amount, void **out) {
        // Memory-mapped pages do not pass through xRead, so they are counted here.
        if (countedReads)
            countedReads->fetch_add(amount, std::memory_order_relaxed);
        return realOf(f)->pMethods->xFetch(realOf(f), offset, amount, out);
    },
    [](sqlite3_file *f, sqlite3_int64 offset, void *page) {
        return realOf(f)->pMethods->xUnfetch(realOf(f), offset, page);
    },
};

int countedOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *counted = reinterpret_cast<CountedFile *>(file);
    counted->base.pMethods = nullptr;
    // The real file starts right behind the header, in the space that szOsFile reserves for it.
    counted->real = reinterpret_cast<sqlite3_file *>(counted + 1);
    const int rc = baseVfs->xOpen(baseVfs, name, counted->real, flags, outFlags);
    // The engine calls xClose only when the open set the methods.
    if (counted->real->pMethods)
        counted->base.pMethods = &countedMethods;
    return rc;
}

// The default file system with the reads counted, registered once; the
// rest of its calls go to the default as they are.
const char *countingVfs()
{
    static sqlite3_vfs vfs;
    static std::once_flag once;
    std::call_once(once, [] {
        baseVfs = sqlite3_vfs_find(nullptr);
        // The real file's methods must be at least those we forward.
        vfs = *baseVfs;
        // At most 3, the newest layout set up below: a base at 2 stays at 2, one at 4 is offered
        // as 3.
        vfs.iVersion = std::min(baseVfs->iVersion, 3);
        vfs.zName = "korvane-counted";
        // SQLite allocates this much for each file. With a 16-byte header and a real file of 120
        // bytes it is 136, the real file at offset 16.
        vfs.szOsFile = int(sizeof(CountedFile)) + baseVfs->szOsFile;
        vfs.pNext = nullptr;
        vfs.xOpen = countedOpen;
        // Each forwarder passes baseVfs instead of the wrapper it was called with, since the
        // base's functions expect their own structure.
        vfs.xDelete = [](sqlite3_vfs *, const char *name, int sync) { return baseVfs->xDelete(baseVfs, name, sync); };
        vfs.xAccess = [](sqlite3_vfs *, const char *name, int flags, int *out) {
            return baseVfs->xAccess(baseVfs, name, flags, out);
        };
        vfs.xFullPathname = [](sqlite3_vfs *, const char *name, int n, char *out) {
            return baseVfs->xFullPathname(baseVfs, name, n, out);
        };
        vfs.xDlOpen = [](sqlite3_vfs *, const char *name) { return baseVfs->xDlOpen(baseVfs, name); };
        vfs.xDlError = [](sqlite3_vfs *, int n, char *out) { baseVfs->xDlError(baseVfs, n, out); };
        vfs.xDlSym = [](sqlite3_vfs *, void *lib, const char *symbol) {
            return baseVfs->xDlSym(baseVfs, lib, symbol);
        };
        vfs.xDlClose = [](sqlite3_vfs *, void *lib) { baseVfs->xDlClose(baseVfs, lib); };
        vfs.xRandomness = [](sqlite3_vfs *, int n, char *out) { return baseVfs->xRandomness(baseVfs, n, out); };
        vfs.xSleep = [](sqlite3_vfs *, int micros) { return baseVfs->xSleep(baseVfs, micros); };
        vfs.xCurrentTime = [](sqlite3_vfs *, double *out) { return baseVfs->xCurrentTime(baseVfs, out); };
        vfs.xGetLastError = [](sqlite3_vfs *, int n, char *out) { return baseVfs->xGetLastError(baseVfs, n, out); };
        if (vfs.iVersion >= 2)
            vfs.xCurrentTimeInt64 = [](sqlite3_vfs *, sqlite3_int64 *out) {
                return baseVfs->xCurrentTimeInt64(baseVfs, out);
            };
        if (vfs.iVersion >= 3) {
            vfs.xSetSystemCall = nullptr;
            vfs.xGetSystemCall = nullptr;
            vfs.xNextSystemCall = nullptr;
        }
        // The 0 keeps the default file system as it is: only connections that name this one are
        // counted.
        sqlite3_vfs_register(&vfs, 0);
    });
    return vfs.zName;
}

// The file read-only, as the backups' checks open theirs.
sqlite3 *openReadOnly(const QString &path, const char *vfs)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, vfs);
    if (rc != SQLITE_OK) {
        // SQLite hands back a connection even when most opens fail, and the message belongs to it,
        // so it is copied before the close. Only a lack of memory leaves db null.
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close_v2(db);
        throw DatabaseError(QStringLiteral("Cannot open %1: %2").arg(path, message), rc);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    return db;
}

// Every row of a one-column check is "ok".
bool answersOk(sqlite3 *db, const QString &sql, const QString &path)
{
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr);
    int rows = 0;
    bool ok = rc == SQLITE_OK;
    // Stops at the first row that is not "ok", which leaves rc at SQLITE_ROW.
    while (ok && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        ++rows;
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        ok = text && qstrcmp(text, "ok") == 0;
    }
    // SQLITE_ROW here means the check reported damage, which is an answer and not an error. A
    // failed prepare or step throws instead.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(stmt);
        throw DatabaseError(QStringLiteral("%1 (%2: %3)").arg(message, path, sql), rc);
    }
    sqlite3_finalize(stmt);
    return ok && rows == 1;
}

struct Closer {
    sqlite3 *db;
    ~Closer() { sqlite3_close_v2(db); }
};

} // namespace

bool quickCheckFile(const QString &path, std::atomic<qint64> *bytesRead)
{
    Closer file{openReadOnly(path, bytesRead ? countingVfs() : nullptr)};
    // Set after the open, so the total holds what the check reads and not what opening read.
    countedReads = bytesRead;
    try {
        const bool ok = answersOk(file.db, QStringLiteral("PRAGMA quick_check"), path);
        countedReads = nullptr;
        return ok;
    } catch (...) {
        // Left set, the pointer could outlive the caller's counter, and a later counted read on
        // this thread would write through it.
        countedReads = nullptr;
        throw;
    }
}

} // namespace korvane
