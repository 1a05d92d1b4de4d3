/*
 * Runs ReplicaCapture against a database file of its own and checks what a capture leaves in
 * app_settings: one state per captured row, plus an outgoing packet that lists the changes. A test
 * typically seeds a shop, captures once to get a baseline, edits tables or picture files directly,
 * captures again and compares the change count and the stored states. The baseline matters because
 * a row without a stored state counts as an initial change, not as an edit. The clock moves only
 * when a test moves it, so clocks can be compared as exact numbers.
 */
#include "core/sync/replica/replica_capture.h"
#include "core/sync/replica/replica_gzip.h"
#include "core/sync/replica/replica_json.h"
#include "core/sync/replica/replica_keeping.h"
#include "core/sync/replica/replica_packet_writer.h"
#include "core/sync/replica/replica_upload.h"
#include "core/sync/vault_cipher.h"
#include "replica_fixture.h"

#include <QBuffer>
#include <QFile>
#include <QtTest>

using namespace korvane;
using namespace korvane::replica;
using namespace korvane::test;

namespace {

// editedColumnTakesTheNewClock expects exactly this number as the first clock given to an edit, so
// it has to stay above the clocks of the seeded rows.
constexpr qint64 kNowMicros = 1750000000000000; // after every row's own time

// The state of one computer. The order of members matters: db is opened from a path inside folder,
// so folder must be declared first, and it is then also destroyed after db.
struct Local {
    ReplicaCloud *cloud = nullptr;
    TempFolder folder;
    std::shared_ptr<AppDatabase> db = AppDatabase::openFile(folder.file(QStringLiteral("db.sqlite")));
    FixedClock clock{Timestamp::fromMicros(kNowMicros)};
    SeqUuids uuids;
    QString source = QStringLiteral("source-a");

    // Keeping and capture are built anew inside one transaction on each call, so a second capture
    // compares with what the database holds and not with objects left over from the first.
    CaptureOutcome capture()
    {
        return db->transaction([&] {
            ReplicaKeeping keeping(*db, clock);
            return ReplicaCapture(*db, keeping, kReplicaCompany, source, uuids, clock).run();
        });
    }

    // Looks a state up by its row key, which is the JSON array of the primary key values, for
    // example ["pay-1"]. This form fits tables with a single key column; the id is put in without
    // escaping, so it must contain no quote or backslash. The result is empty when no state is
    // stored, and callers that dereference it at once rely on an earlier capture of that row.
    std::optional<RowState> state(const QString &table, const QString &id)
    {
        return db->transaction([&] {
            ReplicaKeeping keeping(*db, clock);
            return keeping.load(table, QStringLiteral("[\"%1\"]").arg(id));
        });
    }

    QStringList keys(const QString &prefix)
    {
        return db->transaction([&] { return ReplicaKeeping(*db, clock).keysWithPrefix(prefix); });
    }

    // The outgoing packet that a capture stored, as JSON.
    JsonValue packet(const QString &id)
    {
        // Each part is a JSON string of base64 text. It is decoded on its own, because padding at
        // the end of one part would otherwise land in the middle of the joined text.
        QByteArray compressed;
        // The dot after the id keeps a packet whose id merely starts with the same characters out
        // of the list. The parts are joined in the order the keys come back, so that order has to
        // be the order of the parts.
        for (const QString &key : keys(QStringLiteral("sync.replica.outpart.") + id + QLatin1Char('.'))) {
            const auto row = db->selectSingle(QStringLiteral("SELECT value_json FROM app_settings WHERE key = ?"), {key});
            compressed += QByteArray::fromBase64(parseJson(row.at(0).toText()).toString().toLatin1());
        }
        // Unpacking waits until the parts are joined, since a single part need not be a complete
        // gzip stream.
        return parseUtf8Json(gunzipAll(compressed));
    }

    // Every app_settings row, for "nothing was written" checks.
    QStringList settings()
    {
        // updated_at is part of each line, so a value rewritten unchanged at a later time still
        // shows as a difference. Sorting by key makes two lists comparable with a plain ==.
        QStringList out;
        for (const ResultRow &r : db->select(QStringLiteral("SELECT key, value_json, updated_at FROM app_settings ORDER BY key")))
            out << r.at(0).toText() + QLatin1Char('=') + r.at(1).toText() + QLatin1Char('@') + r.at(2).toText();
        return out;
    }

