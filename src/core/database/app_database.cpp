#include "core/database/app_database.h"

#include "core/database/connection.h"
#include "core/database/database_error.h"
#include "core/database/file_check.h"
#include "core/database/migrations.h"
#include "core/utils/log_categories.h"

#include <QDir>
#include <QMetaObject>

#include <sqlite3.h>

namespace korvane {

struct AppDatabase::Stream : StreamSubscription {
    AppDatabase *db = nullptr;
    QString sql;
    SqlValues binds;
    // Both under streamsMutex_. Reads unknown: it runs after every commit.
    QSet<QString> reads;
    bool readsUnknown = false;
    QPointer<QObject> context;
    std::function<void(const std::vector<ResultRow> &)> onRows;
    std::function<void(const QString &)> onError;
    std::atomic<bool> active{true};
    std::atomic<bool> queued{false};
};

namespace {
// Keeps the stream registered while the caller holds the handle.
class StreamHandleImpl : public StreamSubscription {
public:
    StreamHandleImpl(std::shared_ptr<StreamSubscription> stream, std::atomic<bool> *active)
        : stream_(std::move(stream)), active_(active)
    {
    }
    ~StreamHandleImpl() override { *active_ = false; }

private:
    std::shared_ptr<StreamSubscription> stream_;
    std::atomic<bool> *active_;
};
} // namespace

AppDatabase::AppDatabase(std::function<QString()> pathProvider) : pathProvider_(std::move(pathProvider))
{
    attachTables(this);
    worker_ = std::make_unique<DatabaseWorker>(QString::fromLatin1(kName));
    // Deletes that cascade count as changes of the child table too.
    for (const schema::DeleteCascade &cascade : schema::deleteCascades())
        changes().addDeleteRule(QLatin1String(cascade.parent), QLatin1String(cascade.child));
    changes().addListener([this](const QSet<QString> &tables) { streamsChanged(tables); });
}

AppDatabase::~AppDatabase()
{
    // Finish queued jobs while the connection still exists, with the worker
    // still there for a job that posts another.
    worker_->stop();
    worker_.reset();
}

std::shared_ptr<AppDatabase> AppDatabase::open(DatabaseLocation where)
{
    std::shared_ptr<AppDatabase> db(new AppDatabase([where] {
        migrateLegacyWindowsDatabase(where);
        return activeDatabaseFile(where);
    }));
    // Index builds wait until the shop is open.
    db->deferUpkeep_ = true;
    // Temporary files of the engine go to the system's temporary folder.
    static std::once_flag tempDirOnce;
    std::call_once(tempDirOnce, [] {
        const QByteArray tmp = QDir::tempPath().toUtf8();
        sqlite3_temp_directory = sqlite3_mprintf("%s", tmp.constData());
    });
    // Open in the background; jobs posted later queue behind this one.
    db->worker_->post([raw = db.get()] {
        try {
            raw->ensureOpen();
        } catch (...) {
            // The first job meets the same error again and reports it.
        }
    });
    return db;
}

std::shared_ptr<AppDatabase> AppDatabase::openFile(const QString &path)
{
    std::shared_ptr<AppDatabase> db(new AppDatabase([path] { return path; }));
    db->ensureOpen();
    return db;
}

QString AppDatabase::resolvePath()
{
    if (refusedAtOpen_)
        std::rethrow_exception(refusedAtOpen_);
    const QString path = pathProvider_ ? pathProvider_() : QString();
    // Before the engine opens it: even opening a file in the write-ahead
    // journal can change its bytes.
    if (!path.isEmpty()) {
        Migrations::refuseNewerFile(path);
        checkBeforeWriting(path);
    }
    return path;
}

void AppDatabase::checkBeforeWriting(const QString &path)
{
    if (!Migrations::openingWrites(path))
        return;
    bool whole = false;
    try {
        Connection file = Connection::openFile(path, Connection::Mode::ReadOnly);
        const auto rows = file.query(QStringLiteral("PRAGMA quick_check"));
        whole = rows.size() == 1 && rows.front().at(0).toText() == QLatin1String("ok");
    } catch (const DatabaseError &e) {
        if (e.kind() != DatabaseErrorKind::Corrupt && e.kind() != DatabaseErrorKind::NotADatabase)
            return; // a hot journal, say: only the writer can roll it back
        refusedAtOpen_ = std::current_exception();
        throw;
    }
    if (!whole) {
        refusedAtOpen_ = std::make_exception_ptr(IntegrityError(QStringLiteral("SQLite integrity validation failed")));
        std::rethrow_exception(refusedAtOpen_);
    }
    checkedAtOpen_ = true;
}

void AppDatabase::onOpened()
{
    Migrations::migrate(*this, {}, !deferUpkeep_);
    if (deferUpkeep_)
        pendingUpkeep_ = Migrations::upkeepDue(*this);
}

QStringList AppDatabase::pendingUpkeep() const
{
    std::lock_guard guard(lock());
    return pendingUpkeep_;
}

void AppDatabase::runUpkeep(const QString &statement)
{
    ensureOpen();
    // A script (the sums' tables and triggers) lands whole or not at all.
    transaction([&] { executeScript(statement); });
    std::lock_guard guard(lock());
    pendingUpkeep_.removeOne(statement);
}

bool AppDatabase::runUpkeepUnlessWanted(const QString &statement)
{
    ensureOpen();
    if (worker_->hasWaiting())
        return false;
    try {
        transaction([&] {
            // Only around the work: the commit or rollback after it always runs whole.
            struct GiveWay {
                sqlite3 *db;
                GiveWay(sqlite3 *handle, DatabaseWorker *worker) : db(handle)
                {
                    sqlite3_progress_handler(
                        db, 1000, [](void *w) { return static_cast<DatabaseWorker *>(w)->hasWaiting() ? 1 : 0; },
                        worker);
                }
                ~GiveWay() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
            } giveWay(handle(), worker_.get());
            executeScript(statement);
        });
    } catch (const DatabaseError &e) {
        if ((e.sqliteCode() & 0xff) == SQLITE_INTERRUPT)
            return false;
        throw;
    }
    std::lock_guard guard(lock());
    pendingUpkeep_.removeOne(statement);
    return true;
}

const QStringList &AppDatabase::startTables()
{
    static const QStringList tables{QStringLiteral("companies"), QStringLiteral("users"), QStringLiteral("roles"),
                                    QStringLiteral("permissions"), QStringLiteral("role_permissions"),
                                    QStringLiteral("app_settings")};
    return tables;
}

bool AppDatabase::validateForStart(qint64 wholeCheckLimit)
{
    ensureOpen();
    if (checkedAtOpen_.load()) {
        validateIntegrity();
        return false;
    }
    const qint64 bytes = selectSingle(QStringLiteral("PRAGMA page_count")).at(0).toInteger() *
                         selectSingle(QStringLiteral("PRAGMA page_size")).at(0).toInteger();
    if (bytes <= wholeCheckLimit) {
        validateIntegrity();
        return false;
    }
    // The schema was read as the file opened; these tables, with their
    // indexes, are all the sign-in reads. Their size is the shop's users,
    // not its sales.
    try {
        for (const QString &table : startTables()) {
            const auto rows = select(QStringLiteral("PRAGMA quick_check(%1)").arg(table));
            if (rows.size() != 1 || rows.front().at(0).toText() != QLatin1String("ok")) {
                keepAsFound();
                throw IntegrityError(QStringLiteral("SQLite integrity validation failed"));
            }
        }
    } catch (const DatabaseError &e) {
        if (e.kind() == DatabaseErrorKind::Corrupt)
            keepAsFound();
        throw;
    }
    // Until the whole file has passed, nothing that changes it commits.
    std::lock_guard guard(lock());
    heldConnection_ = handle();
    heldPath_ = path();
    changesWhenHeld_ = sqlite3_total_changes64(heldConnection_);
    wholeCheck_ = WholeCheck::Running;
    sqlite3_commit_hook(heldConnection_, &AppDatabase::commitGate, this);
    return true;
}

int AppDatabase::commitGate(void *self)
{
    return static_cast<AppDatabase *>(self)->mayCommit() ? 0 : 1;
}

bool AppDatabase::mayCommit()
{
    // Called by the engine with the connection's lock held.
    const WholeCheck state = wholeCheck_.load();
    if (state == WholeCheck::Passed || state == WholeCheck::NotHeld)
        return true;
    // A transaction that changed no row writes nothing: the start's own
    // "insert if missing" steps go through. Only an explicit COMMIT is
    // known to be one: its statements have all counted their changes, where
    // a write committing on its own counts its own only after.
    if (state == WholeCheck::Running && sqlite3_total_changes64(heldConnection_) == changesWhenHeld_) {
        bool explicitCommit = true;
        for (sqlite3_stmt *s = sqlite3_next_stmt(heldConnection_, nullptr); s && explicitCommit;
             s = sqlite3_next_stmt(heldConnection_, s))
            explicitCommit = !sqlite3_stmt_busy(s) || sqlite3_stmt_readonly(s);
        if (explicitCommit)
            return true;
    }
    std::unique_lock wait(wholeCheckMutex_);
    wholeCheckSettled_.wait(wait, [this] { return wholeCheck_.load() != WholeCheck::Running; });
    return wholeCheck_.load() == WholeCheck::Passed;
}

void AppDatabase::settleWholeCheck(bool passed)
{
    {
        std::lock_guard guard(wholeCheckMutex_);
        wholeCheck_ = passed ? WholeCheck::Passed : WholeCheck::Failed;
    }
    wholeCheckSettled_.notify_all();
}

void AppDatabase::checkWholeFile(std::atomic<qint64> *bytesRead)
{
    if (wholeCheck_.load() != WholeCheck::Running)
        return;
    bool passed = false;
    std::exception_ptr error;
    try {
        // Not path(): a held commit keeps the connection's lock.
        passed = quickCheckFile(heldPath_, bytesRead);
    } catch (...) {
        // As at the start: a check that cannot run has not passed.
        error = std::current_exception();
    }
    settleWholeCheck(passed);
    if (passed)
        return;
    {
        // After the held commit has been refused and let the connection go.
        std::lock_guard guard(lock());
        keepAsFound();
    }
    if (error)
        std::rethrow_exception(error);
    throw IntegrityError(QStringLiteral("SQLite integrity validation failed"));
}

void AppDatabase::validateIntegrity()
{
    ensureOpen();
    if (checkedAtOpen_.exchange(false))
        return;
    // One row per problem found: anything but a lone "ok" is damage.
    std::vector<ResultRow> rows;
    try {
        rows = select(QStringLiteral("PRAGMA quick_check"));
    } catch (const DatabaseError &e) {
        if (e.kind() == DatabaseErrorKind::Corrupt)
            keepAsFound();
        throw;
    }
    if (rows.size() != 1 || rows.front().at(0).toText() != QLatin1String("ok")) {
        keepAsFound();
        throw IntegrityError(QStringLiteral("SQLite integrity validation failed"));
    }
}

void AppDatabase::keepAsFound()
{
    // The damaged file is kept as it was found: what its log holds stays in
    // the log, beside it, for whoever reads it later.
    sqlite3_db_config(handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

void AppDatabase::rebuildInventoryBalances()
{
    transaction([this] {
        execute(QStringLiteral("DELETE FROM inventory_balances"));
        execute(QStringLiteral(
            "INSERT INTO inventory_balances(product_id, warehouse_id, quantity_milli, updated_at) "
            "SELECT product_id, warehouse_id, SUM(quantity_milli), MAX(created_at) FROM inventory_movements "
            "WHERE deleted_at IS NULL GROUP BY product_id, warehouse_id"));
    });
}

void AppDatabase::post(std::function<void(AppDatabase &)> job)
{
    worker_->post([this, job = std::move(job)] {
        try {
            ensureOpen();
            job(*this);
        } catch (const std::exception &e) {
            qCWarning(lcDatabase, "database job failed: %s", e.what());
        }
    });
}

void AppDatabase::waitForIdle()
{
    // A job behind every job posted so far.
    run([](AppDatabase &) { return 0; }).waitForFinished();
}

StreamHandle AppDatabase::watch(const QString &sql, const SqlValues &binds, QObject *context,
                                std::function<void(const std::vector<ResultRow> &)> onRows,
                                std::function<void(const QString &)> onError)
{
    auto stream = std::make_shared<Stream>();
    stream->db = this;
    stream->sql = sql;
    stream->binds = binds;
    stream->context = context;
    stream->onRows = std::move(onRows);
    stream->onError = std::move(onError);
    {
        std::lock_guard guard(streamsMutex_);
        streams_.push_back(stream);
    }
    stream->queued = true;
    worker_->post([this, stream] {
        learnReads(stream);
        runStream(stream);
    });
    return std::make_unique<StreamHandleImpl>(stream, &stream->active);
}

void AppDatabase::learnReads(const std::shared_ptr<Stream> &stream)
{
    QSet<QString> reads;
    QString failure;
    try {
        ensureOpen();
        reads = tablesReadBy(stream->sql);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("an error of unknown type");
    }
    std::lock_guard guard(streamsMutex_);
    // Without its tables a stream could not know when to run again: rather
    // than stay stale, it runs after every commit, asking again each time.
    if (!failure.isEmpty() && !stream->readsUnknown)
        qCWarning(lcDatabase, "the tables a stream query reads cannot be found; it runs again after every commit "
                              "until they can: %s (%s)", qPrintable(failure), qPrintable(stream->sql));
    stream->reads = std::move(reads);
    stream->readsUnknown = !failure.isEmpty();
}

void AppDatabase::streamsChanged(const QSet<QString> &tables)
{
    std::vector<std::shared_ptr<Stream>> due;
    {
        std::lock_guard guard(streamsMutex_);
        std::erase_if(streams_, [](const std::weak_ptr<Stream> &w) {
            auto s = w.lock();
            return !s || !s->active;
        });
        for (const auto &w : streams_) {
            auto s = w.lock();
            if (s && (s->readsUnknown || s->reads.intersects(tables)) && !s->queued.exchange(true))
                due.push_back(s);
        }
    }
    for (const auto &s : due)
        worker_->post([this, s] { runStream(s); });
}

void AppDatabase::runStream(const std::shared_ptr<Stream> &stream)
{
    stream->queued = false;
    if (!stream->active || !stream->context)
        return;
    bool readsUnknown = false;
    {
        std::lock_guard guard(streamsMutex_);
        readsUnknown = stream->readsUnknown;
    }
    if (readsUnknown)
        learnReads(stream);
    std::vector<ResultRow> rows;
    try {
        rows = select(stream->sql, stream->binds);
    } catch (const std::exception &e) {
        QObject *context = stream->context.data();
        if (!stream->onError || !context) {
            qCWarning(lcDatabase, "stream query failed: %s", e.what());
            return;
        }
        QMetaObject::invokeMethod(
            context,
            [stream, message = errorInWords(e)] {
                if (stream->active)
                    stream->onError(message);
            },
            Qt::QueuedConnection);
        return;
    }
    QObject *context = stream->context.data();
    if (!context)
        return;
    QMetaObject::invokeMethod(
        context,
        [stream, rows = std::move(rows)] {
            if (stream->active)
                stream->onRows(rows);
        },
        Qt::QueuedConnection);
}

} // namespace korvane
