#pragma once

#include "core/database/app_database.g.h"
#include "core/database/database.h"
#include "core/database/database_location.h"
#include "core/database/database_worker.h"
#include "core/database/schema_version.h"

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

namespace korvane {

class AppDatabase;

// A stream query stays registered while its handle lives.
class StreamSubscription {
public:
    virtual ~StreamSubscription() = default;
};
using StreamHandle = std::unique_ptr<StreamSubscription>;

// The one database object: the query layer, one descriptor per table, the
// schema and its migrations, and a worker thread that owns the engine's work.
// Services are plain synchronous code over an AppDatabase&; the user interface
// posts them with run() and gets the result back as a QFuture.
class AppDatabase : public Database, public _$AppDatabase {
public:
    static constexpr int schemaVersion = kSchemaVersion;
    static constexpr const char *kName = "stock_manager";

    // The main file: returns at once; finding the file (and taking over a
    // legacy one) and opening it happen on the worker before the first job.
    static std::shared_ptr<AppDatabase> open(DatabaseLocation where = DatabaseLocation::platform());
    // A database over the file at path, opened (created or migrated) now, on
    // the calling thread.
    static std::shared_ptr<AppDatabase> openFile(const QString &path);

    ~AppDatabase() override;

    // "PRAGMA quick_check" must answer "ok", else IntegrityError "SQLite
    // integrity validation failed"; a file that fails it is then closed
    // without folding its log into it. A file already checked as it was
    // opened (below) is not checked twice.
    void validateIntegrity();
    // Recomputes every stock balance from the live movements, in one transaction.
    void rebuildInventoryBalances();

    // The check start-up waits for, at a cost that does not grow with the
    // shop: a file up to wholeCheckLimit bytes is checked whole
    // (validateIntegrity) and false is returned; a larger one has its schema
    // and the tables start-up reads checked now, and true is returned: its
    // writes are held (a commit that changes anything waits) until
    // checkWholeFile has passed. Throws as validateIntegrity does.
    bool validateForStart(qint64 wholeCheckLimit = kWholeCheckAtStartBytes);
    static constexpr qint64 kWholeCheckAtStartBytes = 32ll * 1024 * 1024;
    // The tables start-up and sign-in read.
    static const QStringList &startTables();
    // The whole-file check validateForStart left for later, on a connection
    // of its own, on the calling thread (not the worker: the shop's reads
    // go on meanwhile). Passing releases the held commits; failing refuses
    // them and every later one, keeps the file as found and throws
    // IntegrityError. The bytes read so far are added to bytesRead.
    void checkWholeFile(std::atomic<qint64> *bytesRead = nullptr);
    // Whether writes are held for checkWholeFile.
    bool writesHeld() const { return wholeCheck_.load() == WholeCheck::Running; }
    // The file checkWholeFile checks, read without the connection's lock
    // (which a held commit keeps); empty before validateForStart held it.
    QString wholeCheckPath() const { return wholeCheck_.load() == WholeCheck::NotHeld ? QString() : heldPath_; }

    // Work the file needs that grows with it and may wait until the shop is
    // open: the program's indexes a file at this version lacks (the first
    // open after an update). The program's own open (open()) leaves it to
    // runUpkeep; openFile does it as it opens.
    QStringList pendingUpkeep() const;
    // One step of that work, on the worker (each a transaction of its own).
    void runUpkeep(const QString &statement);
    // The same, giving way to the shop: while it runs, a job posted to the
    // worker stops it (rolled back, nothing kept) and false is returned, as
    // it is when jobs are already waiting; it is for a quiet moment later.
    bool runUpkeepUnlessWanted(const QString &statement);

    // Runs job(*this) on the worker thread. Jobs run one at a time in the
    // order posted; an exception thrown by the job reaches the future.
    template <typename F>
    auto run(F &&job) -> QFuture<std::invoke_result_t<F, AppDatabase &>>;

    // Queues job(*this) on the worker without a future: it runs after the
    // job now running, so after that job's transaction.
    void post(std::function<void(AppDatabase &)> job);

    // Runs sql now and again after every commit that changed a table it
    // reads; each result is handed to onRows on context's thread. A run that
    // fails goes to onError there when one is given, else to the log. Ends
    // when the handle is dropped or context is destroyed.
    StreamHandle watch(const QString &sql, const SqlValues &binds, QObject *context,
                       std::function<void(const std::vector<ResultRow> &)> onRows,
                       std::function<void(const QString &)> onError = {});

    // Waits until every job posted so far has run (tests, shutdown).
    void waitForIdle();

protected:
    explicit AppDatabase(std::function<QString()> pathProvider);
    QString resolvePath() override;
    void onOpened() override;

private:
    enum class WholeCheck { NotHeld, Running, Passed, Failed };
    static int commitGate(void *self);
    bool mayCommit();
    void settleWholeCheck(bool passed);
    struct Stream;
    // A file that opening would write to is first checked without writing,
    // so a damaged one stays as it was found.
    void checkBeforeWriting(const QString &path);
    void keepAsFound();
    void learnReads(const std::shared_ptr<Stream> &stream);
    void streamsChanged(const QSet<QString> &tables);
    void runStream(const std::shared_ptr<Stream> &stream);

    std::function<QString()> pathProvider_;
    std::atomic<bool> checkedAtOpen_{false};
    std::exception_ptr refusedAtOpen_;
    bool deferUpkeep_ = false;
    QStringList pendingUpkeep_;
    std::atomic<WholeCheck> wholeCheck_{WholeCheck::NotHeld};
    std::mutex wholeCheckMutex_;
    std::condition_variable wholeCheckSettled_;
    qint64 changesWhenHeld_ = 0;
    // Set once, before the hold starts.
    sqlite3 *heldConnection_ = nullptr;
    QString heldPath_;
    std::unique_ptr<DatabaseWorker> worker_;
    std::mutex streamsMutex_;
    std::vector<std::weak_ptr<Stream>> streams_;
};

template <typename F>
auto AppDatabase::run(F &&job) -> QFuture<std::invoke_result_t<F, AppDatabase &>>
{
    return worker_->submit([this, job = std::forward<F>(job)]() mutable {
        ensureOpen();
        return job(*this);
    });
}

} // namespace korvane