    void exec(const QString &sql, const SqlValues &binds = {}) { db->execute(sql, binds); }
};

// The clock a row gets from its own columns: seconds turned into microseconds, with the version
// added in the low digits. Time 777 with version 0 gives 777000000. Within the same second a
// higher version gives a larger clock, as long as versions stay below 1000000.
qint64 ownClock(qint64 seconds, qint64 version)
{
    return seconds * 1000000 + version;
}

const QString kSale = QStringLiteral("0190c0de-0000-7000-8000-00000000e5a1");
const QString kItem = QStringLiteral("0190c0de-0000-7000-8000-00000000e5b1");
const QString kAudit = QStringLiteral("0190c0de-0000-7000-8000-00000000a0d1");

// A sale with one line, an audit entry, a permission granted to the role
// and two pending outbox rows.
void writeHistory(Local &l)
{
    // One hour after the shop's rows, which makes the sale's clock the largest of all the history
    // and seed rows. The first test expects that value as the stored clock.
    const qint64 saleTime = ShopSeed::kTime.sqlSeconds() + 3600;
    // Refers to the warehouse and user ids of ShopSeed, so ShopSeed::write has to run before this
    // function.
    l.exec(QStringLiteral("INSERT INTO sales (id, created_at, updated_at, version, device_id, company_id, warehouse_id, "
                          "document_number, status, subtotal_minor, total_minor, cost_minor, paid_minor, created_by) "
                          "VALUES (?, ?, ?, 3, 'd', ?, ?, 'VEN-1', 'paid', 100, 100, 50, 100, ?)"),
           {kSale, saleTime, saleTime, kReplicaCompany, ShopSeed::kWarehouse, ShopSeed::kUser});
    // A sale line is inserted with neither time nor version, so its clock has to come from the
    // sale it belongs to.
    l.exec(QStringLiteral("INSERT INTO sale_items (id, sale_id, product_id, description, quantity_milli, "
                          "unit_price_minor, unit_cost_minor, total_minor) VALUES (?, ?, ?, 'x', 1000, 100, 50, 100)"),
           {kItem, kSale, ShopSeed::product(1)});
    l.exec(QStringLiteral("INSERT INTO audit_logs (id, company_id, action, entity_type, entity_id, device_id, created_at) "
                          "VALUES (?, ?, 'inventory.move', 'product', 'p', 'd', 777)"),
           {kAudit, kReplicaCompany});
    l.exec(QStringLiteral("INSERT INTO permissions (code, description) VALUES ('sales.create', 'Vender')"));
    l.exec(QStringLiteral("INSERT INTO role_permissions (role_id, permission_code) VALUES (?, 'sales.create')"),
           {ShopSeed::kRole});
    // Inserted out of order, so the sorted list in the packet cannot simply be the insertion
    // order.
    for (const char *id : {"op-2", "op-1", "op-3"}) {
        // id[3] is the digit of the id: op-2 gets created_at 2 and stays pending, while op-3 is
        // the synced one that must not appear in the packet.
        l.exec(QStringLiteral("INSERT INTO sync_operations (operation_id, entity_type, entity_id, operation, device_id, "
                              "payload_json, created_at, version, status, checksum) VALUES (?, 'sale', 's', 'CREATE', "
                              "'d', '{}', ?, 1, ?, 'x')"),
               {QString::fromLatin1(id), qint64(id[3] - '0'), id[3] == '3' ? QStringLiteral("synced") : QStringLiteral("pending")});
    }
}

} // namespace

