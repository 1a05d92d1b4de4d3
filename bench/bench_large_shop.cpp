// A large shop's file: 100k products and 1M sales, each sale with its line,
// payment, cash movement and stock movement (about 800 MB).
// KORVANE_BENCH_SALES sets another number of sales for a smaller run. The
// file is built once per run in a temporary folder and deleted at the end.
//
// - The program's start on it: the wall time to the first frame and, as
//   counters, to the application window and to the sign-in card greeting a
//   user, beside the same start on a shop with the same users and nothing
//   sold (the sign-in's goal: within 1.2x of it), and the whole file's check
//   alone (which no longer holds the sign-in). Needs a display: run under
//   `xvfb-run -a`.
// - A backup of it (goal under 10 s a GB, counter s_per_gb): the copy with
//   its checksum and description, then with the check the automatic backups
//   add; beside a plain copy of the file and a bare "VACUUM INTO".
// - The first open after an upgrade, its indexes still to build: how long a
//   job of the shop (the sign-in's, a sale's) waits behind an index being
//   built, beside the index's own time, which it used to wait whole.
// - The window during a backup made from the backup page, up to the copy
//   saved where the save dialog answers: the longest gap between frames and
//   the longest delay of a timer of the window's thread, beside the same
//   figures over as long a time with no backup running. The tap comes once
//   the page has been drawn, as a user's does; the page's first drawing is
//   its own figure.

#include "app/provider_container.h"
#include "core/backup/backup_service.h"
#include "core/database/connection.h"
#include "core/database/app_database.h"
#include "features/backups/presentation/backup_page_model.h"
#include "support/program_start.h"
#include "support/raw_sqlite.h"
#include "ui/support/ui_test_support.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>

using namespace korvane;
using namespace korvane::bench;

