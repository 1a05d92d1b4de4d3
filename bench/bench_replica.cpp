// The Drive replica on a shop of 100k products, 250k sales with 1M sale items
// and 250k payments, with a vault kept in a folder. Each step runs in a child
// process of its own, so the peak memory printed (ru_maxrss) is that step's:
//   InitialPublish   the first synchronisation of the whole shop (capture,
//                    upload, snapshot);
//   FirstAfterOpen   the first pass after the program opened the file, with
//                    10 local edits: every table is read;
//   TenChanged       a later pass after 10 local edits;
//   TenReceived      a later pass that receives 10 rows edited on another
//                    computer;
//   AfterReceived    the pass after that one, with nothing new: it reads
//                    again the tables the received rows were written to;
//   Quiet            a later pass with nothing new.
// The program keeps the file open between passes, so all but InitialPublish
// and FirstAfterOpen run after an untimed first pass on the same connection.
// Goals: a pass under 2 s and 300 MB (TenReceived under 0.5 s), the initial
// publish under 20 s and 300 MB. Each step also prints the processor time it
// took (all threads), which a busy machine stretches less than the wall time,
// and the initial publish its split into capture, upload and snapshot.

#include "core/database/app_database.h"
#include "support/raw_sqlite.h"
#include "core/network/async.h"
#include "core/sync/drive_vault_store.h"
#include "core/sync/replica/drive_replica_sync.h"
#include "core/sync/replica/replica_capture.h"
#include "core/sync/replica/replica_compare.h"
#include "core/sync/vault_cipher.h"
#include "core/utils/uuid.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QEventLoop>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>

using namespace korvane;

namespace {

// Builds a large shop in a SQLite file, synchronises it through a vault folder and reports the
// time, memory and processor use of each kind of pass. The parent process opens no database: each
// benchmark hands its work to inChild, which forks, runs it, and sends a ChildReport back through
// a pipe for publish to print. The processes share only the files under workDir, namely the
// database, the key and the vault. The first benchmark creates those files and the later ones
// carry on from the state it leaves, so the order of registration matters.
constexpr int kProducts = 100000;
constexpr int kSales = 250000;
constexpr int kItemsPerSale = 4;

const QString kCompany = QStringLiteral("0190c0de-0000-7000-8000-00000000c0de");
const QString kDevice = QStringLiteral("device-a");
const QString kWarehouse = QStringLiteral("wh-main");
const QString kUser = QStringLiteral("user-1");
// The two ids must differ in their last character, because synchronize names each computer's
// documents folder after it: documents-a and documents-b.
const QString kSourceA = QStringLiteral("7d7c2f1e-0000-4000-8000-00000000000a");
const QString kSourceB = QStringLiteral("7d7c2f1e-0000-4000-8000-00000000000b");

QString workDir()
{
    return QDir::tempPath() + QStringLiteral("/korvane-bench-replica");
}
QString vaultDir() { return workDir() + QStringLiteral("/vault"); }
QString dbA() { return workDir() + QStringLiteral("/a.sqlite"); }
QString dbB() { return workDir() + QStringLiteral("/b.sqlite"); }
// Written once by buildShop and read back by each pass, so that passes in separate processes, and
// both computers, work with the same key.
QString keyFile() { return workDir() + QStringLiteral("/key.txt"); }
// The shop as built, kept with KORVANE_BENCH_KEEP so a later run starts from
// a copy instead of building it again.
QString pristineDb() { return workDir() + QStringLiteral("/shop.sqlite"); }

// The vault as files in a folder; a file's time is its position in a counter
// kept beside them, so creation order survives across processes.
class FolderVaultStore : public DriveVaultStore {
public:
    explicit FolderVaultStore(QString dir) : dir_(std::move(dir)) { QDir().mkpath(dir_); }