// Qt Test calls each private slot as a separate test. Each slot creates its own Local, so no rows
// or states carry over between them; the spill size is the exception, being a static setting of
// OutgoingPacketWriter.
class TestReplicaCapture : public QObject {
    Q_OBJECT

private slots:
    void firstCaptureMakesEveryRowAnInitialChange()
    {
        Local l;
        ShopSeed::write(*l.db);
        writeHistory(l);
        const CaptureOutcome outcome = l.capture();
        // company, warehouse, role, user, customer, 3 products, permission,
        // role permission, sale, sale item, audit entry
        QCOMPARE(outcome.changes, 13);

        // The seed rows carry version 1, so their clock is the seed time in microseconds plus 1.
        const qint64 seeded = ownClock(ShopSeed::kTime.sqlSeconds(), 1);
        const auto product = l.state(QStringLiteral("products"), ShopSeed::product(2));
        QVERIFY(product);
        QCOMPARE(product->clock, seeded);
        QVERIFY(product->initial);
        // There is no earlier revision to build on, so an initial change has a null base.
        QVERIFY(product->base.isNull());
        QCOMPARE(product->source, l.source);
        // At the first capture no column is newer than another: each column clock starts at the
        // clock of the row.
        for (const auto &[column, clock] : product->clocks.object())
            QCOMPARE(clock.toInteger(), seeded);
        QCOMPARE(member(product->data, u"sale_minor").toInteger(), qint64(2000));
        // The primary key is kept as an object with column names, unlike the row key used for
        // lookup, which is an array of the bare values.
        QCOMPARE(product->pk.toJsonText(), QStringLiteral("{\"id\":\"%1\"}").arg(ShopSeed::product(2)));

        // Lines take their document's clock, the audit its creation time, a
        // permission without times 0.
        const qint64 saleClock = ownClock(ShopSeed::kTime.sqlSeconds() + 3600, 3);
        QCOMPARE(l.state(QStringLiteral("sales"), kSale)->clock, saleClock);
        QCOMPARE(l.state(QStringLiteral("sale_items"), kItem)->clock, saleClock);
        QCOMPARE(l.state(QStringLiteral("audit_logs"), kAudit)->clock, ownClock(777, 0));
        QCOMPARE(l.state(QStringLiteral("permissions"), QStringLiteral("sales.create"))->clock, qint64(0));
        // This table has a two-column primary key, so the row key holds both values and
        // Local::state, which builds one-value keys, cannot be used.
        const auto link = l.db->transaction([&] {
            return ReplicaKeeping(*l.db, l.clock)
                .load(QStringLiteral("role_permissions"), QStringLiteral("[\"%1\",\"sales.create\"]").arg(ShopSeed::kRole));
        });
        QVERIFY(link);
        // The link was inserted without any time, yet it takes the clock of the seeded rows and
        // not the 0 of the permission it points to.
        QCOMPARE(link->clock, seeded);

        // Each computer keeps its own device id: the company travels with "local".
        QCOMPARE(member(l.state(QStringLiteral("companies"), kReplicaCompany)->data, u"device_id").toString(),
                 QStringLiteral("local"));

        const JsonValue packet = l.packet(outcome.packetId);
        QCOMPARE(member(packet, u"id").toString(), outcome.packetId);
        QCOMPARE(member(packet, u"protocol").toInteger(), qint64(3));
        QCOMPARE(member(packet, u"schema").toInteger(), qint64(15));
        QCOMPARE(member(packet, u"companyId").toString(), kReplicaCompany);
        QCOMPARE(int(member(packet, u"changes").array().size()), 13);
        QCOMPARE(member(packet, u"legacy").toJsonText(), QStringLiteral("[\"op-1\",\"op-2\"]"));
        QStringList order;
        // Only neighbouring repeats are collapsed. If the changes of one table were split into two
        // runs, its name would appear twice and the comparison would fail.
        for (const JsonValue &c : member(packet, u"changes").array())
            if (order.isEmpty() || order.last() != member(c, u"table").toString())
                order << member(c, u"table").toString();
        // Rows come after the rows they refer to: roles and permissions before role_permissions,
        // sales before sale_items.
        QCOMPARE(order, (QStringList{"companies", "warehouses", "products", "roles", "permissions", "role_permissions",
                                     "users", "customers", "sales", "sale_items", "audit_logs"}));
        // The stored clock ends at the largest clock among the captured rows, here the sale's, and
        // not at the current time.
        QCOMPARE(member(l.db->transaction([&] { return *ReplicaKeeping(*l.db, l.clock).setting(QStringLiteral("sync.replica.clock")); }), u"value").toInteger(),
                 saleClock);
    }

