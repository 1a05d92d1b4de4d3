/*
 * Runs the whole synchronisation between simulated computers and checks what ends up in their
 * databases and in the vault. A test seeds one computer, syncs it so that its packet and snapshot
 * reach the cloud, lets others join, then makes changes on several sides and syncs in a chosen
 * order. That order matters: a computer sees another's change only in a pass that starts after the
 * other has uploaded. Some tests skip the second computer and put a hand-made packet into the
 * vault, built as JSON, compressed and then sealed. Most end by comparing the full contents of
 * both databases, or by checking that a further pass sends nothing.
 */
#include "core/sync/replica/drive_replica_sync.h"
#include "core/sync/replica/replica_gzip.h"
#include "features/debts/domain/debt_service.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "features/sales/domain/complete_sale.h"
#include "features/warehouses/domain/warehouse_service.h"
#include "features/sales/domain/return_sale.h"
#include "core/sync/replica/replica_capture.h"
#include "core/sync/replica/replica_json.h"
#include "core/sync/replica/replica_keeping.h"
#include "core/sync/replica/replica_packet_writer.h"
#include "core/sync/replica/replica_state.h"
#include "core/sync/sync_conflicts.h"
#include "core/utils/sha256.h"
#include "core/sync/replica/replica_row.h"
#include "replica_fixture.h"

#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Edits a row the way the program's services do: new values, a newer
// updated_at and the next version.
void edit(Computer &c, const QString &table, const QString &id, const QString &column, const SqlValue &value)
{
    // Table and column names cannot be bound in SQL, so they are put into the text, while the
    // value and id are bound. The timestamp moves forward by a fixed 60 from the row's own value,
    // so the result does not depend on when the test runs.
    c.db->execute(QStringLiteral("UPDATE %1 SET %2 = ?, updated_at = updated_at + 60, version = version + 1 WHERE id = ?")
                      .arg(table, column),
                  {value, id});
}

SqlValue valueOf(Computer &c, const QString &table, const QString &id, const QString &column)
{
    return c.db->selectSingle(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(column, table), {id}).at(0);
}

// Sells product 3 at its seeded price, 3000 for each 1000 thousandths, and returns the new sale's
// id. Tests on two computers pass different document numbers, since both sales end up in one
// table.
QString sell(Computer &c, const QString &number, qint64 quantityMilli, bool onCredit)
{
    InventoryLedger ledger(*c.db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system());
    CompleteSaleInput in;
    in.companyId = kReplicaCompany;
    in.deviceId = c.source;
    in.documentNumber = number;
    in.userId = ShopSeed::kUser;
    in.warehouseId = ShopSeed::kWarehouse;
    SaleLineInput line;
    line.productId = ShopSeed::product(3);
    line.description = QStringLiteral("Produto 3");
    line.quantityMilli = quantityMilli;
    line.unitPriceMinor = 3000;
    in.lines.push_back(line);
    // Multiplied before dividing, so part units keep their price: 2000 thousandths give 6000, and
    // 1500 give 4500.
    const qint64 total = quantityMilli * 3000 / 1000;
    // A credit sale needs a customer and a due date, and its single payment covers the full total
    // with the method "credit". That total is what the customer then owes.
    if (onCredit) {
        in.customerId = ShopSeed::kCustomer;
        in.creditDueAt = Timestamp::fromSeconds(1767225600);
        in.payments.push_back(PaymentInput{QStringLiteral("credit"), total, std::nullopt});
    } else {
        in.payments.push_back(PaymentInput{QStringLiteral("cash"), total, std::nullopt});
    }
    const Result<QString> sale = CompleteSale(*c.db, UuidGenerator::instance(), ledger, Clock::system()).call(in);
    if (!sale.isSuccess())
        qFatal("sale failed: %s", qPrintable(sale.failure().message()));
    return sale.value();
}

// Puts stock on product 3, the one sell() takes from, through the real ledger, so that a movement
// and its balance are both written. A refused move aborts the run, because the later figures would
// mean nothing.
void addStock(Computer &c, qint64 quantityMilli)
{
    InventoryMove move;
    move.companyId = kReplicaCompany;
    move.deviceId = c.source;
    move.productId = ShopSeed::product(3);
    move.quantityMilli = quantityMilli;
    move.reason = QStringLiteral("Entrada inicial");
    move.userId = ShopSeed::kUser;
    move.warehouseId = ShopSeed::kWarehouse;
    const Result<qint64> r = InventoryLedger(*c.db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system()).move(move);
    if (!r.isSuccess())
        qFatal("stock move failed: %s", qPrintable(r.failure().message()));
}

// Stock and debts the computer shows agree with its own movements.
void verifyDerived(Computer &c)
{
    // A product with movements but no balance row comes out of the LEFT JOIN with a null. IS NOT
    // treats null as an ordinary value, so such a row is counted as wrong; with <> it would go
    // unnoticed.
    QCOMPARE(c.count(QStringLiteral(
                 "SELECT COUNT(*) FROM (SELECT product_id, warehouse_id, SUM(quantity_milli) AS q FROM inventory_movements "
                 "WHERE deleted_at IS NULL GROUP BY product_id, warehouse_id) m LEFT JOIN inventory_balances b "
                 "ON b.product_id = m.product_id AND b.warehouse_id = m.warehouse_id WHERE b.quantity_milli IS NOT m.q")),
             qint64(0));
    // The query above starts from the movements and cannot see a balance that has none. Comparing
    // the two row counts catches such a leftover.
    QCOMPARE(c.count(QStringLiteral("SELECT COUNT(*) FROM inventory_balances")),
             c.count(QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT product_id, warehouse_id FROM "
                                    "inventory_movements WHERE deleted_at IS NULL)")));
    // An account without movements has to show 0, hence the COALESCE: SUM over no rows gives null.
    // A failed comparison in this helper returns from the helper alone; the calling test goes on
    // but is marked as failed.
    QCOMPARE(c.count(QStringLiteral("SELECT balance_minor FROM customers WHERE id = ?"), {ShopSeed::kCustomer}),
             c.count(QStringLiteral("SELECT COALESCE(SUM(amount_minor), 0) FROM customer_account_movements "
                                    "WHERE customer_id = ? AND deleted_at IS NULL"),
                     {ShopSeed::kCustomer}));
}


// A row of the table with every column: the given values, else null where
// allowed, else a plain value of the column's kind.
JsonValue rowData(const QString &table, const QHash<QString, JsonValue> &values)
{
    // The table must be one the registry knows, since the pointer is used without a check. The
    // names in columns and the details in info->columns are read with one index, so the two lists
    // have to stay in the same order.
    const replica::ReplicaTable *t = replica::ReplicaTables::instance().find(table);
    JsonObject data;
    for (int i = 0; i < t->columns.size(); ++i) {
        const QString &name = t->columns[i];
        const ColumnInfo &info = t->info->columns[size_t(i)];
        // A given value comes first, even for a column that may be null. Required columns left out
        // get "x" or 1, which also goes into required references, so a row that must be accepted
        // needs real ids passed for those.
        if (values.contains(name))
            data.emplace_back(name, values.value(name));
        else if (info.nullable)
            data.emplace_back(name, JsonValue());
        else if (info.kind == ColumnKind::Text)
            data.emplace_back(name, QStringLiteral("x"));
        else
            data.emplace_back(name, qint64(1));
    }
    return JsonValue(std::move(data));
}

// Wraps a row as a change made on some other computer: each column has the same clock as the row
// itself, the source is "elsewhere" and the revision is new. The key is taken from the data, so
// data has to contain the table's key columns. Two changes made with the default clock are equally
// recent.
JsonValue change(const QString &table, const JsonValue &data, qint64 clock = 1800000000000000)
{
    const replica::ReplicaTable *t = replica::ReplicaTables::instance().find(table);
    JsonObject clocks;
    for (const auto &m : data.object())
        clocks.emplace_back(m.first, clock);
    return JsonValue(JsonObject{{QStringLiteral("table"), table},
                                {QStringLiteral("pk"), replica::primaryKeyOf(*t, data)},
                                {QStringLiteral("data"), data},
                                {QStringLiteral("clocks"), JsonValue(std::move(clocks))},
                                {QStringLiteral("clock"), clock},
                                {QStringLiteral("source"), QStringLiteral("elsewhere")},
                                {QStringLiteral("revision"), UuidGenerator::instance().v4()},
                                {QStringLiteral("base"), JsonValue()},
                                {QStringLiteral("initial"), false}});
}

// A customer with no more than the values it needs, as the harmless payload of most hand-made
// packets. Another company id turns it into a row that does not belong to the shop.
JsonValue newCustomer(const QString &id, const QString &company = kReplicaCompany)
{
    return change(QStringLiteral("customers"),
                  rowData(QStringLiteral("customers"), {{QStringLiteral("id"), id},
                                                        {QStringLiteral("company_id"), company},
                                                        {QStringLiteral("name"), QStringLiteral("Cliente novo")}}));
}

// The defaults describe a packet that is accepted, so a test that spoils one field knows what
// caused the refusal. The id is drawn anew for each object, and an empty list of changes is
// allowed.
struct PacketSpec {
    QString id = UuidGenerator::instance().v4();
    QString companyInJson = kReplicaCompany;
    qint64 schema = 15;
    qint64 protocol = 3;
    JsonArray changes;
};

