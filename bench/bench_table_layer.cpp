// The table layer against hand-written SQLite calls on the same rows, and the
// cost of opening: a new file, and an old (version 1) file of a busy shop.
//
// Prints, after the usual table, the ratios table layer / raw for insert and
// read, and the best opening times.

#include "core/database/app_database.h"
#include "core/database/migrations.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace korvane;

namespace {

// The closing summary in main spells out 100k and 1M as text, so it has to be edited along with
// these counts.
constexpr int kRows = 100'000;
constexpr int kProducts = 100'000;
constexpr int kMovements = 1'000'000;
// Base time in epoch seconds. Audit rows and movements count up from it one second at a time, so
// the last movement is at kT + 999999.
constexpr qint64 kT = 1'700'000'000;

// Created on first use and deleted with its contents when the program exits, since the static's
// destructor removes the folder.
QTemporaryDir &tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString newPath(const char *stem)
{
    static int n = 0;
    return tempDir().filePath(QStringLiteral("%1-%2.sqlite").arg(QLatin1String(stem)).arg(++n));
}

// Best seconds per benchmark name, for the closing summary.
std::map<std::string, double> &best()
{
    static std::map<std::string, double> m;
    return m;
}

// Hands the time to the library, which counts it only for benchmarks registered with
// UseManualTime, and keeps the smallest for main's summary. Main looks the entry up by name, so
// the name must match the text used there.
void record(benchmark::State &state, const char *name, double seconds)
{
    state.SetIterationTime(seconds);
    auto &b = best()[name];
    // A new map entry starts at 0, which stands for no time yet. Times of 0.9, 0.7 and 0.8 leave
    // 0.7.
    b = b == 0 ? seconds : std::min(b, seconds);
}

// The same kind and n give the same id each time. Kind 1 with n 65537 gives
// 01900001a0-0001-7000-8000-000000010001: the second group wraps at 65536, while the last holds n
// in full and keeps ids of one kind apart.
QString fakeUuid(int kind, int n)
{
    return QStringLiteral("0190%1a0-%2-7000-8000-%3")
        .arg(kind, 4, 16, QLatin1Char('0'))
        .arg(n % 65536, 4, 16, QLatin1Char('0'))
        .arg(n, 12, 16, QLatin1Char('0'));
}

// The rows are filled by position and eight fields share one type, so reordering the fields
// compiles but puts values in the wrong columns.
struct AuditRow {
    QString id, companyId, userId, action, entityType, entityId, afterJson, deviceId;
    Timestamp createdAt;
};

const std::vector<AuditRow> &auditRows()
{
    // Built once, and callers fetch it before starting their timers, so making the ids and JSON
    // texts isn't counted in either insert benchmark.
    static const std::vector<AuditRow> rows = [] {
        std::vector<AuditRow> out;
        out.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            const QString entity = fakeUuid(2, i);
            // The company c1 is the one newShop inserts, and i % 7 spreads the rows over seven
            // users. Row 501 describes product p1 with a quantity of 5010.
            out.push_back({fakeUuid(1, i), QStringLiteral("c1"), fakeUuid(3, i % 7), QStringLiteral("inventory.move"),
                           QStringLiteral("inventory_movement"), entity,
                           QStringLiteral(R"({"id":"%1","productId":"p%2","quantityMilli":%3,"type":"sale"})")
                               .arg(entity)
                               .arg(i % 500)
                               .arg(i * 10),
                           QStringLiteral("dev-1"), Timestamp::fromSeconds(kT + i)});
        }
        return out;
    }();
    return rows;
}

// What a hand-written reader fills: the same shape as the record, so the
// comparison measures the layer and not the allocator (100k rows of 256 bytes
// cross glibc's 32 MiB mmap ceiling while growing, 224-byte ones do not).
struct RawAuditRow {
    QString id, companyId;
    // The optional fields are the ones the raw reader tests for NULL before reading.
    std::optional<QString> userId;
    QString action, entityType, entityId;
    std::optional<QString> beforeJson, afterJson;
    QString deviceId;
    Timestamp createdAt;
};