    void captureWithoutChangesWritesNothing()
    {
        Local l;
        ShopSeed::write(*l.db);
        l.capture();
        const QStringList before = l.settings();
        // One minute later, so that a setting written again with the same value would differ in
        // updated_at.
        l.clock.advanceMillis(60000);
        const CaptureOutcome again = l.capture();
        QCOMPARE(again.changes, 0);
        QVERIFY(again.packetId.isEmpty());
        QCOMPARE(l.settings(), before);
    }

    void editedColumnTakesTheNewClock()
    {
        Local l;
        ShopSeed::write(*l.db);
        l.capture();
        // Copied before the edit, because the next capture replaces the stored state.
        const RowState before = *l.state(QStringLiteral("products"), ShopSeed::product(1));
        // This edit moves updated_at and version along with the name. The one on product 2 below
        // touches neither, so it can be found only by comparing content.
        l.exec(QStringLiteral("UPDATE products SET name = 'Novo', updated_at = updated_at + 5, version = 2 WHERE id = ?"),
               {ShopSeed::product(1)});
        l.exec(QStringLiteral("UPDATE products SET sale_minor = 1 WHERE id = ?"), {ShopSeed::product(2)});
        const CaptureOutcome outcome = l.capture();
        QCOMPARE(outcome.changes, 2);

        const RowState first = *l.state(QStringLiteral("products"), ShopSeed::product(1));
        const RowState second = *l.state(QStringLiteral("products"), ShopSeed::product(2));
        // The clock stands still: each new version still gets a larger clock.
        QCOMPARE(std::min(first.clock, second.clock), kNowMicros);
        QCOMPARE(std::max(first.clock, second.clock), kNowMicros + 1);
        QVERIFY(!first.initial);
        // The base names the revision the edit was made on, which links each change to the one
        // before it.
        QCOMPARE(first.base.toString(), before.revision);
        QVERIFY(first.revision != before.revision);
        // Clocks are kept per column: the three edited columns take the new clock of the row, and
        // the others keep the clock of the first capture.
        for (const auto &[column, clock] : first.clocks.object()) {
            const bool changed = column == QLatin1String("name") || column == QLatin1String("updated_at")
                                 || column == QLatin1String("version");
            QCOMPARE(clock.toInteger(), changed ? first.clock : before.clock);
        }
    }

    void deletedRowsMakeTombstonesExceptInLedgers()
    {
        Local l;
        ShopSeed::write(*l.db);
        writeHistory(l);
        // Written before the first capture, so that the payment has a stored state when its row is
        // deleted later.
        l.exec(QStringLiteral("INSERT INTO payments (id, created_at, updated_at, version, device_id, company_id, "
                              "sale_id, method, amount_minor) VALUES ('pay-1', 1, 1, 1, 'd', ?, ?, 'cash', 100)"),
               {kReplicaCompany, kSale});
        l.capture();
        const RowState customer = *l.state(QStringLiteral("customers"), ShopSeed::kCustomer);
        l.exec(QStringLiteral("DELETE FROM customers WHERE id = ?"), {ShopSeed::kCustomer});
        l.exec(QStringLiteral("DELETE FROM payments"));
        l.exec(QStringLiteral("UPDATE customers SET name = 'x'")); // no rows left: nothing
        const CaptureOutcome outcome = l.capture();
        // Only the customer counts. The deleted payment belongs to a ledger table, so its
        // disappearance is not a change.
        QCOMPARE(outcome.changes, 1);

        const RowState tomb = *l.state(QStringLiteral("customers"), ShopSeed::kCustomer);
        QVERIFY(tomb.isTombstone());
        // A tombstone has no columns left and so no column clocks; it still carries the primary
        // key and the last revision as its base, which tell what was deleted.
        QVERIFY(tomb.clocks.isNull());
        QCOMPARE(tomb.base.toString(), customer.revision);
        QCOMPARE(tomb.pk.toJsonText(), customer.pk.toJsonText());
        QVERIFY(!tomb.initial);
        // The ledger row keeps its last state with data.
        QVERIFY(!l.state(QStringLiteral("payments"), QStringLiteral("pay-1"))->isTombstone());
        // Still gone at the next capture: no second tombstone.
        QCOMPARE(l.capture().changes, 0);
    }