    // Returns the matching files newest first. The time is the number in the file's .order
    // companion taken as seconds, so the third file created gets second 3 and sorts before the
    // second. The companions themselves are left out of the list.
    QFuture<QList<VaultFile>> list(const QString &prefix) override
    {
        QList<VaultFile> files;
        QDirIterator it(dir_, {prefix + QLatin1Char('*')}, QDir::Files);
        while (it.hasNext()) {
            it.next();
            const QString name = it.fileName();
            if (name.endsWith(QLatin1String(".order")))
                continue;
            files << VaultFile{name, name, Timestamp::fromSeconds(order(name))};
        }
        std::sort(files.begin(), files.end(),
                  [](const VaultFile &a, const VaultFile &b) { return a.createdTime > b.createdTime; });
        return async::ready(files);
    }
    QFuture<QByteArray> read(const QString &fileId) override
    {
        QFile f(dir_ + QLatin1Char('/') + fileId);
        if (!f.open(QIODevice::ReadOnly))
            return async::failed<QByteArray>(std::make_exception_ptr(std::runtime_error("no such file")));
        return async::ready(f.readAll());
    }
    // The name serves as the file id as well, which is why read and remove take it directly.
    // Creating a name that exists changes nothing: the first content and its place in the order
    // stay, and the caller gets the same id back.
    QFuture<QString> create(const QString &name, const QByteArray &bytes) override
    {
        const QString path = dir_ + QLatin1Char('/') + name;
        if (!QFileInfo::exists(path)) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
            QFile o(path + QStringLiteral(".order"));
            o.open(QIODevice::WriteOnly);
            o.write(QByteArray::number(nextOrder()));
        }
        return async::ready(name);
    }
    // The sealed file is copied as it lies, never read into memory.
    QFuture<QString> createFromFile(const QString &name, const QString &source) override
    {
        const QString path = dir_ + QLatin1Char('/') + name;
        if (!QFileInfo::exists(path)) {
            // A failed copy is reported through the future, as read does for a file it can't open,
            // and no order number is used up.
            if (!QFile::copy(source, path))
                return async::failed<QString>(std::make_exception_ptr(std::runtime_error("copy failed")));
            QFile o(path + QStringLiteral(".order"));
            o.open(QIODevice::WriteOnly);
            o.write(QByteArray::number(nextOrder()));
        }
        return async::ready(name);
    }
    // The companion goes with its file, so a later file of the same name gets a new number. The
    // counter is not turned back, so a removed file's number is not given out again.
    QFuture<void> remove(const QString &fileId) override
    {
        QFile::remove(dir_ + QLatin1Char('/') + fileId);
        QFile::remove(dir_ + QLatin1Char('/') + fileId + QStringLiteral(".order"));
        return async::ready();
    }

private:
    // A file without a companion counts as 0. Numbers given out start at 1, so such a file sorts
    // as the oldest.
    qint64 order(const QString &name) const
    {
        QFile o(dir_ + QLatin1Char('/') + name + QStringLiteral(".order"));
        return o.open(QIODevice::ReadOnly) ? o.readAll().toLongLong() : 0;
    }
    // Reads the last number, adds one and writes it back; with no counter file yet, the first
    // result is 1. Nothing locks the file, so two processes must not create files at the same
    // moment. The benchmarks keep to this by taking turns: sendTen blocks this computer until the
    // other one has finished its pass.
    qint64 nextOrder() const
    {
        QFile c(dir_ + QStringLiteral("/counter"));
        qint64 n = c.open(QIODevice::ReadOnly) ? c.readAll().toLongLong() : 0;
        c.close();
        c.open(QIODevice::WriteOnly | QIODevice::Truncate);
        c.write(QByteArray::number(++n));
        return n;
    }
    QString dir_;
};

using bench::Raw;