// The id and company written here are independent of the file name and the seal, which lets a test
// make them disagree. The bytes must come out the same each time for one spec: a later test
// compares an uploaded packet with a second call.
QByteArray packetJson(const PacketSpec &p)
{
    return JsonValue(JsonObject{{QStringLiteral("id"), p.id},
                                {QStringLiteral("protocol"), p.protocol},
                                {QStringLiteral("schema"), p.schema},
                                {QStringLiteral("companyId"), p.companyInJson},
                                {QStringLiteral("changes"), JsonValue(p.changes)},
                                {QStringLiteral("legacy"), JsonValue(JsonArray{})}})
        .toJsonText()
        .toUtf8();
}

// The name always contains the real shop's id, whatever companyInJson says. The same name, put
// after "sync.replica.seen.", is the settings key that marks the packet as seen.
QString packetName(const QString &id)
{
    return QStringLiteral("korvane-v3-changes-") + kReplicaCompany + QLatin1Char('-') + id + QStringLiteral(".bin");
}

// Puts a sealed packet into the vault, newer than every file there.
void putPacket(ReplicaCloud &cloud, const PacketSpec &p)
{
    // Compressed first, then sealed with the shop's key and company id. openedFile() undoes these
    // steps in the opposite order.
    cloud.google.putFile(kReplicaAccount, packetName(p.id),
                         VaultCipher::encrypt(replica::gzipAll(packetJson(p)), cloud.key, kReplicaCompany));
}

// The tables of the received rows waiting to be written, in id order.
QStringList waitingRows(Computer &c)
{
    QStringList out;
    for (const ResultRow &r : c.db->select(QStringLiteral("SELECT entity_type FROM sync_conflicts WHERE status = 'waiting' ORDER BY id")))
        out << r.at(0).toText();
    return out;
}

// Every packet's changes go through a file, as a whole shop's first one does.
struct SpillEveryPacket {
    // This initialiser runs before the constructor's body, so it keeps the old threshold and not
    // the 1 set there. The threshold is static and affects later captures on each computer, so the
    // guard must be a named variable declared before the first capture; a temporary would restore
    // the old value at once.
    qint64 before = replica::OutgoingPacketWriter::spillFrom();
    SpillEveryPacket() { replica::OutgoingPacketWriter::setSpillFrom(1); }
    ~SpillEveryPacket() { replica::OutgoingPacketWriter::setSpillFrom(before); }
};

QStringList spilledFiles(const Computer &c)
{
    // Lists the files in the folder that belongs to this database's path. A test that expects an
    // empty list is checking that no changes file was left behind after its upload.
    return QDir(replica::OutgoingPacketWriter::spillDirFor(c.db->path())).entryList(QDir::Files);
}

// A vault file opened: its JSON.
JsonValue openedFile(ReplicaCloud &cloud, const QByteArray &sealed)
{
    return replica::parseUtf8Json(replica::gunzipAll(VaultCipher::decrypt(sealed, cloud.key, kReplicaCompany)));
}

// Every kept row state, tables in table order and each table's in the order
// they were stored: what a snapshot lists.
JsonValue keptStates(Computer &c)
{
    // Row ids are fetched for one table at a time and the texts are read in that order, inside one
    // transaction, so the list comes from a single state of the database. Tests compare it with
    // the changes of a packet or snapshot as a whole, so the order counts as much as the content.
    JsonArray states;
    c.db->transaction([&] {
        replica::ReplicaKeeping keeping(*c.db, Clock::system());
        for (const replica::ReplicaTable &t : replica::ReplicaTables::instance().all()) {
            const std::vector<qint64> rowids = keeping.stateRowids(t.name);
            keeping.forEachStateTextAt(t.name, rowids, 0, rowids.size(), [&](QByteArrayView text) {
                states.push_back(replica::parseUtf8Json(text.toByteArray()));
            });
        }
    });
    return JsonValue(std::move(states));
}

QStringList keysLike(Computer &c, const QString &prefix)
{
    // The prefix becomes part of a LIKE pattern, where % and _ would act as wildcards; the
    // prefixes used in these tests contain neither.
    QStringList out;
    for (const ResultRow &r : c.db->select(QStringLiteral("SELECT key FROM app_settings WHERE key LIKE ? ORDER BY key"),
                                           {prefix + QLatin1Char('%')}))
        out << r.at(0).toText();
    return out;
}
} // namespace