    void reinsertedRowIsNoTombstone()
    {
        Local l;
        ShopSeed::write(*l.db);
        l.capture();
        const QString id = ShopSeed::kCustomer;
        const auto row = l.db->selectSingle(QStringLiteral("SELECT * FROM customers WHERE id = ?"), {id});
        // Deletes and inserts the row between two captures, so capture sees only the result.
        // Columns not listed fall back to their defaults, and the expected count of 0 below holds
        // only while the seeded customer has those same values there.
        auto reinsert = [&](const QString &name) {
            l.exec(QStringLiteral("DELETE FROM customers WHERE id = ?"), {id});
            l.exec(QStringLiteral("INSERT INTO customers (id, created_at, updated_at, version, device_id, company_id, name) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                   {id, row.value(u"created_at"), row.value(u"updated_at"), row.value(u"version"), row.value(u"device_id"),
                    kReplicaCompany, name});
        };
        reinsert(row.text(u"name"));
        QCOMPARE(l.capture().changes, 0);
        // With another name the same steps count as an ordinary edit of a row that still exists.
        reinsert(QStringLiteral("Outro nome"));
        QCOMPARE(l.capture().changes, 1);
        const RowState s = *l.state(QStringLiteral("customers"), id);
        QVERIFY(!s.isTombstone());
        QCOMPARE(member(s.data, u"name").toString(), QStringLiteral("Outro nome"));
    }

    void picturesTravelInsideTheRow()
    {
        Local l;
        ShopSeed::write(*l.db);
        const QString picture = l.folder.file(QStringLiteral("p1.png"));
        QFile f(picture);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("first picture");
        f.close();
        l.exec(QStringLiteral("UPDATE products SET image_path = ? WHERE id = ?"), {picture, ShopSeed::product(1)});
        // A path to a file that does not exist: the state gets null for the column, and the
        // capture still completes.
        l.exec(QStringLiteral("UPDATE products SET image_path = ? WHERE id = ?"),
               {l.folder.file(QStringLiteral("missing.png")), ShopSeed::product(2)});
        l.capture();
        // The table holds a path, but the state holds the content of the file as base64, since a
        // path means nothing on another computer.
        QCOMPARE(member(l.state(QStringLiteral("products"), ShopSeed::product(1))->data, u"image_path").toString(),
                 QString::fromLatin1(QByteArray("first picture").toBase64()));
        QVERIFY(member(l.state(QStringLiteral("products"), ShopSeed::product(2))->data, u"image_path").isNull());

        // A new picture under the same path is a changed column.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("second picture");
        f.close();
        // The products table was not touched this time; the change comes from the content of the
        // file alone.
        QCOMPARE(l.capture().changes, 1);
        const RowState s = *l.state(QStringLiteral("products"), ShopSeed::product(1));
        QCOMPARE(member(s.data, u"image_path").toString(), QString::fromLatin1(QByteArray("second picture").toBase64()));
        QCOMPARE(member(s.clocks, u"image_path").toInteger(), s.clock);
        // Only the picture column moves to the new clock, while the name keeps its older one.
        QVERIFY(member(s.clocks, u"name").toInteger() < s.clock);
    }