// Starts from an empty work folder, which also drops any earlier vault and documents. The database
// object is local, so it is released on return, before freshShop copies the file.
void buildShop()
{
    QDir(workDir()).removeRecursively();
    QDir().mkpath(workDir());
    auto db = AppDatabase::openFile(dbA());
    UuidGenerator &uuids = UuidGenerator::instance();
    const qint64 t0 = 1704067200; // 2024-01-01
    // One transaction holds all of the roughly 1.6 million inserts. Without it, SQLite would
    // commit each statement on its own, and building the shop would take far longer.
    db->transaction([&] {
        sqlite3 *h = db->handle();
        db->execute(QStringLiteral("INSERT INTO companies (id, created_at, updated_at, version, device_id, trade_name) "
                                   "VALUES (?, ?, ?, 1, ?, 'Loja Grande')"),
                    {kCompany, t0, t0, kDevice});
        db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, version, device_id, company_id, "
                                   "name, code) VALUES (?, ?, ?, 1, ?, ?, 'Armazém', 'A01')"),
                    {kWarehouse, t0, t0, kDevice, kCompany});
        db->execute(QStringLiteral("INSERT INTO roles (id, created_at, updated_at, version, device_id, company_id, name) "
                                   "VALUES ('role-1', ?, ?, 1, ?, ?, 'Administrador')"),
                    {t0, t0, kDevice, kCompany});
        db->execute(QStringLiteral("INSERT INTO users (id, created_at, updated_at, version, device_id, company_id, "
                                   "role_id, name, username) VALUES (?, ?, ?, 1, ?, ?, 'role-1', 'Ana', 'ana')"),
                    {kUser, t0, t0, kDevice, kCompany});
        Raw product(h, "INSERT INTO products (id, created_at, updated_at, version, device_id, company_id, sku, name, "
                       "cost_minor, sale_minor, wholesale_minor) VALUES (?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?)");
        // Keeps the generated ids by product number, so that the sale lines below can refer to
        // real products without a query.
        std::vector<QString> products;
        products.reserve(kProducts);
        for (int i = 0; i < kProducts; ++i) {
            const QString id = uuids.v7();
            products.push_back(id);
            // Prices repeat every 1000 products: product 1234 costs 1034, sells at 1234 and has a
            // wholesale price of 1134.
            product.text(1, id).integer(2, t0 + i).integer(3, t0 + i).text(4, kDevice).text(5, kCompany)
                .text(6, QStringLiteral("SKU-%1").arg(i)).text(7, QStringLiteral("Produto de teste número %1").arg(i))
                .integer(8, 800 + i % 1000).integer(9, 1000 + i % 1000).integer(10, 900 + i % 1000).step();
        }
        Raw sale(h, "INSERT INTO sales (id, created_at, updated_at, version, device_id, company_id, warehouse_id, "
                    "document_number, status, subtotal_minor, total_minor, cost_minor, paid_minor, created_by) "
                    "VALUES (?, ?, ?, 1, ?, ?, ?, ?, 'paid', ?, ?, ?, ?, ?)");
        Raw item(h, "INSERT INTO sale_items (id, sale_id, product_id, description, quantity_milli, unit_price_minor, "
                    "unit_cost_minor, total_minor, delivered_quantity_milli) VALUES (?, ?, ?, ?, 1000, ?, ?, ?, 1000)");
        Raw payment(h, "INSERT INTO payments (id, created_at, updated_at, version, device_id, company_id, sale_id, "
                       "method, amount_minor) VALUES (?, ?, ?, 1, ?, ?, ?, 'cash', ?)");
        for (int s = 0; s < kSales; ++s) {
            const QString id = uuids.v7();
            // Sales start a day after t0 and come two minutes apart, so the 250,000 of them span
            // about 347 days and stay within 2024.
            const qint64 at = t0 + 86400 + qint64(s) * 120;
            // The totals are fixed to agree with the four lines below: 4 x 1000 sold and 4 x 800
            // cost. The line prices do not follow the product's own price, so a change to
            // kItemsPerSale needs new totals here and in the payment.
            sale.text(1, id).integer(2, at).integer(3, at).text(4, kDevice).text(5, kCompany).text(6, kWarehouse)
                .text(7, QStringLiteral("VEN-2024-%1-DEVA").arg(s + 1, 6, 10, QLatin1Char('0')))
                .integer(8, 4000).integer(9, 4000).integer(10, 3200).integer(11, 4000).text(12, kUser).step();
            for (int k = 0; k < kItemsPerSale; ++k) {
                // Walks through the products in order and wraps round: sale 0 takes products 0 to
                // 3, and sale 25,000 starts at product 0 again. Over a million lines each product
                // is sold ten times.
                const int p = (s * kItemsPerSale + k) % kProducts;
                item.text(1, uuids.v7()).text(2, id).text(3, products[size_t(p)])
                    .text(4, QStringLiteral("Produto de teste número %1").arg(p)).integer(5, 1000).integer(6, 800)
                    .integer(7, 1000).step();
            }
            payment.text(1, uuids.v7()).integer(2, at).integer(3, at).text(4, kDevice).text(5, kCompany).text(6, id)
                .integer(7, 4000).step();
        }
    });
    QFile key(keyFile());
    key.open(QIODevice::WriteOnly);
    key.write(VaultCipher::newRecoveryKey().toLatin1());
}

QString recoveryKey()
{
    QFile key(keyFile());
    key.open(QIODevice::ReadOnly);
    return QString::fromLatin1(key.readAll());
}