class TestDriveReplicaSync : public QObject {
    Q_OBJECT

private slots:
    // A first capture copies its log into the file beside the pass; the
    // connection then checkpoints as before, and the file holds every row.
    void firstCaptureCheckpointsAside()
    {
        ReplicaCloud cloud;
        Computer a(cloud);
        ShopSeed::write(*a.db);
        // Read before the pass and compared afterwards: if the pass changed the connection's
        // automatic checkpointing, it has to have put the old value back.
        const qint64 pages = a.count(QStringLiteral("PRAGMA wal_autocheckpoint"));
        QVERIFY(a.sync().uploaded > 0);
        // The copying may still be running when the sync's future settles. Without this wait the
        // checks below would depend on timing.
        DriveReplicaSync::waitForCheckpoints();
        QCOMPARE(a.count(QStringLiteral("PRAGMA wal_autocheckpoint")), pages);
        const ResultRow log = a.db->selectSingle(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        QCOMPARE(log.at(0).toInteger(), qint64(0)); // not busy
        QCOMPARE(log.at(1).toInteger(), log.at(2).toInteger());
        QVERIFY(a.count(QStringLiteral("SELECT COUNT(*) FROM app_settings WHERE key LIKE 'sync.replica.row.%'")) > 0);
        QCOMPARE(a.db->selectSingle(QStringLiteral("PRAGMA quick_check")).at(0).toText(), QStringLiteral("ok"));
    }

    void twoComputersConverge_data()
    {
        // The order of the first two passes decides which edit of a shared column wins, so the
        // same scenario runs both ways and expects opposite winners.
        QTest::addColumn<bool>("firstAFirst");
        QTest::newRow("A syncs first") << true;
        QTest::newRow("B syncs first") << false;
    }

    void twoComputersConverge()
    {
        QFETCH(bool, firstAFirst);
        ReplicaCloud cloud;
        Computer a(cloud);
        Computer b(cloud);
        ShopSeed::write(*a.db);
        addStock(a, 10000);

        // The first pass has nothing to receive and also writes a snapshot. The joining pass must
        // upload nothing: rows it has just taken in are not changes of its own.
        const ReplicaSyncResult first = a.sync();
        QCOMPARE(first.received, 0);
        QVERIFY(first.uploaded > 0);
        QCOMPARE(cloud.snapshotCount(), 1);
        const ReplicaSyncResult joined = b.sync();
        QCOMPARE(joined.uploaded, 0);
        QCOMPARE(b.contents(), a.contents());
        // Balances are asked for without a WHERE clause because product 3 is the only one with
        // stock at this point.
        QCOMPARE(b.count(QStringLiteral("SELECT quantity_milli FROM inventory_balances")), qint64(10000));
        // The joining computer keeps its own device id in its company row.
        QCOMPARE(valueOf(b, QStringLiteral("companies"), kReplicaCompany, QStringLiteral("device_id")).toText(), b.source);

        // At once: different columns of one product, one column of another
        // product and of the customer, a sale on each computer.
        edit(a, QStringLiteral("products"), ShopSeed::product(1), QStringLiteral("name"), QStringLiteral("Nome de A"));
        // Product 1 gets a new name on A and a new price on B. Neither column is touched on both
        // sides, so this pair must merge without a conflict, unlike the price of product 2 and the
        // customer's phone.
        edit(b, QStringLiteral("products"), ShopSeed::product(1), QStringLiteral("sale_minor"), qint64(1555));
        edit(a, QStringLiteral("products"), ShopSeed::product(2), QStringLiteral("sale_minor"), qint64(1111));
        edit(b, QStringLiteral("products"), ShopSeed::product(2), QStringLiteral("sale_minor"), qint64(2222));
        edit(a, QStringLiteral("customers"), ShopSeed::kCustomer, QStringLiteral("phone"), QStringLiteral("840000001"));
        edit(b, QStringLiteral("customers"), ShopSeed::kCustomer, QStringLiteral("phone"), QStringLiteral("840000002"));
        // A sells 2 units for cash and B sells 3 on credit, both out of the 10 units each of them
        // sees. The expected stock is 10000 - 2000 - 3000 = 5000, and only B's 9000 is owed.
        sell(a, QStringLiteral("VEN-2025-000001-AAAA"), 2000, false);
        sell(b, QStringLiteral("VEN-2025-000001-BBBB"), 3000, true);

        Computer &earlier = firstAFirst ? a : b;
        Computer &later = firstAFirst ? b : a;
        // Three passes are needed. The earlier computer uploads, the later one takes that in and
        // uploads its own changes, and the earlier one has to run again because those changes did
        // not exist during its first pass.
        earlier.sync();
        const ReplicaSyncResult second = later.sync();
        const ReplicaSyncResult third = earlier.sync();
        QVERIFY(second.received > 0);
        QVERIFY(third.received > 0);

        QCOMPARE(a.contents(), b.contents());
        // Different columns: both edits survive.
        QCOMPARE(valueOf(a, QStringLiteral("products"), ShopSeed::product(1), QStringLiteral("name")).toText(),
                 QStringLiteral("Nome de A"));
        QCOMPARE(valueOf(a, QStringLiteral("products"), ShopSeed::product(1), QStringLiteral("sale_minor")).toInteger(),
                 qint64(1555));
        // One column: the later computer's edit has the higher clock.
        const qint64 laterPrice = firstAFirst ? 2222 : 1111;
        // If A syncs first, B is the later one and its 2222 wins; otherwise A's 1111 does. Reading
        // the value from A is enough, as the contents were found equal above.
        QCOMPARE(valueOf(a, QStringLiteral("products"), ShopSeed::product(2), QStringLiteral("sale_minor")).toInteger(),
                 laterPrice);
        QCOMPARE(valueOf(a, QStringLiteral("customers"), ShopSeed::kCustomer, QStringLiteral("phone")).toText(),
                 firstAFirst ? QStringLiteral("840000002") : QStringLiteral("840000001"));
        // The computer whose values were overwritten keeps both conflicts;
        // the winner keeps none for the product, whose losing version brings
        // nothing new. (The customer's losing version may still bring the
        // balance of the other computer's credit sale, and then counts.)
        const QString productConflicts = QStringLiteral(
            "SELECT COUNT(*) FROM sync_conflicts WHERE entity_type = 'products' AND entity_id = ?");
        // Conflicts store the row's key as a JSON array of its key values, so the id has to be
        // wrapped in brackets and quotes to match.
        const QString productKey = QStringLiteral("[\"%1\"]").arg(ShopSeed::product(2));
        QCOMPARE(earlier.count(productConflicts, {productKey}), qint64(1));
        QCOMPARE(earlier.count(QStringLiteral("SELECT COUNT(*) FROM sync_conflicts WHERE entity_type = 'customers'")),
                 qint64(1));
        // One conflict for the price of product 2 and one for the customer's phone. A third would
        // mean that the separate edits of product 1, or one of the sales, had been taken for a
        // clash.
        QCOMPARE(earlier.count(QStringLiteral("SELECT COUNT(*) FROM sync_conflicts")), qint64(2));
        QCOMPARE(later.count(QStringLiteral("SELECT COUNT(*) FROM sync_conflicts WHERE entity_type = 'products'")),
                 qint64(0));

        for (Computer *c : {&a, &b}) {
            QCOMPARE(c->count(QStringLiteral("SELECT COUNT(*) FROM sales")), qint64(2));
            QCOMPARE(c->count(QStringLiteral("SELECT COUNT(DISTINCT document_number) FROM sales")), qint64(2));
            QCOMPARE(c->count(QStringLiteral("SELECT quantity_milli FROM inventory_balances WHERE product_id = ?"),
                              {ShopSeed::product(3)}),
                     qint64(5000));
            QCOMPARE(c->count(QStringLiteral("SELECT balance_minor FROM customers")), qint64(9000));
            verifyDerived(*c);
        }

        // Nothing new: a quiet pass on both.
        QCOMPARE(a.sync(), ReplicaSyncResult{});
        QCOMPARE(b.sync(), ReplicaSyncResult{});
    }

    void thirdComputerJoinsFromSnapshot()
    {
        ReplicaCloud cloud;
        Computer a(cloud);
        Computer b(cloud);
        ShopSeed::write(*a.db);
        addStock(a, 5000);
        a.sync();
        b.sync();
        edit(b, QStringLiteral("products"), ShopSeed::product(1), QStringLiteral("name"), QStringLiteral("Editado em B"));
        sell(b, QStringLiteral("VEN-2025-000001-BBBB"), 1000, true);
        b.sync();
        a.sync();
        // Still the snapshot from A's first pass. B's edit and sale are therefore missing from it
        // and have to reach the third computer as a packet.
        QCOMPARE(cloud.snapshotCount(), 1);

        Computer c(cloud);
        // Cleared after the new computer exists and just before its pass, so the downloads counted
        // below belong to that pass.
        cloud.google.http().clearLog();
        c.sync();
        QCOMPARE(c.contents(), a.contents());
        verifyDerived(c);
        QVERIFY(c.progress.contains(QStringLiteral("A descarregar o resumo da loja…")));
        // Every packet is seen, but only those after the snapshot were downloaded.
        for (const auto &f : cloud.filesStartingWith(QStringLiteral("korvane-v3-changes-")))
            QCOMPARE(c.setting(QStringLiteral("sync.replica.seen.") + f.name), QStringLiteral("{\"ok\":true}"));
        const int downloads = int(cloud.google.http().requestsTo("GET", QStringLiteral("/drive/v3/files/")).size());
        QCOMPARE(downloads, 2); // the snapshot and B's later packet
    }

    void refusesDamagedTruncatedAndForeignFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // empty: any error
        // Refusals with a set text are compared word for word. Damage to the bytes themselves has
        // an empty message here, which the test reads as "some error, whatever its text".
        const QString update = QStringLiteral("Atualize o Korvane nos dois aparelhos para sincronizar esta loja.");
        QTest::newRow("a byte changed") << "flip" << QString();
        QTest::newRow("cut short") << "truncate" << QString();
        QTest::newRow("sealed for another shop") << "foreign seal" << QString();
        QTest::newRow("gzip cut short inside a good seal") << "short gzip" << QString();
        QTest::newRow("another shop's packet") << "foreign packet" << update;
        QTest::newRow("name does not match its id") << "renamed" << update;
        QTest::newRow("newer schema") << "schema 16" << update;
        QTest::newRow("other protocol") << "protocol 4" << update;
        QTest::newRow("row of another shop") << "foreign row" << QStringLiteral("Os dados recebidos não correspondem à loja.");
        QTest::newRow("change without a clock") << "no clock" << QStringLiteral("Pacote de sincronização inválido.");
        QTest::newRow("snapshot changed") << "flip snapshot" << QString();
    }

    void refusesDamagedTruncatedAndForeignFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        ReplicaCloud cloud;
        Computer a(cloud);
        ShopSeed::write(*a.db);
        a.sync();
        const QStringList before = a.contents();

        // One good change after the snapshot, so a refused file is the only thing stopping it.
        PacketSpec good;
        // This packet could be applied without trouble and lies in the vault before the bad one.
        // Its customer must still be missing afterwards, which shows that a refused file stops the
        // whole pass and not just itself.
        good.changes.push_back(newCustomer(QStringLiteral("cust-good")));
        putPacket(cloud, good);

        PacketSpec bad;
        bad.changes.push_back(newCustomer(QStringLiteral("cust-bad")));
        QByteArray bytes = VaultCipher::encrypt(replica::gzipAll(packetJson(bad)), cloud.key, kReplicaCompany);
        QString name = packetName(bad.id);
        if (kind == QLatin1String("flip")) {
            // The searched text is 8 characters long, so + 20 lands 12 characters into the sealed
            // value. Swapping one letter there leaves the outer JSON readable and its length
            // unchanged, so the damage has to be noticed when the seal is opened.
            const qsizetype at = bytes.indexOf("\"data\":\"") + 20;
            bytes[at] = bytes[at] == 'A' ? 'B' : 'A';
        } else if (kind == QLatin1String("truncate")) {
            bytes.truncate(bytes.size() / 2);
        } else if (kind == QLatin1String("foreign seal")) {
            // The key is the right one and only the company id given to the cipher differs.
            // Opening it for this shop must fail, so a file cannot be moved from one shop to
            // another.
            bytes = VaultCipher::encrypt(replica::gzipAll(packetJson(bad)), cloud.key, QStringLiteral("another-shop"));
        } else if (kind == QLatin1String("short gzip")) {
            // A gzip stream ends with an 8-byte trailer, so cutting 12 bytes also removes the last
            // of the compressed data. The seal is made over the shortened bytes and opens
            // normally, which leaves the unpacking to notice the loss.
            const QByteArray gz = replica::gzipAll(packetJson(bad));
            bytes = VaultCipher::encrypt(gz.left(gz.size() - 12), cloud.key, kReplicaCompany);
        } else if (kind == QLatin1String("foreign packet")) {
            // Sealed for this shop and named for it, but the JSON inside names another company.
            // The contents have to be checked even after the seal has opened.
            bad.companyInJson = QStringLiteral("another-shop");
            bytes = VaultCipher::encrypt(replica::gzipAll(packetJson(bad)), cloud.key, kReplicaCompany);
        } else if (kind == QLatin1String("renamed")) {
            // The packet itself is unchanged. It is stored under a fresh id, so the name and the
            // id inside no longer agree.
            name = packetName(UuidGenerator::instance().v4());
        } else if (kind == QLatin1String("schema 16")) {
            bad.schema = 16;
            bytes = VaultCipher::encrypt(replica::gzipAll(packetJson(bad)), cloud.key, kReplicaCompany);
        } else if (kind == QLatin1String("protocol 4")) {
            bad.protocol = 4;
            bytes = VaultCipher::encrypt(replica::gzipAll(packetJson(bad)), cloud.key, kReplicaCompany);
        } else if (kind == QLatin1String("foreign row")) {
            // The packet's own header is right here and only the row carries another company id,
            // so the check has to look at each row's company too.
            bad.changes = {newCustomer(QStringLiteral("cust-bad"), QStringLiteral("another-shop"))};
            bytes = VaultCipher::encrypt(replica::gzipAll(packetJson(bad)), cloud.key, kReplicaCompany);
        } else if (kind == QLatin1String("no clock")) {
            // Only the clock of the row as a whole becomes null; the clocks of its columns stay.
            // Without it there is nothing to order the change by.
            bad.changes = {replica::withMember(newCustomer(QStringLiteral("cust-bad")), QStringLiteral("clock"), JsonValue())};
            bytes = VaultCipher::encrypt(replica::gzipAll(packetJson(bad)), cloud.key, kReplicaCompany);
        }
        if (kind == QLatin1String("flip snapshot")) {
            const auto snapshot = cloud.filesStartingWith(QStringLiteral("korvane-v3-snapshot-")).first();
            QByteArray sealed = snapshot.content;
            // The searched text is 7 characters long, so this is the second character of the
            // value. The spoilt copy goes in under another name as the newer snapshot, and the
            // intact one stays beside it.
            const qsizetype at = sealed.indexOf("\"mac\":\"") + 8;
            sealed[at] = sealed[at] == 'A' ? 'B' : 'A';
            cloud.google.putFile(kReplicaAccount, QStringLiteral("korvane-v3-snapshot-") + kReplicaCompany + QStringLiteral("-x.bin"),
                                 sealed);
        } else {
            cloud.google.putFile(kReplicaAccount, name, bytes);
        }

