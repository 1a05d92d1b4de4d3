// Opening files of every older schema version: the upgrade steps and their
// data steps, the settings applied on each opening, and an upgrade that fails
// half-way leaving the file exactly as it was.

#include "core/database/app_database.h"
#include "core/database/migrations.h"
#include "support/fixtures.h"
#include "core/database/schema_test_support.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <map>

using namespace korvane;
using namespace korvane::testdb;

namespace {

// Base time of all seeded rows, in seconds. Other times are offsets from it, which lets a check
// tell which row a copied time came from.
constexpr qint64 kT = 1'700'000'000;

struct Barcode {
    const char *id;
    const char *product;
    const char *code;
    bool deleted;
};
// b1, b2: two codes of a product whose company has two active warehouses;
// b3 soft-deleted; b4 of a company without an active warehouse; b5 matches a
// lot that files of version 3 on already hold.
const Barcode kBarcodes[] = {
    {"b1", "p1", "5600000000011", false}, {"b2", "p1", "5600000000028", false}, {"b3", "p2", "5600000000035", true},
    {"b4", "p3", "5600000000042", false}, {"b5", "p2", "LOT-0001", false},
};

// One day is 86400 seconds, so barcode 0 expires 30 days after the base time and barcode 4 after
// 34 days, each on a day of its own.
qint64 expiryOf(int i) { return kT + 86400 * (i + 30); }

// Table and column names are put into the statement as text and the values are bound. Names, marks
// and binds grow in the same loop, so their order agrees: columns a and b give "(a, b) VALUES (?,
// ?)". Names must come from the test itself, as they are not quoted.
void insertRow(RawDb &db, const QString &table, const std::vector<std::pair<QString, SqlValue>> &values)
{
    QStringList names, marks;
    SqlValues binds;
    for (const auto &[n, v] : values) {
        names << n;
        marks << QStringLiteral("?");
        binds.push_back(v);
    }
    db.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
            binds);
}