// Each call makes a fresh file with the one company that the audit rows name. Callers do this
// before starting the timer, so creating the schema isn't part of the insert times.
std::shared_ptr<AppDatabase> newShop(const char *stem)
{
    auto db = AppDatabase::openFile(newPath(stem));
    db->insert(db->companies(),
               CompaniesCompanion::insert(QStringLiteral("c1"), Timestamp::fromSeconds(kT), Timestamp::fromSeconds(kT),
                                          QStringLiteral("dev-1"), QStringLiteral("Loja")));
    return db;
}

// A second connection set up as the database object sets up its own.
sqlite3 *openRaw(const QString &path)
{
    sqlite3 *raw = nullptr;
    // Opens without the create flag, so a wrong path fails here instead of leaving an empty
    // database behind.
    if (sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open");
    // SQLite keeps foreign key enforcement per connection, so it must be switched on here for raw
    // inserts to do the same checking.
    sqlite3_exec(raw, "PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 5000;", nullptr, nullptr, nullptr);
    return raw;
}

// Calls that succeed with another code pass it as want: a step that inserts a row ends with
// SQLITE_DONE, not SQLITE_OK.
void check(sqlite3 *db, int rc, int want = SQLITE_OK)
{
    if (rc != want)
        throw std::runtime_error(sqlite3_errmsg(db));
}

void bindText(sqlite3_stmt *s, int i, const QString &t)
{
    // SQLITE_STATIC tells SQLite not to copy the text, so the string must stay alive and unchanged
    // until the statement has been stepped. Never pass a temporary. The length is in bytes, two
    // per UTF-16 unit, so c1 is 4.
    sqlite3_bind_text16(s, i, t.utf16(), static_cast<int>(t.size() * 2), SQLITE_STATIC);
}

// A NULL column would come back as a null QString, so the caller tests nullable columns first to
// tell NULL from empty text.
QString columnText(sqlite3_stmt *s, int i)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i)), sqlite3_column_bytes(s, i));
}

// ---- insert ----