    // Row states kept the old way, one value per table, are taken over once
    // and compared like any other.
    void takesOverRowStatesKeptPerTable()
    {
        Local l;
        ShopSeed::write(*l.db);
        l.capture();
        const QString prefix = QStringLiteral("sync.replica.row.customers.");
        JsonObject legacy;
        // Rebuilds the old form from the current states, one object for the whole table, and
        // deletes each state it has copied. The key list is complete before the loop starts, so
        // deleting inside it is harmless.
        for (const QString &key : l.keys(prefix)) {
            const auto row = l.db->selectSingle(QStringLiteral("SELECT value_json FROM app_settings WHERE key = ?"), {key});
            // Cuts off the prefix and the five characters that follow it, which leaves the row key
            // in the same form as the ["gone"] used below.
            legacy.emplace_back(key.mid(prefix.size() + 5), parseJson(row.at(0).toText()));
            l.exec(QStringLiteral("DELETE FROM app_settings WHERE key = ?"), {key});
        }
        QCOMPARE(int(legacy.size()), 1);
        // A customer removed since, whose state only the old keeping has.
        JsonValue gone = withMember(legacy.front().second, key::pk, JsonValue(JsonObject{{QStringLiteral("id"), QStringLiteral("gone")}}));
        gone = withMember(gone, key::data, withMember(member(gone, key::data), QStringLiteral("id"), QStringLiteral("gone")));
        legacy.emplace_back(QStringLiteral("[\"gone\"]"), gone);
        // The index of the table goes too, so that the old value is the only record left of these
        // customers.
        l.exec(QStringLiteral("DELETE FROM app_settings WHERE key = 'sync.replica.index.customers'"));
        l.exec(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('sync.replica.rows.customers', ?, 1)"),
               {JsonValue(legacy).toJsonText()});

        const CaptureOutcome outcome = l.capture();
        // The seeded customer equals its taken-over state and gives no change. The one change is
        // "gone", which has a state but no row and so becomes a tombstone.
        QCOMPARE(outcome.changes, 1);
        QVERIFY(l.state(QStringLiteral("customers"), QStringLiteral("gone"))->isTombstone());
        QVERIFY(!l.state(QStringLiteral("customers"), ShopSeed::kCustomer)->isTombstone());
        // The old value is removed once it has been taken over, so the next capture cannot read it
        // a second time.
        QVERIFY(l.keys(QStringLiteral("sync.replica.rows.")).isEmpty());
        QCOMPARE(l.capture().changes, 0);
    }

    // The per-bucket sums skip unchanged rows; every kind of edit must still
    // open its bucket.
    void everyEditIsFoundAmongManyRows()
    {
        Local l;
        ShopSeed::write(*l.db, 2000);
        l.capture();
        l.exec(QStringLiteral("UPDATE products SET shelf = 'B2' WHERE id = ?"), {ShopSeed::product(1500)});
        l.exec(QStringLiteral("UPDATE products SET description = NULL WHERE id = ?"), {ShopSeed::product(7)});
        // NULL to an empty string is a real change, so the comparison has to tell the two apart.
        l.exec(QStringLiteral("UPDATE products SET description = '' WHERE id = ?"), {ShopSeed::product(8)});
        l.exec(QStringLiteral("DELETE FROM products WHERE id = ?"), {ShopSeed::product(1999)});
        const CaptureOutcome outcome = l.capture();
        // product 7 had no description already: no change there.
        QCOMPARE(outcome.changes, 3);
        QCOMPARE(member(l.state(QStringLiteral("products"), ShopSeed::product(8))->data, u"description").toString(),
                 QString());
        // toString() alone would not settle it, since a null value may also read as an empty
        // string.
        QVERIFY(!member(l.state(QStringLiteral("products"), ShopSeed::product(8))->data, u"description").isNull());
        QVERIFY(l.state(QStringLiteral("products"), ShopSeed::product(1999))->isTombstone());
        QCOMPARE(l.capture().changes, 0);
    }