// Runs one whole pass and blocks until it ends. The replica and its store are made anew for each
// call, so nothing held in them carries over to the next pass; the caller keeps db open for that.
ReplicaSyncResult synchronize(AppDatabase &db, const QString &source)
{
    DriveReplicaSync replica(db, std::make_shared<FolderVaultStore>(vaultDir()), kCompany, source, recoveryKey(),
                             workDir() + QStringLiteral("/documents-") + source.right(1));
    QFuture<ReplicaSyncResult> f = replica.synchronize();
    QFutureWatcher<ReplicaSyncResult> watcher;
    QEventLoop loop;
    // Connected before setFuture, so that the finished signal can't be missed.
    QObject::connect(&watcher, &QFutureWatcher<ReplicaSyncResult>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(f);
    // A future that is already done needs no waiting. One that finishes just after this check
    // still ends the loop, since the watcher delivers its signal through this thread's events.
    if (!f.isFinished())
        loop.exec();
    return f.result(); // rethrows a failure
}

// Changes the five oldest products and the five newest sale lines by rowid, so two tables are
// touched at opposite ends. Each call really alters the values, by raising a price and lengthening
// a description, so repeated calls on the same rows still leave ten rows different from before.
void editTen(AppDatabase &db, const char *tag)
{
    const auto ids = db.select(QStringLiteral("SELECT id FROM products ORDER BY rowid LIMIT 5"));
    for (const ResultRow &r : ids)
        db.execute(QStringLiteral("UPDATE products SET sale_minor = sale_minor + 1, updated_at = updated_at + 1, "
                                  "version = version + 1 WHERE id = ?"),
                   {r.at(0)});
    const auto items = db.select(QStringLiteral("SELECT id FROM sale_items ORDER BY rowid DESC LIMIT 5"));
    for (const ResultRow &r : items)
        db.execute(QStringLiteral("UPDATE sale_items SET description = description || ? WHERE id = ?"),
                   {QString::fromLatin1(tag), r.at(0)});
}

// Crosses the pipe as raw bytes, so it must stay free of pointers and of types that own memory;
// that is why the error is a fixed array. An empty error means success, and -1 marks a figure that
// was not taken.
struct ChildReport {
    double seconds = 0;
    long maxRssKb = 0;
    int uploaded = 0;
    int received = 0;
    int followed = -1; // tables the timed pass compared through their written rows
    int readInFull = -1; // tables it read row by row
    double cpuSeconds = 0; // user and system of the timed part, every thread
    double captureMs = -1, uploadMs = -1, snapshotMs = -1; // the pass's own laps
    char error[256] = {};
};

double cpuSecondsSoFar()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs work in a child process; timed is the part that counts.
ChildReport inChild(const std::function<void(const std::function<void()> &start, ChildReport &)> &work)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        ChildReport report;
        try {
            std::chrono::steady_clock::time_point begin;
            work(
                [&] {
                    begin = std::chrono::steady_clock::now();
                    // Stores the start as a negative so that adding the end gives the difference:
                    // 3.0 s used at the start and 7.5 s at the end leave 4.5 s.
                    report.cpuSeconds = -cpuSecondsSoFar();
                },
                report);
            report.cpuSeconds += cpuSecondsSoFar();
            report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        } catch (const std::exception &e) {
            // An exception must not leave the child, which would otherwise go on as a second copy
            // of the benchmark program. Its text is cut to fit the array and travels back in the
            // report.
            std::snprintf(report.error, sizeof(report.error), "%s", e.what());
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        report.maxRssKb = usage.ru_maxrss;
        if (write(fds[1], &report, sizeof(report)) != ssize_t(sizeof(report)))
            _exit(2);
        // Leaves without running exit handlers or flushing stdio, so output the parent had
        // buffered before the fork is not printed twice.
        _exit(0);
    }
    // The parent has to close its own write end first. Otherwise a child that died without
    // reporting would leave the read below waiting forever instead of seeing the end of the pipe.
    close(fds[1]);
    ChildReport report;
    if (read(fds[0], &report, sizeof(report)) != ssize_t(sizeof(report)))
        std::snprintf(report.error, sizeof(report.error), "child died");
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return report;
}