namespace {

constexpr int kProducts = 100000;
constexpr qint64 kNow = 1767225600; // 1 January 2026, 00:00 UTC

int salesWanted()
{
    if (const char *given = std::getenv("KORVANE_BENCH_SALES")) {
        const int n = std::atoi(given);
        if (n > 0)
            return n;
    }
    return 1000000;
}

struct LargeShop {
    QTemporaryDir dir;
    // LOCALAPPDATA of the program; the file is where it looks.
    QString dataFolder;
    QString file;
    int sales = 0;
};

// A second user: the start then stops at the sign-in card.
void writeSecondUser(sqlite3 *h)
{
    exec(h, "INSERT INTO users (id, created_at, updated_at, device_id, company_id, role_id, name, username) "
            "VALUES ('user-2', 1740824130, 1740824130, 'device-1', 'company-1', 'role-1', 'Bento', 'bento')");
}

void build(LargeShop &shop)
{
    auto db = AppDatabase::openFile(shop.file);
    sqlite3 *h = db->handle();
    const auto start = std::chrono::steady_clock::now();
    exec(h, "BEGIN");
    writeShopBasics(h);
    writeSecondUser(h);
    writeStockedProducts(
        h, kProducts, kNow, [](int i) { return QStringLiteral("Produto %1").arg(i); },
        [](int i) { return QStringLiteral("560%1").arg(i, 10, 10, QLatin1Char('0')); });
    writePastSales(h, shop.sales, kProducts, kNow, true);
    exec(h, "INSERT INTO inventory_movements (id, created_at, updated_at, device_id, company_id, product_id, "
            "warehouse_id, movement_type, quantity_milli, balance_before_milli, balance_after_milli, reason) "
            "SELECT 'im-' || rowid, created_at, created_at, 'device-1', 'company-1', "
            "'p-' || printf('%06d', rowid % 100000), 'wh-main', 'sale', -1000, 5000, 4000, 'Venda ' || "
            "document_number FROM sales");
    writeOpenCashSession(h);
    exec(h, "INSERT INTO cash_movements (id, created_at, updated_at, device_id, cash_session_id, type, amount_minor, "
            "reason, user_id) SELECT 'cm-' || rowid, created_at, created_at, 'device-1', 'cs-1', 'sale', "
            "total_minor, 'Venda', 'user-1' FROM sales");
    // A backup made just now: the program makes none of its own at start.
    exec(h, QStringLiteral("INSERT INTO backups (id, path, checksum, schema_version, size_bytes, device_id, "
                           "created_at, status) VALUES ('b-1', 'elsewhere.sqlite', '', 15, 0, 'device-1', %1, 'valid')")
                .arg(QDateTime::currentSecsSinceEpoch())
                .toUtf8()
                .constData());
    exec(h, "COMMIT");
    exec(h, "PRAGMA wal_checkpoint(TRUNCATE)");
    db.reset();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("Built %d products and %d sales: %.0f MB in %.1f s\n", kProducts, shop.sales,
                QFileInfo(shop.file).size() / 1e6, seconds);
}

std::unique_ptr<LargeShop> builtShop;
std::unique_ptr<LargeShop> emptyShop;
std::shared_ptr<AppDatabase> openedDatabase;
StartMedians largeStart;
StartMedians emptyStart;
double idleGapMs = 0, idleDelayMs = 0, backupGapMs = 0, backupDelayMs = 0, pageDrawGapMs = 0;

LargeShop &shop()
{
    if (!builtShop) {
        builtShop = std::make_unique<LargeShop>();
        builtShop->dataFolder = builtShop->dir.path();
        const QString folder = builtShop->dataFolder + QStringLiteral("/Korvane/Data");
        QDir().mkpath(folder);
        builtShop->file = folder + QStringLiteral("/stock_manager.sqlite");
        builtShop->sales = salesWanted();
        build(*builtShop);
    }
    return *builtShop;
}

// Each iteration timed by what it returns, in seconds.
void timed(benchmark::State &state, const std::function<double()> &once)
{
    for (auto _ : state)
        state.SetIterationTime(once());
    state.counters["file_mb"] = benchmark::Counter(QFileInfo(shop().file).size() / 1e6);
}

double secondsOf(const std::function<void()> &work)
{
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// What start-up waits for on this file before the sign-in: the schema and
// the tables the sign-in reads.
void BM_StartCheckBeforeSignIn(benchmark::State &state)
{
    timed(state, [] {
        auto db = AppDatabase::openFile(shop().file);
        return secondsOf([&] {
            if (!db->validateForStart())
                throw std::runtime_error("the bench file was checked whole at the start");
        });
    });
}
BENCHMARK(BM_StartCheckBeforeSignIn)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The whole file's check, run after the window is up (the shop's changes
// wait for it).
void BM_StartupCheckAlone(benchmark::State &state)
{
    timed(state, [] {
        Connection file = Connection::openFile(shop().file, Connection::Mode::ReadOnly);
        return secondsOf([&] {
            const auto rows = file.query(QStringLiteral("PRAGMA quick_check"));
            if (rows.size() != 1 || rows.at(0).at(0).toText() != QLatin1String("ok"))
                throw std::runtime_error("the bench file failed its check");
        });
    });
}
BENCHMARK(BM_StartupCheckAlone)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The baseline of the start: the same users, nothing sold.
void BM_StartOfAnEmptyShop(benchmark::State &state)
{
    if (!haveDisplay(state))
        return;
    if (!emptyShop) {
        emptyShop = std::make_unique<LargeShop>();
        emptyShop->dataFolder = emptyShop->dir.path();
        const QString folder = emptyShop->dataFolder + QStringLiteral("/Korvane/Data");
        QDir().mkpath(folder);
        emptyShop->file = folder + QStringLiteral("/stock_manager.sqlite");
        auto db = AppDatabase::openFile(emptyShop->file);
        writeShopBasics(db->handle());
        writeSecondUser(db->handle());
    }
    const QString folder = emptyShop->dataFolder;
    emptyStart = measureStarts(state, [&] { return startProgramOnce(folder, programPath(), true); });
}
BENCHMARK(BM_StartOfAnEmptyShop)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartToFirstFrame(benchmark::State &state)
{
    if (!haveDisplay(state))
        return;
    const QString folder = shop().dataFolder;
    largeStart = measureStarts(state, [&] { return startProgramOnce(folder, programPath(), true); });
}
BENCHMARK(BM_StartToFirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

QString backupTarget()
{
    return shop().dir.filePath(QStringLiteral("Documents/korvane_backups/bench.sqlite"));
}

void removeBackup()
{
    QFile::remove(backupTarget());
    QFile::remove(backupTarget() + QStringLiteral(".json"));
}

AppDatabase &programDatabase()
{
    if (!openedDatabase)
        openedDatabase = AppDatabase::openFile(shop().file);
    return *openedDatabase;
}

// Times copy, which writes backupTarget(), from a clean start each time;
// nothing is left after. s_per_gb: the mean time over the file's size.
void timedCopy(benchmark::State &state, const std::function<void()> &copy)
{
    double total = 0;
    int runs = 0;
    timed(state, [&] {
        removeBackup();
        QDir().mkpath(QFileInfo(backupTarget()).absolutePath());
        const double seconds = secondsOf(copy);
        total += seconds;
        ++runs;
        return seconds;
    });
    removeBackup();
    if (runs > 0)
        state.counters["s_per_gb"] = benchmark::Counter(total / runs / (QFileInfo(shop().file).size() / 1e9));
}

// The backup page's copy: page by page from a read of its own, synced to
// disk, its checksum and its description, then given its name.
void BM_Backup(benchmark::State &state)
{
    timedCopy(state, [] {
        if (BackupService(programDatabase()).create(backupTarget()).isFailure())
            throw std::runtime_error("the backup failed");
    });
}
BENCHMARK(BM_Backup)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The automatic backup: the same, checked whole before it takes its name.
void BM_BackupVerified(benchmark::State &state)
{
    timedCopy(state, [] {
        BackupService service(programDatabase());
        service.setCheckBeforeNaming(true);
        if (service.create(backupTarget()).isFailure())
            throw std::runtime_error("the backup failed");
    });
}
BENCHMARK(BM_BackupVerified)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floors: the file copied as bytes, and a bare "VACUUM INTO".
void BM_PlainFileCopy(benchmark::State &state)
{
    timedCopy(state, [] {
        if (!QFile::copy(shop().file, backupTarget()))
            throw std::runtime_error("the copy failed");
    });
}
BENCHMARK(BM_PlainFileCopy)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BareVacuumInto(benchmark::State &state)
{
    timedCopy(state, [] {
        Connection::openFile(shop().file, Connection::Mode::ReadOnly).execute(QStringLiteral("VACUUM INTO ?"), {backupTarget()});
    });
}
BENCHMARK(BM_BareVacuumInto)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The largest of the indexes a file of an older version lacks, built as the
// first open after an upgrade builds it, and a job of the shop posted while
// it is built: the job's wait (counter job_wait_ms) beside the index's whole
// time (index_ms), which the job used to wait.
void BM_JobWhileIndexesAreBuilt(benchmark::State &state)
{
    const QString statement = QStringLiteral(
        "CREATE INDEX IF NOT EXISTS idx_sales_created ON sales(created_at, status, reversal_of_id, deleted_at, "
        "total_minor, cost_minor, paid_minor)");
    double indexMs = 0, waitMs = 0;
    for (auto _ : state) {
        auto db = AppDatabase::openFile(shop().file);
        db->execute(QStringLiteral("DROP INDEX IF EXISTS idx_sales_created"));
        // Whole, as it was built before.
        indexMs = secondsOf([&] { db->runUpkeep(statement); }) * 1000;
        db->execute(QStringLiteral("DROP INDEX IF EXISTS idx_sales_created"));
        std::atomic<bool> started{false};
        QFuture<bool> building = db->run([&](AppDatabase &d) {
            started = true;
            return d.runUpkeepUnlessWanted(statement);
        });
        while (!started)
            QThread::msleep(1);
        QThread::msleep(200);
        const auto posted = std::chrono::steady_clock::now();
        QFuture<double> job = db->run([posted](AppDatabase &d) {
            d.selectFirst(QStringLiteral("SELECT id FROM users LIMIT 1"));
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - posted).count();
        });
        waitMs = job.result() * 1000;
        state.SetIterationTime(waitMs / 1000);
        if (building.result())
            throw std::runtime_error("the index did not give way");
        db->runUpkeep(statement);
    }
    state.counters["job_wait_ms"] = benchmark::Counter(waitMs);
    state.counters["index_ms"] = benchmark::Counter(indexMs);
}
BENCHMARK(BM_JobWhileIndexesAreBuilt)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The save dialog answering at once with a place in the shop's folder.
class AnsweringPicker : public SaveLocationPicker {
public:
    QFuture<std::optional<QUrl>> pick(const QString &, const QString &) override
    {
        return QtFuture::makeReadyFuture(std::optional<QUrl>(QUrl::fromLocalFile(backupTarget())));
    }
};

// The longest gap between two frames of a window kept drawing, and the
// longest delay of a timer of the window's thread, while it watches.
class Stalls {
public:
    explicit Stalls(QQuickWindow *window) : window_(window)
    {
        QObject::connect(window, &QQuickWindow::frameSwapped, &context_, [this] {
            maxFrameGapMs_ = std::max(maxFrameGapMs_, frames_.nsecsElapsed() / 1e6);
            ++framesSwapped_;
            frames_.start();
            window_->update();
        }, Qt::QueuedConnection);
        QObject::connect(&timer_, &QTimer::timeout, &context_, [this] {
            maxTimerDelayMs_ = std::max(maxTimerDelayMs_, ticks_.nsecsElapsed() / 1e6 - kTickMs);
            ticks_.start();
        });
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kTickMs);
    }
    void start()
    {
        maxFrameGapMs_ = maxTimerDelayMs_ = 0;
        // From the start: the first frame after the click counts too.
        frames_.start();
        ticks_.start();
        timer_.start();
        window_->update();
    }
    void stop() { timer_.stop(); }
    double maxFrameGapMs() const { return maxFrameGapMs_; }
    double maxTimerDelayMs() const { return maxTimerDelayMs_; }
    int framesSwapped() const { return framesSwapped_; }

private:
    static constexpr int kTickMs = 5;
    QQuickWindow *window_;
    QObject context_;
    QTimer timer_;
    QElapsedTimer frames_;
    QElapsedTimer ticks_;
    double maxFrameGapMs_ = 0;
    double maxTimerDelayMs_ = 0;
    int framesSwapped_ = 0;
};

// Runs the window's event loop until done() or timeoutMs; false on the
// timeout. Unlike QTest::qWaitFor it never sleeps the window's thread, which
// would show as the window's own stall.
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    if (!done())
        loop.exec();
    return done();
}