    // A packet whose changes pass the spill size goes to a file beside the
    // database, compressed in several blocks at once, and is sealed into
    // the same JSON a packet kept in the settings holds.
    void largePacketGoesToAFileAsTheSameJson()
    {
        // Two databases with the same content and the same id sequence, so both captures must
        // produce the same packet id and the same JSON, whichever way the packet is stored.
        Local kept;
        Local spilled;
        for (Local *l : {&kept, &spilled}) {
            ShopSeed::write(*l->db, 6000);
            writeHistory(*l);
        }
        const CaptureOutcome inSettings = kept.capture();
        QVERIFY(!inSettings.spilled);
        // The spill size is static and so shared by the whole process. It is lowered to 65536
        // bytes only after the first database was captured, and put back right after the second
        // capture so that other tests keep the usual size.
        const qint64 before = OutgoingPacketWriter::spillFrom();
        OutgoingPacketWriter::setSpillFrom(64 * 1024);
        const CaptureOutcome inFile = spilled.capture();
        OutgoingPacketWriter::setSpillFrom(before);
        QVERIFY(inFile.spilled);
        QCOMPARE(inFile.packetId, inSettings.packetId);
        QCOMPARE(inFile.spilled->changes, inSettings.changes);
        QVERIFY(spilled.keys(QStringLiteral("sync.replica.outpart.")).isEmpty());
        QVERIFY(QFileInfo(inFile.spilled->path).size() > 64 * 1024);

        // The file holds only the middle of the packet. The opening and closing JSON, the
        // checksums and the sizes stay in this settings entry, and sealing needs both.
        const JsonValue header = *spilled.db->transaction([&] {
            return ReplicaKeeping(*spilled.db, spilled.clock).setting(QStringLiteral("sync.replica.out.") + inFile.packetId);
        });
        const QString key = VaultCipher::newRecoveryKey();
        QBuffer sealed;
        sealed.open(QIODevice::ReadWrite);
        VaultSealWriter sealer(sealed, key, kReplicaCompany);
        // Checksum and length of the file as it was written to disk; sealSpilled compares the file
        // with them when they are passed.
        const WrittenFile written{quint32(member(header, u"fileCrc").toInteger()), member(header, u"fileBytes").toInteger()};
        QCOMPARE(written.bytes, QFileInfo(inFile.spilled->path).size());
        QVERIFY(sealSpilled(sealer, member(header, u"head").toString().toUtf8(), inFile.spilled->path,
                            quint32(member(header, u"crc").toInteger()), member(header, u"size").toInteger(),
                            member(header, u"tail").toString().toUtf8(), written));
        sealer.finish();
        const QByteArray json = gunzipAll(VaultCipher::decrypt(sealed.data(), key, kReplicaCompany));
        // Compared byte for byte, so a difference in member order or number format would fail as
        // well.
        QCOMPARE(json, kept.packet(inSettings.packetId).toJsonText().toUtf8());
        // Every change here is an initial one, so counting the marker shows that none was lost or
        // doubled in the file.
        QCOMPARE(json.count("\"initial\":true"), qsizetype(inSettings.changes));

        // A change to the file is caught when the stream is read.
        QFile file(inFile.spilled->path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(file.size() / 2);
        // peek() does not move the position, so the write below overwrites the same byte. One bit
        // changes and the length stays the same, so only a checksum can notice it.
        const char flipped = char(file.peek(1).at(0) ^ 0x40);
        file.write(&flipped, 1);
        file.close();
        QBuffer damaged;
        damaged.open(QIODevice::ReadWrite);
        VaultSealWriter again(damaged, key, kReplicaCompany);
        // Without the last argument there is no record of the file to compare with, so the damaged
        // bytes are sealed like good ones and the error appears only when they are read back.
        sealSpilled(again, member(header, u"head").toString().toUtf8(), inFile.spilled->path,
                    quint32(member(header, u"crc").toInteger()), member(header, u"size").toInteger(),
                    member(header, u"tail").toString().toUtf8());
        again.finish();
        QVERIFY_THROWS_EXCEPTION(DriveFormatError, gunzipAll(VaultCipher::decrypt(damaged.data(), key, kReplicaCompany)));
        // ...and before anything is sealed, against the file as written.
        QBuffer refused;
        refused.open(QIODevice::ReadWrite);
        VaultSealWriter checked(refused, key, kReplicaCompany);
        // With the record passed, the altered file no longer matches its checksum and sealSpilled
        // returns false.
        QVERIFY(!sealSpilled(checked, member(header, u"head").toString().toUtf8(), inFile.spilled->path,
                             quint32(member(header, u"crc").toInteger()), member(header, u"size").toInteger(),
                             member(header, u"tail").toString().toUtf8(), written));
    }
};

// Needs only a core application, without a GUI. The class with Q_OBJECT is defined in a .cpp file,
// so the generated moc code has to be included after it.
QTEST_GUILESS_MAIN(TestReplicaCapture)
#include "test_replica_capture.moc"