        // A computer joining and one that has the shop: both refuse, neither takes anything.
        Computer b(cloud);
        const QString joinError = b.syncError();
        QVERIFY(!joinError.isEmpty());
        if (!message.isEmpty())
            QCOMPARE(joinError, message);
        // No company, no packet marked as seen and no row state: the joining computer is as empty
        // as before, so a later pass can start from the beginning.
        QCOMPARE(b.count(QStringLiteral("SELECT COUNT(*) FROM companies")), qint64(0));
        QVERIFY(keysLike(b, QStringLiteral("sync.replica.seen.")).isEmpty());
        QVERIFY(keysLike(b, QStringLiteral("sync.replica.row.")).isEmpty());

        // The spoilt snapshot is tried on the joining computer alone, since A already holds the
        // shop. In the other cases A must also keep its list of seen packets, or the good packet
        // would be skipped by its next pass.
        if (kind != QLatin1String("flip snapshot")) {
            const QStringList seenBefore = keysLike(a, QStringLiteral("sync.replica.seen."));
            const QString error = a.syncError();
            QVERIFY(!error.isEmpty());
            if (!message.isEmpty())
                QCOMPARE(error, message);
            QCOMPARE(a.contents(), before);
            QCOMPARE(keysLike(a, QStringLiteral("sync.replica.seen.")), seenBefore);
        }
    }

    void rowsWithoutParentsWaitForThem()
    {
        ReplicaCloud cloud;
        Computer a(cloud);
        ShopSeed::write(*a.db);
        a.sync();
        const QString saleId = QStringLiteral("0190c0de-0000-7000-8000-0000000005a1");
        // The references are given real ids because rowData() would fill the required ones with
        // "x", and the sale would then lack parents of its own.
        const JsonValue sale = change(QStringLiteral("sales"),
                                      rowData(QStringLiteral("sales"), {{QStringLiteral("id"), saleId},
                                                                        {QStringLiteral("company_id"), kReplicaCompany},
                                                                        {QStringLiteral("warehouse_id"), ShopSeed::kWarehouse},
                                                                        {QStringLiteral("created_by"), ShopSeed::kUser},
                                                                        {QStringLiteral("document_number"), QStringLiteral("VEN-9")}}));
        const JsonValue item = change(QStringLiteral("sale_items"),
                                      rowData(QStringLiteral("sale_items"), {{QStringLiteral("id"), QStringLiteral("item-1")},
                                                                             {QStringLiteral("sale_id"), saleId},
                                                                             {QStringLiteral("product_id"), ShopSeed::product(1)}}));
        // The line waits; the rest of its packet goes in.
        PacketSpec lines;
        // The line names a sale that is in no packet yet, while the customer beside it depends on
        // nothing but the company.
        lines.changes.push_back(item);
        lines.changes.push_back(newCustomer(QStringLiteral("0190c0de-0000-7000-8000-0000000000d9")));
        putPacket(cloud, lines);
        const QStringList before = a.contents();
        ReplicaSyncResult r = a.sync();
        // Just the customer counts as received. The packet is marked as seen all the same, so from
        // now on the waiting line exists in this database alone and is not read from the vault
        // again.
        QCOMPARE(r.received, 1);
        QCOMPARE(a.count(QStringLiteral("SELECT COUNT(*) FROM customers")), qint64(2));
        QCOMPARE(a.count(QStringLiteral("SELECT COUNT(*) FROM sale_items")), qint64(0));
        QCOMPARE(waitingRows(a), QStringList{QStringLiteral("sale_items")});
        QVERIFY(!a.setting(QStringLiteral("sync.replica.seen.") + packetName(lines.id)).isEmpty());
        // Nothing of the waiting row goes out as this computer's own change.
        const int packets = cloud.packetCount();
        a.sync();
        QCOMPARE(cloud.packetCount(), packets);
        Q_UNUSED(before);

        // Once the sale is there, the waiting line follows it.
        PacketSpec document;
        document.changes.push_back(sale);
        putPacket(cloud, document);
        r = a.sync();
        // The new packet holds one change, yet two rows are written: the sale, and the line that
        // had been waiting for it.
        QCOMPARE(r.received, 2);
        QCOMPARE(a.count(QStringLiteral("SELECT COUNT(*) FROM sale_items WHERE sale_id = ?"), {saleId}), qint64(1));
        QCOMPARE(waitingRows(a), QStringList());
        // The entry for the waiting row stays in the table, with the status 'resolved' and a time,
        // instead of being deleted.
        QCOMPARE(a.count(QStringLiteral("SELECT COUNT(*) FROM sync_conflicts WHERE status = 'resolved' AND resolved_at IS NOT NULL")),
                 qint64(1));
    }

    // Two computers give one barcode to two products: each keeps its own, the
    // other's row waits while everything else arrives, and once a user changes
    // one of them both computers end equal.
    void rowBreakingAUniqueKeyWaitsAndTheRestArrives()
    {
        ReplicaCloud cloud;
        Computer a(cloud), b(cloud);
        ShopSeed::write(*a.db);
        a.sync();
        b.sync();
        const QString code = QStringLiteral("7890000000001");
        // Inserts straight into the table with a different id each time but one shared code. Each
        // database accepts its own row, so the clash appears only once the packets are exchanged.
        auto barcode = [&](Computer &c, const QString &id, int product) {
            auto row = ProductBarcodesCompanion::insert(id, ShopSeed::kTime, ShopSeed::kTime, c.source,
                                                        ShopSeed::product(product), code);
            c.db->insert(c.db->productBarcodes(), row);
        };
        barcode(a, QStringLiteral("barcode-a"), 1);
        barcode(b, QStringLiteral("barcode-b"), 2);
        // This edit leaves in the same packet as B's clashing barcode. Its arrival on A shows that
        // the packet was not held back as a whole.
        edit(b, QStringLiteral("products"), ShopSeed::product(2), QStringLiteral("name"), QStringLiteral("Renomeado em B"));
        // B learns of A's barcode in its one pass and uploads its own there, so A needs a second
        // pass before both sides have met the clash.
        a.sync();
        b.sync();
        a.sync();
        QCOMPARE(valueOf(a, QStringLiteral("products"), ShopSeed::product(2), QStringLiteral("name")).toText(),
                 QStringLiteral("Renomeado em B"));
        QCOMPARE(waitingRows(a), QStringList{QStringLiteral("product_barcodes")});
        QCOMPARE(waitingRows(b), QStringList{QStringLiteral("product_barcodes")});
        // The page names it by its barcode.
        const std::vector<SyncConflictEntry> open = openSyncConflicts(*a.db);
        QCOMPARE(open.size(), size_t(1));
        QCOMPARE(open.front().kind, SyncConflictEntry::Kind::Waiting);
        QCOMPARE(open.front().table, QStringLiteral("product_barcodes"));
        QCOMPARE(open.front().label, code);
        QCOMPARE(a.count(QStringLiteral("SELECT COUNT(*) FROM product_barcodes WHERE id = 'barcode-a'")), qint64(1));
        QCOMPARE(b.count(QStringLiteral("SELECT COUNT(*) FROM product_barcodes WHERE id = 'barcode-b'")), qint64(1));

        // Changing A's own row frees the first code on A, which lets B's waiting row in. B then
        // receives A's row with its new code, which no longer clashes, so no entry is left waiting
        // on either side.
        edit(a, QStringLiteral("product_barcodes"), QStringLiteral("barcode-a"), QStringLiteral("barcode"),
             QStringLiteral("7890000000002"));
        a.sync();
        b.sync();
        a.sync();
        QCOMPARE(waitingRows(a), QStringList());
        QCOMPARE(waitingRows(b), QStringList());
        QCOMPARE(a.contents(), b.contents());
        QCOMPARE(a.count(QStringLiteral("SELECT COUNT(*) FROM product_barcodes")), qint64(2));
    }

    // A deletion of a row that rows here still point at waits, and the
    // rest of the packet goes in.
    void deletionOfARowStillInUseWaits()
    {
        ReplicaCloud cloud;
        Computer a(cloud), b(cloud);
        ShopSeed::write(*a.db);
        const QString category = QStringLiteral("0190c0de-0000-7000-8000-0000000000f1");
        // Created before the first exchange and used by no product yet, so both computers start
        // with a category that could be deleted.
        a.db->insert(a.db->categories(), CategoriesCompanion::insert(category, ShopSeed::kTime, ShopSeed::kTime, a.source,
                                                                     kReplicaCompany, QStringLiteral("Bebidas")));
        a.sync();
        b.sync();
        // B puts a product into the category and uploads that. A does not sync before its deletion
        // below, so no product on A points at the category and the DELETE goes through.
        edit(b, QStringLiteral("products"), ShopSeed::product(1), QStringLiteral("category_id"), category);
        b.sync();
        a.db->execute(QStringLiteral("DELETE FROM categories WHERE id = ?"), {category});
        edit(a, QStringLiteral("products"), ShopSeed::product(3), QStringLiteral("name"), QStringLiteral("Novo nome"));
        a.sync();
        // The deletion cannot be carried out on B, where product 1 still uses the category. The
        // pass must end without an error, bring the new name of product 3 and leave the category
        // waiting.
        QCOMPARE(b.syncError(), QString());
        QCOMPARE(valueOf(b, QStringLiteral("products"), ShopSeed::product(3), QStringLiteral("name")).toText(),
                 QStringLiteral("Novo nome"));
        QCOMPARE(b.count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE id = ?"), {category}), qint64(1));
        QCOMPARE(waitingRows(b), QStringList{QStringLiteral("categories")});
    }

    // Stock received is recomputed for the products the received rows name,
    // before and after the edit, and comes out as a rebuild of the whole
    // shop would; a product no received row names keeps its stock.
    void receivedStockEqualsAFullRecompute()
    {
        ReplicaCloud cloud;
        Computer a(cloud), b(cloud);
        ShopSeed::write(*a.db);
        // Two movements of product 3, 12500 in total. The different quantities let the test pick
        // one of them by its amount on the other computer.
        addStock(a, 10000);
        addStock(a, 2500);
        a.sync();
        b.sync();
        const QString movement = b.db->selectSingle(QStringLiteral("SELECT id FROM inventory_movements "
                                                                   "WHERE quantity_milli = 10000")).at(0).toText();
        // Moved on the other computer from product 3 to product 1: only the
        // row as it was names product 3.
        edit(b, QStringLiteral("inventory_movements"), movement, QStringLiteral("product_id"), ShopSeed::product(1));
        b.sync();
        a.sync();
        QCOMPARE(a.syncError(), QString());
        // The text of each balance includes its updated_at, so the later comparison covers the
        // timestamps as well as the quantities.
        auto balances = [&] {
            QStringList out;
            for (const ResultRow &r : a.db->select(QStringLiteral(
                     "SELECT product_id, warehouse_id, quantity_milli, updated_at FROM inventory_balances "
                     "ORDER BY product_id, warehouse_id")))
                out << r.at(0).toText() + QLatin1Char('/') + r.at(1).toText() + QLatin1Char('/') +
                           QString::number(r.at(2).toInteger()) + QLatin1Char('/') + QString::number(r.at(3).toInteger());
            return out;
        };
        const QStringList received = balances();
        // The larger movement now belongs to product 1 and leaves product 3 with 2500. If the
        // recompute looked at the new version of the row alone, product 3 would still show 12500.
        QCOMPARE(a.count(QStringLiteral("SELECT quantity_milli FROM inventory_balances WHERE product_id = ?"),
                         {ShopSeed::product(1)}),
                 qint64(10000));
        QCOMPARE(a.count(QStringLiteral("SELECT quantity_milli FROM inventory_balances WHERE product_id = ?"),
                         {ShopSeed::product(3)}),
                 qint64(2500));
        // The full rebuild is the reference: what the pass worked out for a few products must
        // match it line by line.
        a.db->rebuildInventoryBalances();
        QCOMPARE(received, balances());
        verifyDerived(a);
    }

    // Payments taken on two computers against one credit sale both count in
    // the sale's paid amount and the customer's balance.
    void paymentsOnTwoComputersBothCount()
    {
        ReplicaCloud cloud;
        Computer a(cloud), b(cloud);
        ShopSeed::write(*a.db);
        a.sync();
        b.sync();
        addStock(a, 10000);
        const QString saleId = sell(a, QStringLiteral("VEN-1"), 3000, true); // 9000 on credit
        a.sync();
        b.sync();
        // Exactly one debt is expected on each computer, so front() is the credit sale. The
        // comparisons return from the lambda alone, but a failure in them still marks the test as
        // failed.
        auto pay = [&](Computer &c, qint64 amount) {
            DebtService debts(*c.db, UuidGenerator::instance(), Clock::system());
            const auto all = debts.debts(kReplicaCompany);
            QCOMPARE(all.size(), size_t(1));
            QVERIFY(debts.recordPayment(amount, all.front(), c.source).isSuccess());
        };
        // Both payments are made before either computer knows of the other's, so each is recorded
        // against the full 9000.
        pay(a, 2000);
        pay(b, 3000);
        a.sync();
        b.sync();
        a.sync();
        for (Computer *c : {&a, &b}) {
            // 2000 + 3000 = 5000 paid, which leaves 9000 - 5000 = 4000 owed. Keeping just the
            // later value of the column would lose one payment; the total has to come from both.
            QCOMPARE(valueOf(*c, QStringLiteral("sales"), saleId, QStringLiteral("paid_minor")).toInteger(), qint64(5000));
            QCOMPARE(valueOf(*c, QStringLiteral("sales"), saleId, QStringLiteral("status")).toText(),
                     QStringLiteral("partially_paid"));
            QCOMPARE(valueOf(*c, QStringLiteral("customers"), ShopSeed::kCustomer, QStringLiteral("balance_minor")).toInteger(),
                     qint64(4000));
            verifyDerived(*c);
            // Two payments are nobody's conflicting edit.
            QCOMPARE(c->count(QStringLiteral("SELECT COUNT(*) FROM sync_conflicts")), qint64(0));
        }
        QCOMPARE(a.contents(), b.contents());
        // The recomputed values are no local edit: nothing more goes out.
        const int packets = cloud.packetCount();
        a.sync();
        b.sync();
        QCOMPARE(cloud.packetCount(), packets);

        // A unit comes back on A: 3000 off what is still owed. What was paid
        // stays what was paid, on the computer that took it back and on the
        // one that received it.
        const QString item = a.db->selectSingle(QStringLiteral("SELECT id FROM sale_items WHERE sale_id = ?"), {saleId})
                                 .at(0)
                                 .toText();
        // One unit at 3000 is given back, which lowers the debt from 4000 to 1000. The paid amount
        // stays at 5000 and the status changes to partially refunded.
        InventoryLedger ledger(*a.db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system());
        QVERIFY(ReturnSale(*a.db, UuidGenerator::instance(), ledger, Clock::system())
                    .call(a.source, {ReturnLineInput{item, 1000, true}}, QStringLiteral("Devolvido"), saleId, ShopSeed::kUser)
                    .isSuccess());
        a.sync();
        b.sync();
        a.sync();
        for (Computer *c : {&a, &b}) {
            QCOMPARE(valueOf(*c, QStringLiteral("sales"), saleId, QStringLiteral("paid_minor")).toInteger(), qint64(5000));
            QCOMPARE(valueOf(*c, QStringLiteral("sales"), saleId, QStringLiteral("status")).toText(),
                     QStringLiteral("partially_refunded"));
            QCOMPARE(valueOf(*c, QStringLiteral("customers"), ShopSeed::kCustomer, QStringLiteral("balance_minor")).toInteger(),
                     qint64(1000));
            verifyDerived(*c);
        }
        QCOMPARE(a.contents(), b.contents());
    }

    // The owner activates one warehouse on each computer before they
    // synchronise: afterwards both hold the same single active warehouse,
    // and the fix is nobody's edit, so nothing bounces between them.
    void twoActivationsAtOnceLeaveOneActive()
    {
        ReplicaCloud cloud;
        Computer a(cloud), b(cloud);
        ShopSeed::write(*a.db);
        for (const QString &code : {QStringLiteral("B02"), QStringLiteral("C03")})
            QVERIFY(WarehouseService(*a.db, UuidGenerator::instance(), Clock::system()).createWarehouse(kReplicaCompany, a.source, code, code).isSuccess());
        a.sync();
        b.sync();
        // Looks the warehouse up afresh in the given computer's database and returns a copy. The
        // code must exist there, since the result is dereferenced without a check.
        auto warehouse = [](Computer &c, const QString &code) {
            return *c.db->selectRow(c.db->warehouses(), QStringLiteral("WHERE code = ?"), {code});
        };
        // Each choice is made before the other is known, so both computers are consistent on their
        // own and disagree only once their packets meet.
        WarehouseService(*a.db, UuidGenerator::instance(), Clock::system()).setPrimary(warehouse(a, QStringLiteral("B02")));
        WarehouseService(*b.db, UuidGenerator::instance(), Clock::system()).setPrimary(warehouse(b, QStringLiteral("C03")));
        a.sync();
        b.sync();
        a.sync();

        const QString active = QStringLiteral("SELECT group_concat(code) FROM warehouses WHERE active = 1");
        const QString kept = a.db->selectSingle(active).at(0).toText();
        // group_concat would give "B02,C03" for two active warehouses and a null for none, so
        // matching a single code also proves that exactly one is active. Either is accepted; what
        // matters is that both computers keep the same one.
        QVERIFY2(kept == u"B02" || kept == u"C03", qPrintable(kept));
        QCOMPARE(b.db->selectSingle(active).at(0).toText(), kept);
        QCOMPARE(a.contents(), b.contents());
        // Each computer's primary is the one left active.
        for (Computer *c : {&a, &b})
            QCOMPARE(WarehouseService(*c->db, UuidGenerator::instance(), Clock::system()).primary(kReplicaCompany)->code, kept);
        const int packets = cloud.packetCount();
        a.sync();
        b.sync();
        a.sync();
        QCOMPARE(cloud.packetCount(), packets);
    }

    // Rows of one moment (an older shop's backup made initial changes) with
    // two active warehouses: no latest activation to keep, so nothing is
    // picked for the owner and nothing goes back out.
    void activeWarehousesOfOneMomentAreLeftForTheOwner()
    {
        ReplicaCloud cloud;
        Computer a(cloud);
        ShopSeed::write(*a.db);
        a.sync();
        PacketSpec old;
        // Both changes take the default clock and the same filler timestamps from the helpers, so
        // neither activation can be called the later one.
        for (const char *code : {"CENTRAL", "MAIN"})
            old.changes.push_back(change(QStringLiteral("warehouses"),
                                         rowData(QStringLiteral("warehouses"),
                                                 {{QStringLiteral("id"), QStringLiteral("wh-") + QString::fromLatin1(code)},
                                                  {QStringLiteral("company_id"), kReplicaCompany},
                                                  {QStringLiteral("code"), QString::fromLatin1(code)},
                                                  {QStringLiteral("active"), qint64(1)}})));
        putPacket(cloud, old);
        QCOMPARE(a.sync().received, 2);
        // The seeded warehouse is active as well, hence three. With more than one active,
        // primary() gives no result, and the test expects that instead of an arbitrary choice.
        QCOMPARE(a.count(QStringLiteral("SELECT COUNT(*) FROM warehouses WHERE active = 1")), qint64(3));
        QVERIFY(!WarehouseService(*a.db, UuidGenerator::instance(), Clock::system()).primary(kReplicaCompany));
        const int packets = cloud.packetCount();
        a.sync();
        QCOMPARE(cloud.packetCount(), packets);
    }

    void tombstonesOfLedgerRowsAreIgnored()
    {
        ReplicaCloud cloud;
        Computer a(cloud);
        ShopSeed::write(*a.db);
        addStock(a, 1000);
        a.sync();
        const QString movement = a.db->selectSingle(QStringLiteral("SELECT id FROM inventory_movements")).at(0).toText();
        JsonValue tomb = change(QStringLiteral("customers"), rowData(QStringLiteral("customers"), {}));
        // A deletion is a change with a key but with null data and null clocks; only the clock of
        // the whole row is set. It is higher than change()'s default.
        tomb = JsonValue(JsonObject{{QStringLiteral("table"), QStringLiteral("inventory_movements")},
                                    {QStringLiteral("pk"), JsonValue(JsonObject{{QStringLiteral("id"), movement}})},
                                    {QStringLiteral("data"), JsonValue()},
                                    {QStringLiteral("clocks"), JsonValue()},
                                    {QStringLiteral("clock"), qint64(1900000000000000)},
                                    {QStringLiteral("source"), QStringLiteral("elsewhere")},
                                    {QStringLiteral("revision"), QStringLiteral("r-x")},
                                    {QStringLiteral("base"), JsonValue()},
                                    {QStringLiteral("initial"), false}});
        // The same deletion with another table and key, so the two differ only in what they
        // delete.
        JsonValue customerTomb = replica::withMember(tomb, QStringLiteral("table"), QStringLiteral("customers"));
        customerTomb = replica::withMember(customerTomb, QStringLiteral("pk"),
                                           JsonValue(JsonObject{{QStringLiteral("id"), ShopSeed::kCustomer}}));
        PacketSpec p;
        p.changes = {tomb, customerTomb};
        putPacket(cloud, p);
        const ReplicaSyncResult r = a.sync();
        // The customer's deletion is applied and counted, while the movement's leaves no trace.
        // The movement and its 1000 of stock must both survive.
        QCOMPARE(r.received, 1);
        QCOMPARE(a.count(QStringLiteral("SELECT COUNT(*) FROM inventory_movements")), qint64(1));
        QCOMPARE(a.count(QStringLiteral("SELECT COUNT(*) FROM customers")), qint64(0));
        QCOMPARE(a.count(QStringLiteral("SELECT quantity_milli FROM inventory_balances")), qint64(1000));
    }

    void snapshotEveryFortyPacketsKeepingTwo()
    {
        ReplicaCloud cloud;
        Computer a(cloud);
        ShopSeed::write(*a.db);
        a.sync();
        QCOMPARE(cloud.snapshotCount(), 1);
        const QString first = cloud.filesStartingWith(QStringLiteral("korvane-v3-snapshot-")).first().name;
        auto putEmpty = [&](int n) {
            for (int i = 0; i < n; ++i)
                putPacket(cloud, PacketSpec{});
        };
        // 38 packets after the snapshot, then 39, then 40: the second snapshot may appear at the
        // fortieth and not before. The packets are empty, so they add to the count without
        // changing a row, and A uploads none of its own in these passes.
        putEmpty(38); // A's own first packet is older than the snapshot
        a.sync();
        QCOMPARE(cloud.snapshotCount(), 1);
        putEmpty(1);
        a.sync();
        QCOMPARE(cloud.snapshotCount(), 1);
        putEmpty(1);
        a.sync();
        QCOMPARE(cloud.snapshotCount(), 2);
        putEmpty(40);
        a.sync();
        // Another 40 packets bring a third snapshot, and the oldest is removed from the vault, so
        // its name must be gone.
        const auto snapshots = cloud.filesStartingWith(QStringLiteral("korvane-v3-snapshot-"));
        QCOMPARE(snapshots.size(), 2);
        for (const auto &s : snapshots)
            QVERIFY(s.name != first);

        // The newest covers every packet this computer has seen.
        Computer c(cloud);
        cloud.google.http().clearLog();
        c.sync();
        QCOMPARE(c.contents(), a.contents());
        // One download, the snapshot itself. The 81 packets, A's own and 80 empty ones, are marked
        // as seen from the snapshot's list without being fetched.
        QCOMPARE(cloud.google.http().requestsTo("GET", QStringLiteral("/drive/v3/files/")).size(), 1);
        QCOMPARE(keysLike(c, QStringLiteral("sync.replica.seen.korvane-v3-changes-")).size(), qsizetype(cloud.packetCount()));
    }

    void receivedPicturesAreStoredOnceByContent()
    {
        ReplicaCloud cloud;
        Computer a(cloud);
        ShopSeed::write(*a.db);
        // Two files at different paths with the same bytes. The path differs between the products,
        // so only their content can bring them together.
        for (int i : {1, 2}) {
            const QString path = a.folder.file(QStringLiteral("p%1.png").arg(i));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("same picture bytes");
            f.close();
            a.db->execute(QStringLiteral("UPDATE products SET image_path = ? WHERE id = ?"), {path, ShopSeed::product(i)});
        }
        a.sync();
        Computer b(cloud);
        b.sync();
        // The stored name is the SHA-256 of the content, so equal pictures lead to one file and
        // both received rows point at it.
        const QString stored = b.documents + QStringLiteral("/sync-assets/") + sha256Hex(QByteArray("same picture bytes"))
                               + QStringLiteral(".img");
        QCOMPARE(QDir(b.documents + QStringLiteral("/sync-assets")).entryList(QDir::Files).size(), qsizetype(1));
        QCOMPARE(b.count(QStringLiteral("SELECT COUNT(*) FROM products WHERE image_path = ?"), {stored}), qint64(2));
        // Read back from there, the row is unchanged: nothing to send.
        QCOMPARE(b.sync(), ReplicaSyncResult{});
    }

    // The program's own pictures (the demonstration products') are the same
    // on every computer: the reference travels as it is, through an edit of
    // the product on either side, and the two files stay equal. A reference
    // that could step out of the program's pictures is no picture.
    void builtInPicturesKeepTheirReference()
    {
        ReplicaCloud cloud;
        Computer a(cloud), b(cloud);
        ShopSeed::write(*a.db);
        const QString builtIn = QStringLiteral("asset://assets/demo/products/grocery.png");
        a.db->execute(QStringLiteral("UPDATE products SET image_path = ? WHERE id = ?"), {builtIn, ShopSeed::product(1)});
        a.sync();
        b.sync();
        const auto picture = [](Computer &c, int product) {
            return c.db->selectSingle(QStringLiteral("SELECT image_path FROM products WHERE id = ?"), {ShopSeed::product(product)})
                .at(0);
        };
        QCOMPARE(picture(b, 1).toText(), builtIn);

        // An edit on the receiving computer keeps the picture on both.
        b.db->execute(QStringLiteral("UPDATE products SET sale_minor = 1234, updated_at = updated_at + 60, "
                                     "version = version + 1 WHERE id = ?"),
                      {ShopSeed::product(1)});
        b.sync();
        a.sync();
        QCOMPARE(picture(a, 1).toText(), builtIn);
        QCOMPARE(a.count(QStringLiteral("SELECT sale_minor FROM products WHERE id = ?"), {ShopSeed::product(1)}), qint64(1234));
        QCOMPARE(b.contents(), a.contents());
        QCOMPARE(a.sync(), ReplicaSyncResult{});
        // The reference was not treated as a file to copy: the folder for received pictures was
        // not even created.
        QCOMPARE(QDir(b.documents + QStringLiteral("/sync-assets")).exists(), false);

        // Letters, digits, underscores, hyphens and inner dots are accepted in the parts of the
        // path.
        for (const QString &reference : {builtIn, QStringLiteral("asset://demo/a_b-c.1.png")})
            QVERIFY2(replica::isBuiltInPicture(reference), qPrintable(reference));
        // Refused are an empty path, a leading slash, the parts "." and "..", an empty part
        // between slashes, a space, a backslash and references of another kind. Each could lead
        // elsewhere or is not in the plain form.
        for (const QString &reference :
             {QStringLiteral("asset://"), QStringLiteral("asset:///etc/passwd"), QStringLiteral("asset://a/../../b"),
              QStringLiteral("asset://a//b"), QStringLiteral("asset://a/./b"), QStringLiteral("asset://a b"),
              QStringLiteral("asset://a\\b"), QStringLiteral("/home/ana/p.png"), QStringLiteral("qrc:/a.png")})
            QVERIFY2(!replica::isBuiltInPicture(reference), qPrintable(reference));
        QVERIFY(replica::portablePicture(QStringLiteral("asset://../../etc/passwd")).isNull());
    }

    void uploadMarksTheOutboxAndNeverDuplicates()
    {
        ReplicaCloud cloud;
        Computer a(cloud);
        ShopSeed::write(*a.db);
        a.db->transaction([&] {
            // The operations stand for an outbox that existed before. They travel in the packet's
            // "legacy" list and do not add to the number of uploaded changes.
            for (int i = 0; i < 1000; ++i)
                a.db->execute(QStringLiteral("INSERT INTO sync_operations (operation_id, entity_type, entity_id, operation, "
                                             "device_id, payload_json, created_at, version, checksum) "
                                             "VALUES (?, 'product', 'p', 'CREATE', 'd', '{}', ?, 1, 'x')"),
                              {QStringLiteral("op-%1").arg(i, 4, 10, QLatin1Char('0')), qint64(i)});
        });
        // Keep the stored packet to put it back as if the bookkeeping had been lost.
        a.db->transaction([&] { a.capture(); });
        // At least two settings rows are expected, so the captured packet is spread over several
        // keys. They must be copied before the upload, which removes them.
        const auto kept = a.db->select(QStringLiteral("SELECT key, value_json, updated_at FROM app_settings WHERE key LIKE 'sync.replica.out%'"));
        QVERIFY(kept.size() >= 2);
        // The upload frees the parts without blanking them, then puts the
        // connection's setting back.
        a.db->execute(QStringLiteral("PRAGMA secure_delete = 1"));
        const int uploaded = settle(a.replica().publishInitial());
        // The 8 seeded rows: company, warehouse, role, user, customer and three products. The 1000
        // operations are marked as synced but are not part of this number.
        QCOMPARE(uploaded, 8);
        QCOMPARE(a.count(QStringLiteral("PRAGMA secure_delete")), qint64(1));
        QCOMPARE(a.count(QStringLiteral("SELECT COUNT(*) FROM sync_operations WHERE status = 'synced'")), qint64(1000));
        QVERIFY(keysLike(a, QStringLiteral("sync.replica.out")).isEmpty());
        for (const ResultRow &r : kept)
            a.db->execute(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) VALUES (?, ?, ?)"),
                          {r.at(0), r.at(1), r.at(2)});
        // The restored rows make the packet look as if it had not been sent. The upload reports
        // success again, but the vault still holds a single file.
        QCOMPARE(settle(a.replica().publishInitial()), 8);
        QCOMPARE(cloud.packetCount(), 1);

        // What arrives is the packet as captured.
        const JsonValue packet = replica::parseUtf8Json(replica::gunzipAll(
            VaultCipher::decrypt(cloud.filesStartingWith(QStringLiteral("korvane-v3-changes-")).first().content, cloud.key,
                                 kReplicaCompany)));
        QCOMPARE(int(replica::member(packet, u"legacy").array().size()), 1000);
        QCOMPARE(int(replica::member(packet, u"changes").array().size()), 8);
    }

    void packetsKeptWholeByEarlierVersionsStillGoOut()
    {
        ReplicaCloud cloud;
        Computer a(cloud);
        PacketSpec p;
        p.changes.push_back(newCustomer(QStringLiteral("cust-old")));
        // The whole packet as JSON under one key, in place of the several rows a capture writes
        // now. The database has no company row, so this packet is all there is to send.
        a.db->execute(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) VALUES (?, ?, 1)"),
                      {QStringLiteral("sync.replica.out.") + p.id, QString::fromUtf8(packetJson(p))});
        QCOMPARE(settle(a.replica().publishInitial()), 1);
        const auto files = cloud.filesStartingWith(packetName(p.id));
        QCOMPARE(files.size(), 1);
        // Compared byte for byte: the kept text is compressed and sealed as it stands, not rebuilt
        // from parsed values.
        QCOMPARE(replica::gunzipAll(VaultCipher::decrypt(files.first().content, cloud.key, kReplicaCompany)), packetJson(p));
        QVERIFY(!a.setting(QStringLiteral("sync.replica.seen.") + packetName(p.id)).isEmpty());
    }

    // A packet too large for the settings goes through a file, compressed
    // once: the first pass's snapshot carries the same changes while they
    // are every state kept, and is made from the states once a received
    // packet changed them. Another computer joins from it.
    void largeFirstPacketIsCompressedOnceForPacketAndSnapshot_data()
    {
        QTest::addColumn<bool>("received");
        QTest::newRow("alone") << false;
        QTest::newRow("another computer's packet applied") << true;
    }

    void largeFirstPacketIsCompressedOnceForPacketAndSnapshot()
    {
        QFETCH(bool, received);
        // Must come before the first sync, as the threshold is read by the capture; its destructor
        // puts the old value back at the end of each data row.
        const SpillEveryPacket spill;
        ReplicaCloud cloud;
        Computer a(cloud);
        ShopSeed::write(*a.db, 40);
        addStock(a, 7000);
        sell(a, QStringLiteral("VEN-2025-000001-AAAA"), 1000, true);
        PacketSpec other;
        other.changes.push_back(newCustomer(QStringLiteral("cust-elsewhere")));
        // Placed in the vault before A's first pass, so that pass both uploads its own changes and
        // applies this one before the snapshot is made.
        if (received)
            putPacket(cloud, other);
        const ReplicaSyncResult first = a.sync();
        QCOMPARE(first.received, received ? 1 : 0);
        QCOMPARE(cloud.packetCount(), received ? 2 : 1);
        QCOMPARE(cloud.snapshotCount(), 1);

        // With the other packet present there are two files, and A's own is the one whose name
        // does not carry that packet's id.
        QByteArray ownSealed;
        for (const auto &f : cloud.filesStartingWith(QStringLiteral("korvane-v3-changes-")))
            if (f.name != packetName(other.id))
                ownSealed = f.content;
        const JsonValue packet = openedFile(cloud, ownSealed);
        const JsonValue snapshot =
            openedFile(cloud, cloud.filesStartingWith(QStringLiteral("korvane-v3-snapshot-")).first().content);
        const JsonValue states = keptStates(a);
        QCOMPARE(int(states.array().size()), first.uploaded + (received ? 1 : 0));
        // Alone, the packet's changes are exactly the states kept. With a received row there is
        // one more state than the packet has, so the snapshot cannot reuse the packet's changes
        // and the two must differ.
        QCOMPARE(replica::member(packet, u"changes") == states, !received);
        QCOMPARE(int(replica::member(packet, u"changes").array().size()), first.uploaded);
        QVERIFY(replica::member(snapshot, u"changes") == states);
        QVERIFY(replica::member(packet, u"legacy").isArray());
        // The snapshot lists the packets it already contains, the received one included, so a
        // joining computer does not need to fetch them.
        QCOMPARE(int(replica::member(snapshot, u"covers").array().size()), received ? 2 : 1);
        QVERIFY(keysLike(a, QStringLiteral("sync.replica.out")).isEmpty());
        QCOMPARE(spilledFiles(a), QStringList());

        Computer b(cloud);
        b.sync();
        QCOMPARE(b.contents(), a.contents());
        verifyDerived(b);
        // Later packets through a file too, and nothing left behind.
        edit(a, QStringLiteral("products"), ShopSeed::product(2), QStringLiteral("name"), QStringLiteral("Outro nome"));
        QCOMPARE(a.sync().uploaded, 1);
        b.sync();
        QCOMPARE(b.contents(), a.contents());
        QCOMPARE(spilledFiles(a), QStringList());
    }

    // A pass stopped at any point of a spilled first packet's way leaves
    // what the next pass finishes: every change arrives once, and no file
    // is left behind.
    void stoppedFirstPublishIsFinishedByTheNextPass_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::newRow("capture not committed") << "rolled back";
        QTest::newRow("captured, not uploaded") << "captured";
        QTest::newRow("uploaded, not noted") << "uploaded";
    }

    void stoppedFirstPublishIsFinishedByTheNextPass()
    {
        QFETCH(QString, stop);
        const SpillEveryPacket spill;
        ReplicaCloud cloud;
        Computer a(cloud);
        ShopSeed::write(*a.db, 20);
        sell(a, QStringLiteral("VEN-2025-000001-AAAA"), 1000, true);
        // The exception makes the transaction roll back, which removes the settings rows but not
        // the file, since a file is outside the database's transaction. The next pass has to
        // capture again and clear the stray file.
        if (stop == QLatin1String("rolled back")) {
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, a.db->transaction([&] {
                QVERIFY(a.capture().spilled.has_value());
                throw std::runtime_error("stopped");
            }));
            QCOMPARE(spilledFiles(a).size(), 1); // written, but no header names it
            QVERIFY(keysLike(a, QStringLiteral("sync.replica.")).isEmpty());
        } else {
            const replica::CaptureOutcome captured = a.db->transaction([&] { return a.capture(); });
            QVERIFY(captured.spilled.has_value());
            QCOMPARE(spilledFiles(a).size(), 1);
            if (stop == QLatin1String("uploaded")) {
                // The vault file was made, but the note that follows it was lost.
                const QString file = captured.spilled->path;
                // The upload removes the changes file, so a copy is set aside and renamed back
                // afterwards. Together with the restored settings rows this gives the state just
                // before the upload was noted, while the vault already has the packet.
                QVERIFY(QFile::copy(file, file + QStringLiteral(".kept")));
                const auto kept = a.db->select(
                    QStringLiteral("SELECT key, value_json, updated_at FROM app_settings WHERE key LIKE 'sync.replica.out%'"));
                QVERIFY(settle(a.replica().publishInitial()) > 0);
                QVERIFY(QFile::rename(file + QStringLiteral(".kept"), file));
                for (const ResultRow &r : kept)
                    a.db->execute(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) VALUES (?, ?, ?)"),
                                  {r.at(0), r.at(1), r.at(2)});
            }
        }

        // The same pass has to capture anew, upload what was captured, or recognise the packet
        // already in the vault, depending on where the earlier one stopped. In each case one
        // packet must result.
        a.sync();
        QCOMPARE(cloud.packetCount(), 1);
        const JsonValue packet =
            openedFile(cloud, cloud.filesStartingWith(QStringLiteral("korvane-v3-changes-")).first().content);
        // Nothing may be missing or sent twice: the packet's changes equal the kept states in
        // content and order.
        QVERIFY(replica::member(packet, u"changes") == keptStates(a));
        QVERIFY(keysLike(a, QStringLiteral("sync.replica.out")).isEmpty());
        QCOMPARE(spilledFiles(a), QStringList());
        Computer b(cloud);
        b.sync();
        QCOMPARE(b.contents(), a.contents());
    }

    // A kept packet whose changes' file is lost (removed, a byte changed, or
    // a backup from before its upload restored) holds no pass up and loses
    // nothing: every row state kept is sent again with its own clocks, a
    // deletion too, and the other computer keeps its own later edit and
    // finds no conflict in states it already had.
    void lostSpilledPacketIsSentAgainInFull_data()
    {
        QTest::addColumn<QString>("loss");
        QTest::newRow("file removed") << "removed";
        QTest::newRow("a byte changed") << "changed";
        QTest::newRow("backup from before its upload restored") << "restored";
    }

    void lostSpilledPacketIsSentAgainInFull()
    {
        QFETCH(QString, loss);
        const SpillEveryPacket spill;
        ReplicaCloud cloud;
        Computer a(cloud);
        ShopSeed::write(*a.db, 20);
        a.sync();
        Computer b(cloud);
        b.sync();
        QCOMPARE(b.contents(), a.contents());

        // An edit, a deletion and a sale, so the lost packet holds changed, removed and new rows.
        edit(a, QStringLiteral("products"), ShopSeed::product(1), QStringLiteral("name"), QStringLiteral("Nome de A"));
        a.db->execute(QStringLiteral("DELETE FROM products WHERE id = ?"), {ShopSeed::product(20)});
        sell(a, QStringLiteral("VEN-2025-000001-AAAA"), 1000, true);
        // Captured, not yet uploaded.
        const replica::CaptureOutcome captured = a.db->transaction([&] { return a.capture(); });
        QVERIFY(captured.spilled.has_value());
        const QString file = captured.spilled->path;
        const QString backup = a.folder.file(QStringLiteral("backup.sqlite"));
        if (loss == QLatin1String("removed")) {
            QVERIFY(QFile::remove(file));
        } else if (loss == QLatin1String("changed")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(f.size() / 2));
            // peek() leaves the position where it was, so the write replaces that same byte.
            // Flipping one bit always gives a different value, and the file keeps its size, so a
            // check of the length would not notice.
            const char flipped = char(f.peek(1).at(0) ^ 0x40);
            QCOMPARE(f.write(&flipped, 1), qint64(1));
        } else {
            // The copy is taken while the packet is still waiting to go out. The real database
            // then uploads it and deletes the file, so the restored copy will name a file that no
            // longer exists.
            a.db->execute(QStringLiteral("VACUUM INTO ?"), {backup});
            QCOMPARE(a.sync().uploaded, captured.changes);
            QVERIFY(!QFile::exists(file));
        }

        // In the restored case B already receives A's changes here; in the others it finds nothing
        // new. Its own edit afterwards is one that A's repeated states must not overwrite.
        b.sync();
        edit(b, QStringLiteral("products"), ShopSeed::product(2), QStringLiteral("name"), QStringLiteral("Nome de B"));
        b.sync();
        if (loss == QLatin1String("restored")) {
            const QString path = a.db->path();
            // Closed and released before the files are removed. The -wal and -shm files have to go
            // too: SQLite could otherwise apply the old database's log to the backup.
            a.db->close();
            a.db.reset();
            for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                QFile::remove(path + suffix);
            QVERIFY(QFile::copy(backup, path));
            a.db = AppDatabase::openFile(path);
            // The restored database still has the packet's header, so the next pass starts with a
            // packet to send whose changes cannot be read.
            QCOMPARE(keysLike(a, QStringLiteral("sync.replica.out.")).size(), 1);
        }

        QCOMPARE(a.syncError(), QString());
        QVERIFY(keysLike(a, QStringLiteral("sync.replica.out")).isEmpty());
        QCOMPARE(spilledFiles(a), QStringList());
        // B goes first to take in the states sent again, then A runs once more so that both have
        // seen everything before they are compared.
        b.sync();
        a.sync();
        QCOMPARE(b.contents(), a.contents());
        QCOMPARE(valueOf(b, QStringLiteral("products"), ShopSeed::product(1), QStringLiteral("name")).toText(),
                 QStringLiteral("Nome de A"));
        QCOMPARE(valueOf(a, QStringLiteral("products"), ShopSeed::product(2), QStringLiteral("name")).toText(),
                 QStringLiteral("Nome de B"));
        // The deleted product must stay deleted. If just the rows still present were sent again, B
        // would keep it in the two cases where the first upload did not happen.
        QCOMPARE(b.count(QStringLiteral("SELECT COUNT(*) FROM products WHERE id = ?"), {ShopSeed::product(20)}),
                 qint64(0));
        // B already had most of the states sent again. Receiving the same state a second time must
        // not be reported as a conflict.
        QCOMPARE(b.count(QStringLiteral("SELECT COUNT(*) FROM sync_conflicts")), qint64(0));
        verifyDerived(b);
        // Nothing is sent again once the packet is in place.
        QCOMPARE(a.sync().uploaded, 0);
    }

    void anotherLocalShopIsRefused()
    {
        ReplicaCloud cloud;
        Computer a(cloud);
        a.db->insert(a.db->companies(), CompaniesCompanion::insert(QStringLiteral("other-shop"), ShopSeed::kTime,
                                                                   ShopSeed::kTime, QStringLiteral("d"), QStringLiteral("Outra")));
        // The database holds a company with another id and the vault is empty, so the refusal
        // comes from comparing the local company with the expected one. It must happen before
        // anything is uploaded, as the packet count then shows.
        QCOMPARE(a.syncError(), QStringLiteral("A loja local não corresponde à loja do Google Drive."));
        QCOMPARE(cloud.packetCount(), 0);
    }
};

// Runs the tests with an event loop but without a display. The class is declared in a .cpp file,
// so its generated meta-object code has to be included at the end, after the declaration.
QTEST_GUILESS_MAIN(TestDriveReplicaSync)
#include "test_drive_replica_sync.moc"