// A few rows of the tables that a file of this version has, written with the
// columns that version knows.
void seed(RawDb &db, int version, bool barcodeQuantity = false)
{
    // Version 0 stands for a file without any tables, so there is nowhere to insert.
    if (version == 0)
        return;
    db.exec(QStringLiteral("BEGIN"));
    for (const auto &[id, name] : {std::pair{"c1", "Loja Central"}, std::pair{"c2", "Filial"}})
        insertRow(db, "companies", {{"id", id}, {"created_at", kT}, {"updated_at", kT}, {"device_id", "dev-1"},
                                    {"trade_name", name}});
    struct W {
        const char *id, *company;
        int active;
    };
    // Company c1 has two active warehouses and one inactive, while c2 has only the inactive w4.
    // That decides which barcodes can become lots in the upgrade: those of p1 and p2 have a
    // warehouse to go to, that of p3 has none.
    for (const W &w : {W{"w1", "c1", 1}, W{"w2", "c1", 1}, W{"w3", "c1", 0}, W{"w4", "c2", 0}})
        insertRow(db, "warehouses", {{"id", w.id}, {"created_at", kT}, {"updated_at", kT}, {"device_id", "dev-1"},
                                     {"company_id", w.company}, {"name", w.id}, {"code", QString::fromLatin1(w.id).toUpper()},
                                     {"active", w.active}});
    for (const auto &[id, company] : {std::pair{"p1", "c1"}, std::pair{"p2", "c1"}, std::pair{"p3", "c2"}})
        insertRow(db, "products", {{"id", id}, {"created_at", kT}, {"updated_at", kT}, {"device_id", "dev-1"},
                                   {"company_id", company}, {"sku", QStringLiteral("SKU-") + id}, {"name", id},
                                   {"cost_minor", 250}, {"sale_minor", 500}});
    for (int i = 0; i < 5; ++i) {
        const Barcode &b = kBarcodes[i];
        // Each barcode gets its own times and device: b2, at index 1, is created at kT + 11 and
        // updated at kT + 21 by dev-b2. The upgrade test compares these with the lot made from the
        // barcode, and equal values would hide a mix-up.
        std::vector<std::pair<QString, SqlValue>> row{
            {"id", b.id},          {"created_at", kT + 10 + i}, {"updated_at", kT + 20 + i},
            {"device_id", QStringLiteral("dev-") + b.id},        {"product_id", b.product},
            {"barcode", b.code},   {"primary_barcode", i == 0 ? 1 : 0}};
        if (b.deleted)
            row.push_back({"deleted_at", kT + 30});
        // The column exists from version 12 on, or earlier when the fixture added it by hand.
        // Naming it in any other file would make the insert fail.
        if (version >= 12 || barcodeQuantity)
            row.push_back({"quantity_milli", 7000});
        if (version >= 13)
            row.push_back({"expires_at", expiryOf(i)});
        insertRow(db, "product_barcodes", row);
    }
    insertRow(db, "inventory_movements",
              {{"id", "m1"}, {"created_at", kT}, {"updated_at", kT}, {"device_id", "dev-1"}, {"company_id", "c1"},
               {"product_id", "p1"}, {"warehouse_id", "w1"}, {"movement_type", "purchase"}, {"quantity_milli", 5000},
               {"balance_before_milli", 0}, {"balance_after_milli", 5000}});
    insertRow(db, "inventory_balances",
              {{"product_id", "p1"}, {"warehouse_id", "w1"}, {"quantity_milli", 5000}, {"updated_at", kT}});
    insertRow(db, "audit_logs", {{"id", "a1"}, {"company_id", "c1"}, {"action", "inventory.move"},
                                 {"entity_type", "inventory_movement"}, {"entity_id", "m1"}, {"device_id", "dev-1"},
                                 {"created_at", kT}});
    if (version >= 2) {
        insertRow(db, "roles", {{"id", "r1"}, {"created_at", kT}, {"updated_at", kT}, {"device_id", "dev-1"},
                                {"company_id", "c1"}, {"name", "Administrador"}});
        insertRow(db, "users", {{"id", "u1"}, {"created_at", kT}, {"updated_at", kT}, {"device_id", "dev-1"},
                                {"company_id", "c1"}, {"role_id", "r1"}, {"name", "Ana"}, {"username", "ana"}});
    }
    // This lot already carries the code of barcode b5 for the same product, so the step that turns
    // barcodes into lots must not add a second one.
    if (version >= 3)
        insertRow(db, "lots", {{"id", "l0"}, {"created_at", kT}, {"updated_at", kT}, {"device_id", "dev-1"},
                               {"product_id", "p2"}, {"warehouse_id", "w1"}, {"batch_number", "LOT-0001"}});
    if (version >= 5) {
        // The two sales lie 1000 seconds apart, so a delivery time taken from the wrong sale shows
        // up in the upgrade test.
        for (const auto &[id, at] : {std::pair{"s1", kT + 1000}, std::pair{"s2", kT + 2000}})
            insertRow(db, "sales", {{"id", id}, {"created_at", at}, {"updated_at", at + 5}, {"device_id", "dev-1"},
                                    {"company_id", "c1"}, {"warehouse_id", "w1"}, {"document_number", QStringLiteral("VEN-") + id},
                                    {"status", "completed"}, {"subtotal_minor", 1000}, {"total_minor", 1000},
                                    {"cost_minor", 500}, {"created_by", "u1"}});
        struct L {
            const char *id, *sale, *product;
            qint64 qty;
        };
        // The line total is quantity times price over 1000: at a unit price of 500, a quantity of
        // 2000 gives 1000, which is the quantity halved. No delivered quantity is written here, so
        // what an upgraded file shows there was put in by its steps.
        for (const L &l : {L{"si1", "s1", "p1", 2000}, L{"si2", "s1", "p2", 500}, L{"si3", "s2", "p1", 1000}})
            insertRow(db, "sale_items", {{"id", l.id}, {"sale_id", l.sale}, {"product_id", l.product},
                                         {"description", l.product}, {"quantity_milli", l.qty}, {"unit_price_minor", 500},
                                         {"unit_cost_minor", 250}, {"total_minor", l.qty / 2}});
    }
    if (version >= 6)
        insertRow(db, "notifications", {{"id", "n1"}, {"created_at", kT}, {"updated_at", kT}, {"device_id", "dev-1"},
                                        {"company_id", "c1"}, {"type", "low_stock"}, {"title", "Stock baixo"},
                                        {"body", "p1"}});
    db.exec(QStringLiteral("COMMIT"));
}