void publish(benchmark::State &state, const char *name, const ChildReport &r)
{
    if (r.error[0])
        state.SkipWithError(r.error);
    // The benchmarks use manual time, so the child's figure is what counts, not the parent's wait,
    // which includes the fork and the untimed setup.
    state.SetIterationTime(r.seconds);
    state.counters["peak_MB"] = double(r.maxRssKb) / 1024.0;
    state.counters["uploaded"] = r.uploaded;
    state.counters["received"] = r.received;
    state.counters["followed"] = r.followed;
    state.counters["read_in_full"] = r.readInFull;
    state.counters["cpu_s"] = r.cpuSeconds;
    std::printf("%-16s %8.2f s  peak %7.1f MB  uploaded %d  received %d  tables followed %d, read in full %d  "
                "cpu %.1f s\n",
                name, r.seconds, double(r.maxRssKb) / 1024.0, r.uploaded, r.received, r.followed, r.readInFull,
                r.cpuSeconds);
    // Only the initial publish installs noteLap, so for the other steps the laps stay at -1 and
    // this line is not printed. A 15 s publish shows as 0.75x the goal.
    if (r.captureMs >= 0)
        std::printf("%-16s capture %.2f s, upload %.2f s, snapshot %.2f s; %.2fx the 20 s goal\n", "", r.captureMs / 1000,
                    r.uploadMs / 1000, r.snapshotMs / 1000, r.seconds / 20.0);
}

// The pass that counts: timed from start, its figures into the report.
void timedSync(AppDatabase &db, const std::function<void()> &start, ChildReport &report)
{
    start();
    // The counter keeps running across passes in the process, so the difference leaves out an
    // untimed first pass: 40 before and 43 after means 3 tables.
    const quint64 fullBefore = replica::ReplicaCapture::tablesReadInFull();
    const ReplicaSyncResult r = synchronize(db, kSourceA);
    report.readInFull = int(replica::ReplicaCapture::tablesReadInFull() - fullBefore);
    report.followed = int(replica::CompareMemory::lastFollowed(db).size());
    report.uploaded = r.uploaded;
    report.received = r.received;
}