void BM_WindowDuringBackup(benchmark::State &state)
{
    if (!haveDisplay(state))
        return;
    auto db = AppDatabase::openFile(shop().file);
    // Its user signed in with the right to make backups.
    db->execute(QStringLiteral("INSERT OR IGNORE INTO permissions (code, description) VALUES (?, ?)"),
                {QStringLiteral("backup.manage"), QStringLiteral("backup.manage")});
    db->execute(QStringLiteral("INSERT OR IGNORE INTO role_permissions (role_id, permission_code) VALUES (?, ?)"),
                {QStringLiteral("role-1"), QStringLiteral("backup.manage")});
    db->execute(QStringLiteral("INSERT OR REPLACE INTO app_settings (key, value_json, updated_at) VALUES (?, ?, 0)"),
                {QStringLiteral("session.current_user"), QStringLiteral("{\"userId\":\"user-1\"}")});
    double idleGap = 0, idleDelay = 0, backupGap = 0, backupDelay = 0;
    {
        test::AppHarness app(db);
        app.container().setSaveLocationPicker(std::make_shared<AnsweringPicker>());
        app.go(QStringLiteral("/settings/backup"));
        if (!app.waitForPage(QStringLiteral("BackupPage"))) {
            state.SkipWithError("the backup page did not open");
            return;
        }
        auto *page = app.currentPage()->findChild<BackupPageModel *>(QStringLiteral("backupPageModel"));
        page->setDocumentsDirectory(shop().dir.filePath(QStringLiteral("Documents")));
        Stalls stalls(app.window());
        // The page's first drawing (its glyphs and textures, the software
        // renderer's first shaders) comes once as it opens, before anyone can
        // press its button: measured on its own, not as a stall of the backup.
        // Drawn: a few frames after its history has come.
        stalls.start();
        int answeredAt = -1;
        if (!runUntil([&] {
                if (answeredAt < 0 && !page->history()->loading())
                    answeredAt = stalls.framesSwapped();
                return answeredAt >= 0 && stalls.framesSwapped() >= answeredAt + 3;
            }, 60000)) {
            state.SkipWithError("the backup page was not drawn");
            return;
        }
        stalls.stop();
        pageDrawGapMs = stalls.maxFrameGapMs();
        for (auto _ : state) {
            removeBackup();
            QDir().mkpath(QFileInfo(backupTarget()).absolutePath());
            QElapsedTimer clock;
            clock.start();
            stalls.start();
            page->create();
            if (!runUntil([&] { return !page->busy(); }, 120000)) {
                state.SkipWithError("the backup did not end");
                return;
            }
            stalls.stop();
            const qint64 spent = clock.elapsed();
            state.SetIterationTime(spent / 1000.0);
            if (!QFileInfo::exists(backupTarget())) {
                state.SkipWithError("the backup was not saved");
                return;
            }
            backupGap = std::max(backupGap, stalls.maxFrameGapMs());
            backupDelay = std::max(backupDelay, stalls.maxTimerDelayMs());
            // As long with nothing running.
            stalls.start();
            runUntil([] { return false; }, int(spent));
            stalls.stop();
            idleGap = std::max(idleGap, stalls.maxFrameGapMs());
            idleDelay = std::max(idleDelay, stalls.maxTimerDelayMs());
        }
    }
    removeBackup();
    idleGapMs = idleGap;
    idleDelayMs = idleDelay;
    backupGapMs = backupGap;
    backupDelayMs = backupDelay;
    state.counters["backup_max_frame_gap_ms"] = benchmark::Counter(backupGap);
    state.counters["backup_max_timer_delay_ms"] = benchmark::Counter(backupDelay);
    state.counters["idle_max_frame_gap_ms"] = benchmark::Counter(idleGap);
    state.counters["idle_max_timer_delay_ms"] = benchmark::Counter(idleDelay);
    state.counters["page_first_draw_gap_ms"] = benchmark::Counter(pageDrawGapMs);
}
BENCHMARK(BM_WindowDuringBackup)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The window's bench needs an application; without a display the others
    // still run.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (largeStart.signInMs > 0 && emptyStart.signInMs > 0)
        std::printf("Sign-in card (median): large shop %.0f ms, empty shop %.0f ms, ratio %.2fx (goal 1.2x)\n",
                    largeStart.signInMs, emptyStart.signInMs, largeStart.signInMs / emptyStart.signInMs);
    if (backupGapMs > 0)
        std::printf("Window during a backup: longest frame gap %.1f ms (idle %.1f ms, goal < 50 ms), "
                    "longest timer delay %.1f ms (idle %.1f ms)\n",
                    backupGapMs, idleGapMs, backupDelayMs, idleDelayMs);
    if (pageDrawGapMs > 0)
        std::printf("Backup page's first drawing, before the tap: longest frame gap %.1f ms\n", pageDrawGapMs);
    // The file and its folder go.
    openedDatabase.reset();
    builtShop.reset();
    emptyShop.reset();
    return 0;
}