// Everything a file holds: its schema, its version and every row.
QStringList snapshot(const QString &path)
{
    // Two snapshots are equal only if the version, every schema statement and every row agree, in
    // the same order. Callers let go of their own connections before taking one, so it describes
    // the file as it was left.
    QStringList out;
    RawDb db(path);
    out << QStringLiteral("version %1").arg(db.scalar(QStringLiteral("PRAGMA user_version")).toInteger());
    QStringList tables;
    QSet<QString> withoutRowid;
    for (const auto &row : db.query(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"))) {
        out << row[0].debugText() + QLatin1Char('|') + row[1].debugText() + QLatin1Char('|') + row[2].debugText();
        if (row[0].toText() == QLatin1String("table"))
            tables << row[1].toText();
        // Such tables have no rowid column, and ordering by it would be an error. Their names are
        // gathered here so that the row query below can leave the ORDER BY out.
        if (row[2].toText().endsWith(QLatin1String("WITHOUT ROWID")))
            withoutRowid << row[1].toText();
    }
    for (const auto &t : tables)
        // A table without row ids is read in its key's order.
        for (const auto &row : db.query(QStringLiteral("SELECT * FROM \"%1\"%2")
                                            .arg(t, withoutRowid.contains(t) ? QString() : QStringLiteral(" ORDER BY rowid")))) {
            QStringList cells;
            for (const auto &v : row)
                cells << v.debugText();
            out << t + QLatin1Char(':') + cells.join(QLatin1Char('|'));
        }
    return out;
}

// Per table: its columns (any order) and its references.
std::map<QString, QString> shapeOf(RawDb &db)
{
    // Describes each table as text that can be compared between files. An added column is placed
    // last in its table, so an upgraded file and a new one may differ in column order; sorting the
    // lines removes that difference and keeps every other.
    std::map<QString, QString> shape;
    for (const auto &t : db.query(QStringLiteral(
             "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"))) {
        const QString name = t[0].toText();
        QStringList cols;
        for (const auto &c : db.query(QStringLiteral("PRAGMA table_info(\"%1\")").arg(name)))
            cols << QStringLiteral("%1 %2 notnull=%3 default=%4 pk=%5")
                        .arg(c[1].toText(), c[2].toText(), c[3].toText(), c[4].debugText(), c[5].toText());
        cols.sort();
        QStringList refs;
        for (const auto &f : db.query(QStringLiteral("PRAGMA foreign_key_list(\"%1\")").arg(name)))
            refs << QStringLiteral("%1 -> %2.%3 on delete %4")
                        .arg(f[3].toText(), f[2].toText(), f[4].toText(), f[6].toText());
        refs.sort();
        shape[name] = cols.join(QLatin1Char('\n')) + QStringLiteral("\n--\n") + refs.join(QLatin1Char('\n'));
    }
    return shape;
}

std::map<QString, QString> indexesOf(RawDb &db)
{
    std::map<QString, QString> out;
    // Indexes that SQLite makes for PRIMARY KEY and UNIQUE constraints have no SQL text and are
    // skipped; they follow from the table definitions.
    for (const auto &row : db.query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")))
        out[row[0].toText()] = row[1].toText();
    return out;
}

// An opening whose upgrade fails after every step ran, as a full disk or a
// power cut would end it.
class FailingUpgrade : public AppDatabase {
public:
    explicit FailingUpgrade(const QString &path) : AppDatabase([path] { return path; }) {}
    // Makes the protected opening callable, so the test chooses when the failure happens and can
    // look at the object afterwards.
    void openNow() { ensureOpen(); }
    int seenFrom = -1;
    qint64 tablesInside = -1;

protected:
    void onOpened() override
    {
        // Takes the place of the usual work on opening. The callback gets the version the file
        // started from and still sees the tables created by the steps, so both are noted before
        // the throw undoes them.
        Migrations::migrate(*this, [this](Database &db, int from) {
            seenFrom = from;
            tablesInside = db.selectSingle(QStringLiteral(
                                               "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"))
                               .at(0)
                               .toInteger();
            throw DatabaseError(QStringLiteral("disk I/O error (simulated)"));
        });
    }
};

} // namespace

// The tests share one temporary folder and one reference file, a database created new in
// initTestCase. Each test works on a file of its own, so their order does not matter once the
// reference exists.
class TestMigrations : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempFolder> tmp_;
    QString reference_;
    int files_ = 0;

    // The counter is raised before use, so the reference made first is file-1.sqlite and no later
    // path can repeat it.
    QString newPath() { return tmp_->file(QStringLiteral("file-%1.sqlite").arg(++files_)); }

    // Builds a file as an older version would have left it and returns its path with the
    // connection closed. With barcodeQuantity the barcode table gets its quantity column ahead of
    // version 12.
    QString fixture(int version, bool barcodeQuantity = false)
    {
        const QString path = newPath();
        RawDb db(path);
        if (version > 0) {
            std::map<QString, QStringList> extra;
            if (barcodeQuantity)
                extra[QStringLiteral("product_barcodes")] = {QStringLiteral("quantity_milli")};
            buildOlderFile(db, version, extra);
        }
        seed(db, version, barcodeQuantity);
        return path;
    }

    // A file at the current version, shaped like a new one.
    void verifyCurrentShape(const QString &path)
    {
        // A failing check returns from this helper and not from the test that called it, which is
        // why each caller has it as its last step.
        RawDb db(path);
        RawDb ref(reference_);
        QCOMPARE(db.scalar(QStringLiteral("PRAGMA user_version")), SqlValue(qint64(15)));
        const auto shape = shapeOf(db);
        const auto want = shapeOf(ref);
        // The loop below walks the reference's tables and finds missing or different ones; a
        // surplus table is caught only by this count.
        QCOMPARE(shape.size(), size_t(59));
        for (const auto &[table, text] : want) {
            QVERIFY2(shape.count(table), qPrintable(table));
            QCOMPARE(shape.at(table), text);
        }
        QCOMPARE(indexesOf(db).size(), size_t(49));
        QVERIFY(indexesOf(db) == indexesOf(ref));
        QCOMPARE(db.scalar(QStringLiteral("PRAGMA integrity_check")).toText(), QStringLiteral("ok"));
        QCOMPARE(db.query(QStringLiteral("PRAGMA foreign_key_check")).size(), size_t(0));
    }

    static qint64 count(Database &db, const QString &sql, const SqlValues &binds = {})
    {
        return db.selectSingle(sql, binds).at(0).toInteger();
    }

private slots:
    void initTestCase()
    {
        tmp_ = std::make_unique<test::TempFolder>();
        reference_ = newPath();
        // The returned pointer is dropped at once, which leaves a finished file to compare with
        // and no connection held on it.
        AppDatabase::openFile(reference_);
    }

    void newFile()
    {
        const QString path = newPath();
        auto db = AppDatabase::openFile(path);
        QCOMPARE(Migrations::storedVersion(*db), 15);
        QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")),
                 qint64(59));
        QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")),
                 qint64(49));
        QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM lots")), qint64(0));
        db->validateIntegrity();
        QCOMPARE(db->selectSingle(QStringLiteral("PRAGMA foreign_keys")).at(0).toInteger(), qint64(1));
        // Gives up the connection before the file is examined through a raw one.
        db.reset();
        verifyCurrentShape(path);
    }

    // A file written before the sales pages' indexes existed keeps its
    // version and gains them when it opens.
    void currentFileGainsReadIndexes()
    {
        // The fixture is already at version 15, so no upgrade step applies. Whatever restores the
        // indexes must therefore run on an ordinary opening.
        const QString path = fixture(15);
        {
            RawDb raw(path);
            for (const char *name : {"idx_sale_items_sale", "idx_sale_items_pending", "idx_return_items_return",
                                      "idx_cash_movements_session", "idx_purchase_order_items_order"})
                raw.exec(QStringLiteral("DROP INDEX %1").arg(QLatin1String(name)));
            // An index a newer one replaced goes.
            raw.exec(QStringLiteral("DROP INDEX idx_sales_counted"));
            raw.exec(QStringLiteral("CREATE INDEX idx_sales_reported ON sales(company_id, created_at) "
                                    "WHERE deleted_at IS NULL AND status IN ('paid', 'completed')"));
        }
        // The index maps must be equal in both directions afterwards: the six dropped indexes have
        // to be back and idx_sales_reported has to be gone, or the check below fails.
        AppDatabase::openFile(path).reset();
        verifyCurrentShape(path);
    }

    void upgrade_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("barcodeQuantity");
        QTest::newRow("from 1") << 1 << false;
        QTest::newRow("from 5") << 5 << false;
        QTest::newRow("from 7") << 7 << false;
        QTest::newRow("from 11") << 11 << false;
        // The column that version 12 knows is already there, filled with 7000. The upgrade must
        // neither stumble over it nor reset its values.
        QTest::newRow("from 11, quantity already added") << 11 << true;
        QTest::newRow("from 14") << 14 << false;
    }

    void upgrade()
    {
        QFETCH(int, version);
        QFETCH(bool, barcodeQuantity);
        const QString path = fixture(version, barcodeQuantity);
        {
            // Checks the fixture first: were it not really at the old version with that version's
            // tables, the rest of the test would say nothing about upgrading.
            RawDb raw(path);
            QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")), SqlValue(qint64(version)));
            QCOMPARE(raw.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")).size(),
                     size_t(tablesAt(version).size()));
        }

        auto db = AppDatabase::openFile(path);
        QCOMPARE(Migrations::storedVersion(*db), 15);
        QCOMPARE(db->selectSingle(QStringLiteral("PRAGMA journal_mode")).at(0).toText(), QStringLiteral("wal"));
        QCOMPARE(db->selectSingle(QStringLiteral("PRAGMA foreign_keys")).at(0).toInteger(), qint64(1));

        // Old rows read through the table layer, whatever the physical column order.
        const auto companies = db->selectRows(db->companies(), QStringLiteral("ORDER BY id"));
        QCOMPARE(companies.size(), size_t(2));
        QCOMPARE(companies[0].tradeName, QStringLiteral("Loja Central"));
        QVERIFY(!companies[0].phone.has_value());
        // The seed never writes a currency, so this value comes from the column's default. The
        // same goes for the product type and lot tracking below.
        QCOMPARE(companies[0].currencyCode, QStringLiteral("MZN"));
        const auto products = db->selectRows(db->products(), QStringLiteral("ORDER BY id"));
        QCOMPARE(products.size(), size_t(3));
        QCOMPARE(products[0].productType, QStringLiteral("simple"));
        QCOMPARE(products[0].trackLots, false);
        QCOMPARE(products[0].costMinor, qint64(250));
        const auto movement = db->selectRow(db->inventoryMovements());
        QVERIFY(movement && !movement->variantId && !movement->lotId && !movement->serialNumberId);
        const auto barcodes = db->selectRows(db->productBarcodes(), QStringLiteral("ORDER BY id"));
        QCOMPARE(barcodes.size(), size_t(5));
        // Where the seed could write the quantity it must still be 7000; where the column was
        // added by the upgrade, existing rows start at 0.
        QCOMPARE(barcodes[0].quantityMilli, (version >= 12 || barcodeQuantity) ? qint64(7000) : qint64(0));
        QCOMPARE(barcodes[0].expiresAt.has_value(), version >= 13);
        // An added boolean column keeps its check.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db->execute(QStringLiteral("UPDATE products SET track_lots = 2")));

        // One lot per qualifying barcode, unless the file was already past that step.
        QStringList expectedBatches;
        // Of the five barcodes, b1 and b2 always qualify, b3 is deleted and b4 has no active
        // warehouse. b5 qualifies only below version 3, where no lot with its code exists yet. So
        // a file from 1 gains three lots, those from 5, 7 and 11 gain two, and one from 14 gains
        // none.
        if (version < 14) {
            expectedBatches << QStringLiteral("5600000000011") << QStringLiteral("5600000000028");
            if (version < 3)
                expectedBatches << QStringLiteral("LOT-0001");
        }
        // Joins each new lot back to its barcode through the batch number, so that the copied
        // fields can be compared side by side. The seeded l0 also matches a barcode and has to be
        // excluded, as no step made it.
        const auto lots = db->select(QStringLiteral(
            "SELECT l.*, b.id AS barcode_id, b.created_at AS b_created, b.updated_at AS b_updated, "
            "b.device_id AS b_device, b.expires_at AS b_expires, b.product_id AS b_product "
            "FROM lots l JOIN product_barcodes b ON b.barcode = l.batch_number WHERE l.id <> 'l0' ORDER BY l.batch_number"));
        QStringList batches;
        QSet<QString> ids;
        static const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
        for (const auto &lot : lots) {
            batches << lot.text(u"batch_number");
            const QString id = lot.text(u"id");
            QVERIFY2(hex32.match(id).hasMatch(), qPrintable(id));
            ids << id;
            QCOMPARE(lot.text(u"product_id"), lot.text(u"b_product"));
            // Either active warehouse of c1 is accepted, but not the inactive w3. A lot in both
            // would repeat its batch number and fail the comparison of batches below.
            QVERIFY(lot.text(u"warehouse_id") == QLatin1String("w1") || lot.text(u"warehouse_id") == QLatin1String("w2"));
            QCOMPARE(lot.value(u"created_at"), lot.value(u"b_created"));
            QCOMPARE(lot.value(u"updated_at"), lot.value(u"b_updated"));
            QCOMPARE(lot.value(u"device_id"), lot.value(u"b_device"));
            QCOMPARE(lot.value(u"expires_at"), lot.value(u"b_expires"));
            QCOMPARE(lot.value(u"version"), SqlValue(qint64(1)));
            QVERIFY(lot.value(u"deleted_at").isNull());
            QVERIFY(lot.value(u"manufactured_at").isNull());
        }
        QCOMPARE(batches, expectedBatches);
        // The set drops repeats, so an equal size means that every new lot has an id of its own.
        QCOMPARE(ids.size(), expectedBatches.size());
        // Counts without the join, so a lot with no matching barcode would show too. From 1 there
        // are 3 + 0 lots, from 5 there are 2 + 1 with the seeded one, and from 14 there are 0 + 1.
        QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM lots")),
                 qint64(expectedBatches.size()) + (version >= 3 ? 1 : 0));
        // The lots read back as records too.
        QCOMPARE(db->selectRows(db->lots()).size(), size_t(count(*db, QStringLiteral("SELECT count(*) FROM lots"))));

        // Sale lines delivered in full at their sale's creation.
        if (version >= 5) {
            const auto items = db->selectRows(db->saleItems(), QStringLiteral("ORDER BY id"));
            QCOMPARE(items.size(), size_t(3));
            for (const auto &item : items) {
                QCOMPARE(item.deliveredQuantityMilli, item.quantityMilli);
                // The sale's creation time is expected, not its update time, which the seed sets 5
                // seconds later.
                const qint64 saleAt = item.saleId == QLatin1String("s1") ? kT + 1000 : kT + 2000;
                QVERIFY(item.deliveredAt.has_value());
                QCOMPARE(item.deliveredAt->millis(), saleAt * 1000);
            }
        }
        if (version >= 6) {
            const auto n = db->selectRow(db->notifications());
            QVERIFY(n && !n->archivedAt);
        }
        db.reset();
        verifyCurrentShape(path);
    }

    void lotStepAddsNothingTheSecondTime()
    {
        // The first opening turns the barcodes into lots. Setting the version back to 13 then
        // makes the next opening run that step again on a file that has them already.
        const QString path = fixture(11);
        AppDatabase::openFile(path);
        const QStringList before = snapshot(path);
        {
            RawDb raw(path);
            raw.exec(QStringLiteral("PRAGMA user_version = 13"));
        }
        AppDatabase::openFile(path);
        QStringList after = snapshot(path);
        // Covers ids and times as well as the number of lots, and the version, which must be back
        // at 15.
        QCOMPARE(after, before);
    }

    void fileAtCurrentVersionRunsNoStep()
    {
        const QString path = newPath();
        {
            auto db = AppDatabase::openFile(path);
            RawDb raw(path);
            // The seed for 14 fits this new file of version 15, as it names only columns the
            // tables have. It includes barcodes that would become lots if the step ran.
            seed(raw, 14);
            // A line not yet delivered stays so.
            raw.exec(QStringLiteral("UPDATE sale_items SET delivered_quantity_milli = 0, delivered_at = NULL"));
        }
        const QStringList before = snapshot(path);
        auto db = AppDatabase::openFile(path);
        // Only the seeded l0 is there: b1 and b2 would have added two more had the step been
        // applied.
        QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM lots")), qint64(1));
        QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM sale_items WHERE delivered_at IS NOT NULL")), qint64(0));
        QCOMPARE(db->selectSingle(QStringLiteral("PRAGMA foreign_keys")).at(0).toInteger(), qint64(1));
        QCOMPARE(db->selectSingle(QStringLiteral("PRAGMA journal_mode")).at(0).toText(), QStringLiteral("wal"));
        // This setting and foreign_keys belong to a connection and are not stored in the file, so
        // each opening has to apply them again. The WAL mode does stay in the file.
        QCOMPARE(db->selectSingle(QStringLiteral("PRAGMA busy_timeout")).at(0).toInteger(), qint64(5000));
        db.reset();
        QCOMPARE(snapshot(path), before);
    }

    void failedUpgradeLeavesTheOldFile_data()
    {
        QTest::addColumn<int>("version");
        // Version 0 is the case of a file still empty, where failing must leave no tables behind.
        for (int v : {0, 1, 5, 7, 11, 14})
            QTest::newRow(qPrintable(QStringLiteral("from %1").arg(v))) << v;
    }

    void failedUpgradeLeavesTheOldFile()
    {
        QFETCH(int, version);
        const QString path = fixture(version);
        const QStringList before = snapshot(path);
        {
            // The scope ends the failed connection before the file is read again, so the snapshot
            // shows what is on disk.
            FailingUpgrade db(path);
            try {
                db.openNow();
                QFAIL("the upgrade did not fail");
            } catch (const DatabaseError &e) {
                QCOMPARE(e.message(), QStringLiteral("disk I/O error (simulated)"));
            }
            // Every step had run when the failure came.
            QCOMPARE(db.seenFrom, version);
            // A new file has every table; an upgrade's steps leave the
            // overview's sums to the open that follows.
            QCOMPARE(db.tablesInside, qint64(version == 0 ? 59 : 53));
            QVERIFY(!db.isOpen());
        }
        // Includes the version number, so a file whose tables were restored but whose version had
        // moved on would fail too.
        QCOMPARE(snapshot(path), before);

        // The next opening upgrades it cleanly.
        auto db = AppDatabase::openFile(path);
        QCOMPARE(Migrations::storedVersion(*db), 15);
        db.reset();
        verifyCurrentShape(path);
    }

    void failingStepRollsBackTheStepsBeforeIt()
    {
        // A damaged version-1 file that already has a column step 9 adds: the
        // steps before it (42 new tables) must not stay behind.
        const QString path = fixture(1);
        {
            RawDb raw(path);
            raw.exec(QStringLiteral("ALTER TABLE \"companies\" ADD COLUMN \"phone\" TEXT NULL"));
        }
        // Taken after the damage, as the added column belongs to the state that must survive.
        const QStringList before = snapshot(path);
        try {
            AppDatabase::openFile(path);
            QFAIL("the damaged file opened");
        } catch (const DatabaseError &e) {
            // The text shows that the failure came from step 9 adding its column and not from
            // something earlier.
            QVERIFY2(e.message().contains(QStringLiteral("duplicate column name: phone")), qPrintable(e.message()));
        }
        QCOMPARE(snapshot(path), before);
        RawDb raw(path);
        QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'")), SqlValue(qint64(9)));
        // A rollback journal left beside the file would mean that a transaction had not been
        // brought to its end.
        QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
    }
};

QTEST_GUILESS_MAIN(TestMigrations)
#include "test_migrations.moc"