void BM_InsertAuditLogs_TableLayer(benchmark::State &state)
{
    const auto &rows = auditRows();
    for (auto _ : state) {
        // A new file per round means each one inserts into an empty table, and the same ids can be
        // used again.
        auto db = newShop("insert-layer");
        QElapsedTimer timer;
        timer.start();
        db->transaction([&] {
            for (const auto &r : rows) {
                // Building the companion is timed too, as part of what the layer costs per row.
                // beforeJson isn't set, and the raw insert leaves its column out as well.
                auto c = AuditLogsCompanion::insert(r.id, r.companyId, r.action, r.entityType, r.entityId, r.deviceId,
                                                    r.createdAt);
                c.userId = r.userId;
                c.afterJson = r.afterJson;
                db->insert(db->auditLogs(), c);
            }
        });
        // Read after transaction() has returned, so ending the transaction is included, as COMMIT
        // is in the raw version. The function's own name is the key main looks up.
        record(state, __func__, timer.nsecsElapsed() / 1e9);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_InsertAuditLogs_Raw(benchmark::State &state)
{
    const auto &rows = auditRows();
    for (auto _ : state) {
        QString path;
        {
            // The inner block drops this function's hold on the layer's database before the raw
            // connection opens the same file.
            auto db = newShop("insert-raw");
            path = db->path();
        }
        sqlite3 *raw = openRaw(path);
        QElapsedTimer timer;
        timer.start();
        sqlite3_stmt *s = nullptr;
        // IMMEDIATE takes the write lock at once instead of at the first insert.
        check(raw, sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
        // Prepared once inside the timed part, so its cost is spread over all the rows. The
        // persistent flag tells SQLite that the statement will be kept and reused many times.
        check(raw, sqlite3_prepare_v3(raw,
                                      "INSERT INTO audit_logs (id, company_id, user_id, action, entity_type, entity_id, "
                                      "after_json, device_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                      -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr));
        for (const auto &r : rows) {
            // Parameters count from 1. The strings belong to the static rows, so they outlive each
            // step, as bindText needs.
            bindText(s, 1, r.id);
            bindText(s, 2, r.companyId);
            bindText(s, 3, r.userId);
            bindText(s, 4, r.action);
            bindText(s, 5, r.entityType);
            bindText(s, 6, r.entityId);
            bindText(s, 7, r.afterJson);
            bindText(s, 8, r.deviceId);
            sqlite3_bind_int64(s, 9, r.createdAt.sqlSeconds());
            check(raw, sqlite3_step(s), SQLITE_DONE);
            // A statement must be reset before new values can be bound. The reset keeps the old
            // bindings, but the loop replaces all nine.
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        check(raw, sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr));
        // Recorded before closing, so the time to close the connection isn't counted.
        record(state, __func__, timer.nsecsElapsed() / 1e9);
        sqlite3_close_v2(raw);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// ---- read ----

// One file holding the rows, shared by both readers.
const QString &filledFile()
{
    // Filled on the first call only. Both read benchmarks call this before their timers start, so
    // they time reads of identical content whichever runs first.
    static const QString path = [] {
        auto db = newShop("read");
        const auto &rows = auditRows();
        db->transaction([&] {
            for (const auto &r : rows) {
                auto c = AuditLogsCompanion::insert(r.id, r.companyId, r.action, r.entityType, r.entityId, r.deviceId,
                                                    r.createdAt);
                c.userId = r.userId;
                c.afterJson = r.afterJson;
                db->insert(db->auditLogs(), c);
            }
        });
        return db->path();
    }();
    return path;
}

void BM_ReadAuditLogs_TableLayer(benchmark::State &state)
{
    // Opened once for all rounds, so only the select and the building of its records are timed.
    auto db = AppDatabase::openFile(filledFile());
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto rows = db->selectRows(db->auditLogs());
        benchmark::DoNotOptimize(rows.data());
        // Catches a read that came back short or empty, which would otherwise pass for a fast one.
        if (rows.size() != size_t(kRows))
            state.SkipWithError("row count");
        record(state, __func__, timer.nsecsElapsed() / 1e9);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ReadAuditLogs_Raw(benchmark::State &state)
{
    sqlite3 *raw = openRaw(filledFile());
    sqlite3_stmt *s = nullptr;
    // The reader below goes by column position, so SELECT * relies on the table's column order:
    // before_json is 6, after_json 7 and created_at 9. Preparing happens once, outside the timing.
    check(raw, sqlite3_prepare_v3(raw, "SELECT * FROM audit_logs", -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Declared inside the loop, so the rows are freed after the time is recorded, as in the
        // table layer's benchmark. No space is reserved, so growing the vector is timed.
        std::vector<RawAuditRow> rows;
        while (sqlite3_step(s) == SQLITE_ROW) {
            RawAuditRow r;
            r.id = columnText(s, 0);
            r.companyId = columnText(s, 1);
            if (sqlite3_column_type(s, 2) != SQLITE_NULL)
                r.userId = columnText(s, 2);
            r.action = columnText(s, 3);
            r.entityType = columnText(s, 4);
            r.entityId = columnText(s, 5);
            if (sqlite3_column_type(s, 6) != SQLITE_NULL)
                r.beforeJson = columnText(s, 6);
            if (sqlite3_column_type(s, 7) != SQLITE_NULL)
                r.afterJson = columnText(s, 7);
            r.deviceId = columnText(s, 8);
            r.createdAt = Timestamp::fromSeconds(sqlite3_column_int64(s, 9), false);
            rows.push_back(std::move(r));
        }
        // Rewinds the statement for the next round. A step that failed also ends the loop above,
        // and the row count below then reports it.
        sqlite3_reset(s);
        benchmark::DoNotOptimize(rows.data());
        if (rows.size() != size_t(kRows))
            state.SkipWithError("row count");
        record(state, __func__, timer.nsecsElapsed() / 1e9);
    }
    sqlite3_finalize(s);
    sqlite3_close_v2(raw);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// ---- opening ----

void BM_OpenNewFile(benchmark::State &state)
{
    for (auto _ : state) {
        const QString path = newPath("new");
        QElapsedTimer timer;
        timer.start();
        // The path is new, so this creates the file. The time is taken while the database is still
        // open, so closing isn't included, unlike in the upgrade benchmarks.
        auto db = AppDatabase::openFile(path);
        record(state, __func__, timer.nsecsElapsed() / 1e9);
    }
}

// The columns a version-1 file lacks.
const std::map<QString, QStringList> &versionOneMissing()
{
    // Keyed by table name. A table that isn't listed here is created with all its present columns.
    static const std::map<QString, QStringList> m{
        {"companies", {"phone", "email", "address", "logo_path", "receipt_footer"}},
        {"products",
         {"category_id", "brand_id", "unit_id", "wholesale_minor", "minimum_price_minor", "maximum_stock_milli",
          "location", "shelf", "image_path", "product_type", "track_lots", "track_serials", "weight_milli"}},
        {"inventory_movements", {"variant_id", "lot_id", "serial_number_id"}},
        {"product_barcodes", {"quantity_milli", "expires_at"}},
    };
    return m;
}

// Derives the old table from the present schema description by leaving out the columns listed
// above. Keys aren't filtered, so no primary or unique key may name a column that is left out.
QString versionOneCreate(const TableInfo &t)
{
    const QStringList missing = versionOneMissing().count(QLatin1String(t.sqlName))
                                    ? versionOneMissing().at(QLatin1String(t.sqlName))
                                    : QStringList();
    QStringList defs;
    for (const auto &c : t.columns)
        if (!missing.contains(QLatin1String(c.sqlName)))
            defs << QString::fromUtf8(c.definitionSql);
    // Key entries are indexes into the full column list, so they stay right even though some
    // columns were skipped above.
    QStringList key;
    for (int i : t.primaryKey)
        key << QLatin1Char('"') + QLatin1String(t.columns[static_cast<size_t>(i)].sqlName) + QLatin1Char('"');
    // The outer bracket stays open so unique keys can follow, giving for example CREATE TABLE "t"
    // (..., PRIMARY KEY ("id"), UNIQUE ("a", "b")). Passing the three texts in one arg call keeps
    // a percent sign in a definition from being taken as a placeholder.
    QString sql = QStringLiteral("CREATE TABLE \"%1\" (%2, PRIMARY KEY (%3)")
                      .arg(QLatin1String(t.sqlName), defs.join(QStringLiteral(", ")), key.join(QStringLiteral(", ")));
    for (auto u : t.uniqueKeys) {
        QStringList cols;
        for (int i : u)
            cols << QLatin1Char('"') + QLatin1String(t.columns[static_cast<size_t>(i)].sqlName) + QLatin1Char('"');
        sql += QStringLiteral(", UNIQUE (") + cols.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return sql + QStringLiteral(")");
}

// A version-1 shop: 100k products, 1M movements, and optionally one barcode
// per product (which the upgrade turns into lots).
QString versionOneFile(bool barcodes)
{
    const QString path = newPath(barcodes ? "v1-barcodes" : "v1");
    sqlite3 *db = nullptr;
    check(db, sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
    auto exec = [&](const QString &sql) { check(db, sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr)); };
    // Tables, rows and version number are all written in this one transaction, which avoids a
    // commit for each of the million-odd inserts.
    exec(QStringLiteral("BEGIN"));
    // Each name must be known to the schema, as the result of the lookup is dereferenced at once.
    for (const char *name : {"companies", "warehouses", "products", "product_barcodes", "inventory_movements",
                             "inventory_balances", "sync_operations", "applied_operations", "audit_logs"})
        exec(versionOneCreate(*schema::tableInfo(QString::fromLatin1(name))));
    // The indexes exist before the rows go in, so each insert below keeps them up to date.
    exec(QStringLiteral("CREATE INDEX idx_products_name ON products(company_id, name COLLATE NOCASE)"));
    exec(QStringLiteral("CREATE INDEX idx_movements_lookup ON inventory_movements(product_id, warehouse_id, created_at)"));
    exec(QStringLiteral("CREATE INDEX idx_sync_pending ON sync_operations(status, created_at)"));
    exec(QStringLiteral("CREATE INDEX idx_audit_entity ON audit_logs(entity_type, entity_id, created_at)"));
    exec(QStringLiteral("INSERT INTO companies (id, created_at, updated_at, device_id, trade_name) "
                        "VALUES ('c1', %1, %1, 'dev-1', 'Loja')").arg(kT));
    // The movements below refer to both warehouses by these ids.
    exec(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code) VALUES "
                        "('w1', %1, %1, 'dev-1', 'c1', 'Armazém', 'A1'), ('w2', %1, %1, 'dev-1', 'c1', 'Loja', 'L1')")
             .arg(kT));

    sqlite3_stmt *p = nullptr, *b = nullptr, *m = nullptr;
    check(db, sqlite3_prepare_v2(db, "INSERT INTO products (id, created_at, updated_at, device_id, company_id, sku, name, "
                                     "cost_minor, sale_minor) VALUES (?, ?, ?, 'dev-1', 'c1', ?, ?, ?, ?)",
                                 -1, &p, nullptr));
    check(db, sqlite3_prepare_v2(db, "INSERT INTO product_barcodes (id, created_at, updated_at, device_id, product_id, "
                                     "barcode) VALUES (?, ?, ?, 'dev-1', ?, ?)",
                                 -1, &b, nullptr));
    check(db, sqlite3_prepare_v2(db, "INSERT INTO inventory_movements (id, created_at, updated_at, device_id, company_id, "
                                     "product_id, warehouse_id, movement_type, quantity_milli, balance_before_milli, "
                                     "balance_after_milli) VALUES (?, ?, ?, 'dev-1', 'c1', ?, ?, 'sale', ?, ?, ?)",
                                 -1, &m, nullptr));
    // Kept for the whole build: movements refer back to these ids, and bindText needs the strings
    // alive while a statement runs.
    std::vector<QString> productIds;
    productIds.reserve(kProducts);
    for (int i = 0; i < kProducts; ++i) {
        productIds.push_back(fakeUuid(10, i));
        const QString sku = QStringLiteral("SKU-%1").arg(i);
        const QString name = QStringLiteral("Produto %1").arg(i);
        bindText(p, 1, productIds.back());
        sqlite3_bind_int64(p, 2, kT);
        sqlite3_bind_int64(p, 3, kT);
        bindText(p, 4, sku);
        bindText(p, 5, name);
        // Cost runs from 100 to 1099 and the sale price is 50 more. Product 1234 costs 334 and
        // sells for 384.
        sqlite3_bind_int64(p, 6, 100 + i % 1000);
        sqlite3_bind_int64(p, 7, 150 + i % 1000);
        check(db, sqlite3_step(p), SQLITE_DONE);
        sqlite3_reset(p);
        if (barcodes) {
            const QString id = fakeUuid(11, i);
            // Product 42 gets the code 5600000000042. It is a named variable, like id, because the
            // bound text isn't copied.
            const QString code = QStringLiteral("560%1").arg(i, 10, 10, QLatin1Char('0'));
            bindText(b, 1, id);
            sqlite3_bind_int64(b, 2, kT);
            sqlite3_bind_int64(b, 3, kT);
            bindText(b, 4, productIds.back());
            bindText(b, 5, code);
            check(db, sqlite3_step(b), SQLITE_DONE);
            sqlite3_reset(b);
        }
    }
    const QString w1 = QStringLiteral("w1"), w2 = QStringLiteral("w2");
    // Product i % kProducts gets ten movements, 100,000 seconds apart. As kProducts is even, a
    // product's movements all share one parity and so one warehouse: product 7 has movements 7,
    // 100007 and so on, all in w1.
    for (int i = 0; i < kMovements; ++i) {
        const QString id = fakeUuid(12, i);
        bindText(m, 1, id);
        sqlite3_bind_int64(m, 2, kT + i);
        sqlite3_bind_int64(m, 3, kT + i);
        bindText(m, 4, productIds[static_cast<size_t>(i % kProducts)]);
        bindText(m, 5, i % 2 ? w1 : w2);
        // The same figures go into each movement, 5000 less 1000 leaving 4000; the balance isn't
        // carried from one to the next.
        sqlite3_bind_int64(m, 6, -1000);
        sqlite3_bind_int64(m, 7, 5000);
        sqlite3_bind_int64(m, 8, 4000);
        check(db, sqlite3_step(m), SQLITE_DONE);
        sqlite3_reset(m);
    }
    sqlite3_finalize(p);
    sqlite3_finalize(b);
    sqlite3_finalize(m);
    // SQLite stores this number in the file header. Set within the transaction, it is committed
    // together with the tables it describes.
    exec(QStringLiteral("PRAGMA user_version = 1"));
    exec(QStringLiteral("COMMIT"));
    sqlite3_close_v2(db);
    return path;
}

void upgrade(benchmark::State &state, const char *name, bool barcodes)
{
    // Built once, before the loop, so making the large file isn't timed.
    const QString source = versionOneFile(barcodes);
    for (auto _ : state) {
        // Opening upgrades the file in place, so each round works on its own copy of the source.
        // QFile::copy refuses to overwrite, which the fresh path avoids.
        const QString path = newPath("upgrade");
        if (!QFile::copy(source, path)) {
            state.SkipWithError("copy failed");
            break;
        }
        QElapsedTimer timer;
        timer.start();
        {
            // The block closes this hold on the database before the time is taken, so the result
            // covers opening, upgrading, the version check and letting go.
            auto db = AppDatabase::openFile(path);
            if (Migrations::storedVersion(*db) != AppDatabase::schemaVersion)
                state.SkipWithError("not upgraded");
        }
        record(state, name, timer.nsecsElapsed() / 1e9);
        // Clears the copy and its side files after each round, so copies don't pile up in the
        // temporary folder. Removing a side file that isn't there just returns false.
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
    }
}

// The name is passed in because __func__ inside upgrade would be the same for both variants and
// merge their best times.
void BM_UpgradeVersionOne(benchmark::State &state) { upgrade(state, __func__, false); }
void BM_UpgradeVersionOneWithBarcodes(benchmark::State &state) { upgrade(state, __func__, true); }

} // namespace

// Manual time makes the library use what record() reports, which leaves out the setup done in each
// round.
BENCHMARK(BM_InsertAuditLogs_TableLayer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_InsertAuditLogs_Raw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ReadAuditLogs_TableLayer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ReadAuditLogs_Raw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_OpenNewFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_UpgradeVersionOne)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UpgradeVersionOneWithBarcodes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize takes the library's own flags out of argv, so whatever is left is unknown and
    // stops the run before any work.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Gives 0 for a benchmark that didn't run, for instance when a filter left it out. It uses
    // find because indexing would add an entry.
    auto get = [](const char *name) {
        const auto it = best().find(name);
        return it == best().end() ? 0.0 : it->second;
    };
    // Prints only when both sides ran, which also avoids dividing by zero. Best times of 0.65 s
    // and 0.5 s print as 650.0 ms, 500.0 ms and ratio 1.30.
    auto ratio = [&](const char *label, const char *layer, const char *raw) {
        const double a = get(layer), b = get(raw);
        if (a > 0 && b > 0)
            std::printf("  %-6s table layer %.1f ms, raw %.1f ms, ratio %.2f (target <= 1.30)\n", label, a * 1e3,
                        b * 1e3, a / b);
    };
    std::printf("\nBest times, 100k audit_logs rows:\n");
    ratio("insert", "BM_InsertAuditLogs_TableLayer", "BM_InsertAuditLogs_Raw");
    ratio("read", "BM_ReadAuditLogs_TableLayer", "BM_ReadAuditLogs_Raw");
    if (get("BM_OpenNewFile") > 0)
        std::printf("Open (create) a new file: %.1f ms\n", get("BM_OpenNewFile") * 1e3);
    if (get("BM_UpgradeVersionOne") > 0)
        std::printf("Upgrade a version-1 file (100k products, 1M movements): %.2f s (target < 10 s)\n",
                    get("BM_UpgradeVersionOne"));
    if (get("BM_UpgradeVersionOneWithBarcodes") > 0)
        std::printf("  the same with one barcode per product (100k lots made): %.2f s\n",
                    get("BM_UpgradeVersionOneWithBarcodes"));
    return 0;
}