// A fresh shop with nothing synchronised: built, or copied from the kept one.
void freshShop()
{
    const bool keep = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_KEEP");
    // The key has to be there as well as the shop, since only buildShop writes it and this path
    // skips buildShop.
    if (keep && QFileInfo::exists(pristineDb()) && QFileInfo::exists(keyFile())) {
        // Clears the last run's vault, documents and databases. A vault left behind would mean
        // this is no longer a first publish, and QFile::copy refuses to replace an existing
        // a.sqlite.
        for (const QString &name : QDir(workDir()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (name == QFileInfo(pristineDb()).fileName() || name == QFileInfo(keyFile()).fileName())
                continue;
            const QString path = workDir() + QLatin1Char('/') + name;
            if (QFileInfo(path).isDir())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
        if (!QFile::copy(pristineDb(), dbA()))
            throw std::runtime_error("could not copy the kept shop");
        return;
    }
    buildShop();
    if (keep && !QFile::copy(dbA(), pristineDb()))
        throw std::runtime_error("could not keep the shop");
}

// The pass's laps, from its debug messages ("capture: 123 ms").
ChildReport *lapsInto = nullptr;
QtMessageHandler otherHandler = nullptr;
// Qt takes a plain function as message handler, so the report to fill is reached through a global.
// Messages of other categories go on to the handler that was installed before.
void noteLap(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (lapsInto && context.category && std::strcmp(context.category, "korvane.replica") == 0) {
        // For "capture: 123 ms" the colon is at 7, the text from 9 on is "123 ms", and its first
        // word gives 123.
        const qsizetype colon = message.indexOf(QLatin1String(": "));
        const double ms = message.mid(colon + 2).section(QLatin1Char(' '), 0, 0).toDouble();
        const QString step = message.left(colon);
        if (step == QLatin1String("capture"))
            lapsInto->captureMs = ms;
        else if (step == QLatin1String("upload"))
            lapsInto->uploadMs = ms;
        else if (step == QLatin1String("snapshot"))
            lapsInto->snapshotMs = ms;
        else
            std::fprintf(stderr, "  lap %s\n", qPrintable(message));
        return;
    }
    otherHandler(type, context, message);
}

void BM_InitialPublish(benchmark::State &state)
{
    for (auto _ : state) {
        publish(state, "InitialPublish", inChild([](const std::function<void()> &start, ChildReport &report) {
            // The shop is built in the child, before start, so neither the build's time nor its
            // memory reaches the parent that later children are forked from.
            freshShop();
            auto db = AppDatabase::openFile(dbA());
            // Set after the shop is ready and before the handler is installed, so the laps
            // recorded are those of the timed pass. The pointer stays valid because the report
            // outlives the work, and the child exits right after.
            lapsInto = &report;
            QLoggingCategory::setFilterRules(QStringLiteral("korvane.replica.debug=true"));
            otherHandler = qInstallMessageHandler(noteLap);
            timedSync(*db, start, report);
        }));
    }
}

void BM_FirstAfterOpen(benchmark::State &state)
{
    for (auto _ : state) {
        publish(state, "FirstAfterOpen", inChild([](const std::function<void()> &start, ChildReport &report) {
            auto db = AppDatabase::openFile(dbA());
            // No pass comes before the edits on this connection; that is what sets this step apart
            // from TenChanged.
            editTen(*db, "o");
            timedSync(*db, start, report);
        }));
    }
}

void BM_TenChanged(benchmark::State &state)
{
    for (auto _ : state) {
        publish(state, "TenChanged", inChild([](const std::function<void()> &start, ChildReport &report) {
            auto db = AppDatabase::openFile(dbA());
            // The untimed first pass takes the full read on itself, so the timed one meets a
            // connection that has already synchronised once.
            synchronize(*db, kSourceA);
            editTen(*db, "a");
            timedSync(*db, start, report);
        }));
    }
}

// Another computer with the same data, in a process of its own: once told
// to, it edits ten rows and sends them, while this one keeps its file open.
struct OtherComputer {
    int go[2] = {-1, -1};
    int done[2] = {-1, -1};
    pid_t pid = -1;

    OtherComputer()
    {
        QFile::remove(dbB());
        QFile::copy(dbA(), dbB());
        if (pipe(go) != 0 || pipe(done) != 0)
            throw std::runtime_error("pipe failed");
        pid = fork();
        if (pid == 0) {
            char c = 0;
            // Waits for the byte from sendTen before opening its database, so its edits come after
            // this computer's untimed pass.
            if (read(go[0], &c, 1) == 1) {
                try {
                    auto db = AppDatabase::openFile(dbB());
                    editTen(*db, "b");
                    synchronize(*db, kSourceB);
                } catch (const std::exception &e) {
                    std::fprintf(stderr, "other computer: %s\n", e.what());
                }
            }
            // Answers after a failure too, so that sendTen is not left waiting. The error itself
            // goes to stderr.
            if (write(done[1], "x", 1) != 1)
                _exit(2);
            _exit(0);
        }
    }
    // Called in this computer's process.
    void sendTen()
    {
        char c = 0;
        if (write(go[1], "x", 1) != 1 || read(done[0], &c, 1) != 1)
            throw std::runtime_error("the other computer did not answer");
    }
    ~OtherComputer()
    {
        for (int fd : {go[0], go[1], done[0], done[1]})
            close(fd);
        int status = 0;
        if (pid > 0)
            waitpid(pid, &status, 0);
    }
};

void BM_TenReceived(benchmark::State &state)
{
    for (auto _ : state) {
        // Made before inChild forks, so that the timed child inherits the pipe ends it needs for
        // sendTen.
        OtherComputer other;
        publish(state, "TenReceived", inChild([&](const std::function<void()> &start, ChildReport &report) {
            auto db = AppDatabase::openFile(dbA());
            synchronize(*db, kSourceA);
            other.sendTen();
            timedSync(*db, start, report);
        }));
    }
}

void BM_AfterReceived(benchmark::State &state)
{
    for (auto _ : state) {
        OtherComputer other;
        publish(state, "AfterReceived", inChild([&](const std::function<void()> &start, ChildReport &report) {
            auto db = AppDatabase::openFile(dbA());
            synchronize(*db, kSourceA);
            other.sendTen();
            // Takes in the ten rows untimed, leaving the timed pass to show what follows from
            // having received them.
            synchronize(*db, kSourceA);
            timedSync(*db, start, report);
        }));
    }
}

void BM_Quiet(benchmark::State &state)
{
    for (auto _ : state) {
        publish(state, "Quiet", inChild([](const std::function<void()> &start, ChildReport &report) {
            auto db = AppDatabase::openFile(dbA());
            synchronize(*db, kSourceA);
            timedSync(*db, start, report);
        }));
    }
}

} // namespace

// One iteration each, because a pass changes the database and the vault and would not meet the
// same state twice. Benchmarks run in the order registered, and this one must come first to create
// the files.
BENCHMARK(BM_InitialPublish)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FirstAfterOpen)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_TenChanged)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_TenReceived)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_AfterReceived)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Quiet)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    // synchronize runs an event loop, which needs an application object; the forked children
    // inherit this one.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // With the variable set, the folder stays, and the next run's freshShop can copy the kept shop
    // instead of building it.
    if (qEnvironmentVariableIsEmpty("KORVANE_BENCH_KEEP"))
        QDir(workDir()).removeRecursively();
    return 0;
}
