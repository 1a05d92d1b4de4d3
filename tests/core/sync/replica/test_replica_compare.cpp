/*
 * Checks that a capture pass may skip tables nobody wrote and still miss no change. Some tests
 * drive whole computers through sync() against a shared ReplicaCloud and look at the counts and at
 * the rows that arrive. Others call capturePass directly, once on a connection that remembers its
 * last pass and once on a file copy or a differently spaced twin, and demand identical stored
 * bytes. The order plan, run, remember matters in each pass: the plan says which tables and rows
 * to look at, and remembering its mark is what lets the next pass look at less.
 */
#include "core/sync/replica/replica_capture.h"
#include "core/sync/replica/replica_compare.h"
#include "core/sync/replica/replica_keeping.h"
#include "replica_fixture.h"

#include <QtTest>

#include <sqlite3.h>

#include <functional>
#include <stdexcept>

using namespace korvane;
using namespace korvane::test;

namespace {

const QString kCustomers = QStringLiteral("customers");

// Moves updated_at and version along with the column, so the row differs from its last captured
// state even when the new value equals the old one. The column name is spliced into the SQL
// because SQLite cannot bind identifiers; pass literals from the tests, while the value and id are
// bound.
void editCustomer(AppDatabase &db, const QString &column, const QString &value)
{
    db.execute(QStringLiteral("UPDATE customers SET %1 = ?, updated_at = updated_at + 60, version = version + 1 "
                              "WHERE id = ?")
                   .arg(column),
               {value, ShopSeed::kCustomer});
}

// Both computers hold the seeded shop, and a's next pass has nothing to do:
// what a knows is current.
void shareShop(Computer &a, Computer &b)
{
    // Just a gets the seed. The first a.sync() sends it and b.sync() takes it in, so b's rows come
    // through the replica rather than from a second seeding.
    ShopSeed::write(*a.db);
    a.sync();
    b.sync();
    // A default result means nothing was sent or received. Tests that go on to expect uploaded ==
    // 1 rely on this empty starting point.
    QCOMPARE(a.sync(), ReplicaSyncResult{});
}

// Reads one column of the seeded customer. A NULL cannot be told apart reliably through the text,
// so the test that cares about NULL asks the value itself.
QString customer(Computer &c, const QString &column)
{
    return c.db->selectSingle(QStringLiteral("SELECT %1 FROM customers WHERE id = ?").arg(column), {ShopSeed::kCustomer})
        .at(0)
        .toText();
}

// As a set, because the tests care which tables the last pass compared and not in what order.
QSet<QString> compared(const Computer &c)
{
    const QStringList names = replica::CompareMemory::lastCompared(*c.db);
    return QSet<QString>(names.cbegin(), names.cend());
}

// A negative picture value marks a table without pictures. The others are expected in the compared
// set of each pass, even when no statement wrote to them.
QSet<QString> pictureTables()
{
    QSet<QString> names;
    for (const replica::ReplicaTable &t : replica::ReplicaTables::instance().all())
        if (t.picture >= 0)
            names.insert(t.name);
    return names;
}

// One capture pass as the replica runs it, with ids and time fixed so two
// computers doing the same work write the same bytes.
struct Pass {
    replica::CaptureOutcome outcome;
    quint64 readInFull = 0; // tables read row by row
};

// Runs one pass by hand, without a cloud, and returns its outcome. Calling it twice on the same
// connection shows what that connection remembers; calling it on a fresh connection gives a full
// compare to hold it against.
Pass capturePass(AppDatabase &db, bool canonicalRevisions = false)
{
    // Made anew for each call, so two passes that create the same number of ids in the same order
    // get the same ids. That is what makes packet ids comparable between two databases.
    SeqUuids uuids(canonicalRevisions);
    const FixedClock clock(Timestamp::fromMicros(1750000000000000));
    Pass pass;
    // The counter belongs to the class and keeps growing over the whole test run, so a pass's own
    // share is the difference taken around it.
    const quint64 before = replica::ReplicaCapture::tablesReadInFull();
    replica::ComparePlan plan;
    // Planning and capturing share one transaction. Otherwise a write could land between choosing
    // the rows to look at and reading them.
    db.transaction([&] {
        plan = replica::CompareMemory::plan(db);
        replica::ReplicaKeeping keeping(db, clock);
        pass.outcome = replica::ReplicaCapture(db, keeping, kReplicaCompany, QStringLiteral("source-a"), uuids, clock)
                           .run(plan.tables, plan.written);
    });
    // Comes after the transaction, so a pass that throws leaves the previous memory in place and
    // its writes are looked at again. The mark is the one taken with the plan, which keeps it in
    // line with what was read.
    replica::CompareMemory::remember(db, plan.mark, pass.outcome.compared, pass.outcome.followed);
    pass.readInFull = replica::ReplicaCapture::tablesReadInFull() - before;
    return pass;
}

// Every row state, table index and kept packet, byte for byte.
QStringList replicaKeeping(AppDatabase &db)
{
    // Sorted by key, so two databases match when they hold the same entries, whatever order these
    // were written in.
    QStringList out;
    for (const ResultRow &r : db.select(QStringLiteral("SELECT key, value_json FROM app_settings "
                                                       "WHERE key LIKE 'sync.replica.%' ORDER BY key")))
        out << r.at(0).toText() + QLatin1Char('=') + r.at(1).toText();
    return out;
}

// A page-for-page copy of the file (same row ids), opened on a new connection.
std::shared_ptr<AppDatabase> copyOf(AppDatabase &db, const QString &path)
{
    // An earlier copy under this name must go first, since sqlite3_open would open it instead of
    // starting an empty file.
    QFile::remove(path);
    sqlite3 *to = nullptr;
    // qFatal rather than QVERIFY in this helper: the QtTest macros leave with a plain return,
    // which a function returning a pointer cannot use.
    if (sqlite3_open(path.toUtf8().constData(), &to) != SQLITE_OK)
        qFatal("cannot open the copy");
    // The backup goes through db's own connection, so it includes what that connection has
    // committed, also when part of it still sits in the write-ahead log. A step of -1 copies all
    // pages in one call and ends with SQLITE_DONE.
    sqlite3_backup *backup = sqlite3_backup_init(to, "main", db.handle(), "main");
    if (!backup || sqlite3_backup_step(backup, -1) != SQLITE_DONE)
        qFatal("cannot copy the database");
    sqlite3_backup_finish(backup);
    // The raw handle is closed before AppDatabase opens the path, so the copy starts out with a
    // single connection that has no memory of any pass.
    sqlite3_close(to);
    return AppDatabase::openFile(path);
}

// The key of a single-column row as a JSON array: id abc gives ["abc"]. The id is not escaped,
// which is fine for uuids; a table keyed by two columns needs another form.
QString rowKey(const QString &id) { return QStringLiteral("[\"%1\"]").arg(id); }

// A customer id whose row key falls in the same bucket as id's.
QString idInBucketOf(const QString &id)
{
    // Tries ids in turn until one hashes to the wanted bucket. The first candidate, n = 1, ends in
    // 0000000f0001, as 0xf0000 + 1 is padded to twelve hex digits. The search has no random part,
    // so each run finds the same id.
    const quint16 bucket = replica::ReplicaKeeping::bucketOf(rowKey(id));
    for (int n = 1;; ++n) {
        const QString other = QStringLiteral("0190c0de-0000-7000-8000-%1").arg(0xf0000 + n, 12, 16, QLatin1Char('0'));
        if (replica::ReplicaKeeping::bucketOf(rowKey(other)) == bucket)
            return other;
    }
}

// The ways a row can be written in changesAreCaptured. The values travel through the test data as
// int, which QtTest can store without registering a metatype.
enum class Path { SameConnection, OtherConnection, WhileClosed, SavepointRolledBack, BeforeAFailedStatement };

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// test of the same name. Each test builds its own cloud and computers; what carries over between
// them are the static counters of ReplicaCapture, hence the before and after readings.
class TestReplicaCompare : public QObject {
    Q_OBJECT

private slots:
    // A pass reads only the tables written since the last one (and those
    // whose pictures live on disk); the first pass after opening reads all.
    void untouchedTablesAreNotRead()
    {
        ReplicaCloud cloud;
        Computer a(cloud);
        ShopSeed::write(*a.db);
        a.sync();
        // Nothing is remembered yet, so the compared set has to cover the whole table list.
        QCOMPARE(compared(a).size(), qsizetype(replica::ReplicaTables::instance().all().size()));

        QCOMPARE(a.sync(), ReplicaSyncResult{});
        QCOMPARE(compared(a), pictureTables());

        editCustomer(*a.db, QStringLiteral("phone"), QStringLiteral("840000009"));
        QCOMPARE(a.sync().uploaded, 1);
        // The set must match exactly: a missing table would be a lost change, and an extra one a
        // needless read.
        QCOMPARE(compared(a), pictureTables() + QSet<QString>{kCustomers});
        // Followed means compared through its written rows instead of being read in full. One
        // edited customer on this same connection is enough for that.
        QCOMPARE(replica::CompareMemory::lastFollowed(*a.db), QStringList{kCustomers});
    }

    // A large table seen for the first time is read on several connections
    // while this one writes its states: the states, sums and packet are byte
    // for byte those one connection makes (sale lines' clocks come from their
    // sales, revisions of either form), and the next pass finds nothing to
    // send.
    void firstCaptureOnSeveralConnectionsWritesWhatOneWrites_data()
    {
        QTest::addColumn<bool>("canonicalRevisions");
        QTest::newRow("revisions of any text") << false;
        QTest::newRow("revisions as uuids") << true;
    }

    void firstCaptureOnSeveralConnectionsWritesWhatOneWrites()
    {
        QFETCH(bool, canonicalRevisions);
        ReplicaCloud cloud;
        // Both computers get the same rows and differ in row ids alone: spread has large gaps and
        // close has none. Row ids must not reach the stored states, or the byte comparison below
        // would fail.
        Computer spread(cloud);
        Computer close(cloud);
        for (Computer *c : {&spread, &close}) {
            ShopSeed::write(*c->db);
            // Spread as far apart as in a long-used shop, the row ids pass
            // the size read in parallel without as many rows.
            const qint64 step = c == &spread ? 37 : 1;
            // A counter from 1 to %1, reused for the three inserts. The doubled braces of a shell
            // are not needed here, since arg replaces just %1 and leaves printf's %012x alone.
            const QString rows = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ");
            // With step 37 the row ids run from 47 to 74010, with step 1 from 11 to 2010. The
            // offset of 10 keeps the dense numbering clear of the low row ids the seed has taken.
            // Times and versions vary with i, so a state given another row's clock would show up.
            c->db->execute(rows.arg(2000)
                               + QStringLiteral("INSERT INTO customers (rowid, id, created_at, updated_at, version, "
                                                "device_id, company_id, name) SELECT 10 + i * ?, "
                                                "printf('0190c0de-0000-7000-9000-%012x', i), i, i * 7, i % 5, ?, ?, "
                                                "'Cliente ' || i FROM n"),
                           {step, ShopSeed::kDevice, kReplicaCompany});
            // Each sale gets its own updated_at, 2000 + i * 3. The sale lines below have no time
            // columns, so these differing values reveal a line that took its clock from the wrong
            // sale.
            c->db->execute(rows.arg(40)
                               + QStringLiteral("INSERT INTO sales (id, created_at, updated_at, version, device_id, "
                                                "company_id, warehouse_id, document_number, status, subtotal_minor, "
                                                "total_minor, cost_minor, paid_minor, created_by) SELECT "
                                                "printf('0190c0de-0000-7000-a000-%012x', i), 1000 + i, 2000 + i * 3, "
                                                "1 + i % 4, ?, ?, ?, printf('VEN-2025-%06d-AAAA', i), 'paid', 100, "
                                                "100, 80, 100, ? FROM n"),
                           {ShopSeed::kDevice, kReplicaCompany, ShopSeed::kWarehouse, ShopSeed::kUser});
            c->db->execute(rows.arg(2000)
                               + QStringLiteral("INSERT INTO sale_items (rowid, id, sale_id, product_id, description, "
                                                "quantity_milli, unit_price_minor, unit_cost_minor, total_minor, "
                                                "delivered_quantity_milli) SELECT i * ?, "
                                                "printf('0190c0de-0000-7000-b000-%012x', i), "
                                                "printf('0190c0de-0000-7000-a000-%012x', 1 + i % 40), ?, "
                                                "'Linha ' || i, 1000, 100, 80, 100, 1000 FROM n"),
                           {step, ShopSeed::product(1)});
        }

        const quint64 before = replica::ReplicaCapture::tablesScannedInParallel();
        const Pass one = capturePass(*close.db, canonicalRevisions);
        // The dense computer has to stay on one connection. If it also went parallel, the
        // comparison would set two parallel scans against each other and prove nothing about a
        // single reader.
        QCOMPARE(replica::ReplicaCapture::tablesScannedInParallel(), before);
        const Pass several = capturePass(*spread.db, canonicalRevisions);
        QCOMPARE(replica::ReplicaCapture::tablesScannedInParallel(), before + 2); // customers and sale lines
        // 2000 customers, 40 sales and 2000 lines make 4040 rows, before counting the seeded ones.
        QVERIFY(one.outcome.changes > 4000);
        QCOMPARE(several.outcome.changes, one.outcome.changes);
        // The real check: counts could agree while a state, an index sum or the packet differs.
        QCOMPARE(replicaKeeping(*spread.db), replicaKeeping(*close.db));

        // Written elsewhere, every table is compared again by its sums.
        AppDatabase::openFile(spread.db->path())
            ->execute(QStringLiteral("UPDATE sale_items SET description = 'Outra' WHERE id = "
                                     "printf('0190c0de-0000-7000-b000-%012x', 1234)"));
        // This connection did not make the edit and so has no written row to follow. It must
        // notice that the file changed and fall back to comparing whole tables.
        const Pass next = capturePass(*spread.db, canonicalRevisions);
        // Thousands of rows are read again, yet just the one edited line may count as a change.
        QCOMPARE(next.outcome.changes, 1);
        QVERIFY(next.readInFull > 0);
    }

    // A large table that another connection wrote is read on several
    // connections at once; what they find is what one reader finds.
    void largeTableReadOnSeveralConnections()
    {
        ReplicaCloud cloud;
        Computer a(cloud);
        Computer b(cloud);
        ShopSeed::write(*a.db);
        // Row ids as far apart as in a long-used shop, without as many rows.
        a.db->execute(QStringLiteral(
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                          "INSERT INTO customers (rowid, id, created_at, updated_at, version, device_id, company_id, "
                          "name) SELECT i * 37, printf('0190c0de-0000-7000-9000-%012x', i), 1, 1, 1, ?, ?, "
                          "'Cliente ' || i FROM n"),
                      {ShopSeed::kDevice, kReplicaCompany});
        a.sync();
        b.sync();
        // The 2000 inserted customers plus the seeded one. This makes sure the later single
        // received row lands on a complete table.
        QCOMPARE(b.db->selectSingle(QStringLiteral("SELECT COUNT(*) FROM customers")).at(0).toInteger(), qint64(2001));

        // Written elsewhere: every table is compared again, customers in parallel.
        const quint64 before = replica::ReplicaCapture::tablesScannedInParallel();
        {
            // The inner block closes the second connection before a syncs, so the edit is
            // committed and nothing else holds the file.
            auto other = AppDatabase::openFile(a.db->path());
            // Customer 1337 has row id 1337 * 37 = 49469, well inside the range of 37 to 74000
            // rather than at an edge.
            other->execute(QStringLiteral("UPDATE customers SET name = 'Renomeado', updated_at = 99, version = 2 "
                                          "WHERE id = printf('0190c0de-0000-7000-9000-%012x', 1337)"));
        }
        QCOMPARE(a.sync().uploaded, 1);
        QVERIFY(replica::ReplicaCapture::tablesScannedInParallel() > before);
        // The parallel read must also leave matching states behind; otherwise this pass would send
        // the same row again.
        QCOMPARE(a.sync(), ReplicaSyncResult{});
        // One row travels, not the table: b gets the renamed customer alone.
        QCOMPARE(b.sync().received, 1);
        QCOMPARE(b.db->selectSingle(QStringLiteral("SELECT name FROM customers WHERE id = "
                                                   "printf('0190c0de-0000-7000-9000-%012x', 1337)"))
                     .at(0)
                     .toText(),
                 QStringLiteral("Renomeado"));
    }

    void changesAreCaptured_data()
    {
        QTest::addColumn<int>("path");
        QTest::newRow("on the same connection") << int(Path::SameConnection);
        QTest::newRow("through another connection to the file") << int(Path::OtherConnection);
        QTest::newRow("while the file was closed") << int(Path::WhileClosed);
        QTest::newRow("next to a savepoint rolled back") << int(Path::SavepointRolledBack);
        QTest::newRow("committed before a failed statement") << int(Path::BeforeAFailedStatement);
    }

    // However the customer's row was written, the next pass of that
    // computer sends it and the other computer ends with it.
    void changesAreCaptured()
    {
        QFETCH(int, path);
        ReplicaCloud cloud;
        Computer a(cloud);
        Computer b(cloud);
        shareShop(a, b);

        const QString name = QStringLiteral("Cliente Renomeado");
        const QString path_ = a.db->path();
        // Each case ends with the same single change committed in a's file, the new name. That is
        // why the checks after the switch are shared.
        switch (Path(path)) {
        case Path::SameConnection:
            editCustomer(*a.db, QStringLiteral("name"), name);
            break;
        case Path::OtherConnection: {
            // a keeps its connection open meanwhile, so it has to find out from the file that
            // somebody else wrote.
            auto other = AppDatabase::openFile(path_);
            editCustomer(*other, QStringLiteral("name"), name);
            break;
        }
        case Path::WhileClosed: {
            // Lets go of a's connection and with it what that connection remembered. The edit then
            // happens while a has nothing open, and the new connection must find it by comparing
            // with the stored states.
            a.db.reset();
            auto other = AppDatabase::openFile(path_);
            editCustomer(*other, QStringLiteral("name"), name);
            other.reset();
            a.db = AppDatabase::openFile(path_);
            break;
        }
        case Path::SavepointRolledBack:
            // The inner transaction becomes a savepoint of the outer one. The name edit must
            // survive although the phone edit of the same row is undone right after it.
            a.db->transaction([&] {
                editCustomer(*a.db, QStringLiteral("name"), name);
                try {
                    a.db->transaction([&] {
                        editCustomer(*a.db, QStringLiteral("phone"), QStringLiteral("840000009"));
                        // Throwing is how the inner transaction is made to roll back. The
                        // exception is caught inside the outer one, which therefore still commits.
                        throw std::runtime_error("undo");
                    });
                } catch (const std::runtime_error &) {
                }
            });
            break;
        case Path::BeforeAFailedStatement: {
            const QByteArray sql = QStringLiteral("UPDATE customers SET name = '%1', updated_at = updated_at + 60 "
                                                  "WHERE id = '%2'")
                                       .arg(name, ShopSeed::kCustomer)
                                       .toUtf8();
            // Goes straight to the SQLite handle, so AppDatabase does not see the statement pass
            // through. Outside a transaction it commits at once. The values are spliced in because
            // sqlite3_exec takes no parameters.
            QCOMPARE(sqlite3_exec(a.db->handle(), sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            // The id is already taken, so this insert fails. The failure must not make the next
            // pass forget the row committed just before.
            QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                     a.db->execute(QStringLiteral("INSERT INTO customers (id) VALUES (?)"),
                                                   {ShopSeed::kCustomer}));
            break;
        }
        }

        QCOMPARE(a.sync().uploaded, 1);
        QCOMPARE(b.sync().received, 1);
        QCOMPARE(customer(b, QStringLiteral("name")), name);
        // The seed leaves the phone empty, so a value here would mean that the edit undone with
        // the savepoint had been sent.
        QVERIFY(b.db->selectSingle(QStringLiteral("SELECT phone FROM customers")).at(0).isNull());
        QCOMPARE(b.contents(), a.contents());
    }

    // After each local edit, a pass on the connection that made it looks
    // only at the rows it wrote, yet leaves the same states, indexes and
    // packet as a full compare of the same edit on a copy of the file.
    void writtenRowsGiveWhatAFullCompareGives()
    {
        // Shares a bucket with the seeded customer, so following one of the two has to keep the
        // other's part of the bucket's sum.
        const QString cust2 = idInBucketOf(ShopSeed::kCustomer);
        const QString cust3 = QStringLiteral("0190c0de-0000-7000-8000-0000000000d3");
        const QString sale = QStringLiteral("0190c0de-0000-7000-8000-00000000aa01");
        const QString sale2 = QStringLiteral("0190c0de-0000-7000-8000-00000000aa02");
        // Two decimal digits close the id: item(0) ends in ab00 and item(11) in ab11. Numbers from
        // 0 to 99 keep the uuid at its proper length.
        auto item = [](int n) { return QStringLiteral("0190c0de-0000-7000-8000-00000000ab%1").arg(n, 2, 10, QLatin1Char('0')); };
        const qint64 t = ShopSeed::kTime.sqlSeconds();

        auto addCustomer = [&](AppDatabase &db, const QString &id, const QString &name) {
            db.execute(QStringLiteral("INSERT INTO customers (id, created_at, updated_at, version, device_id, company_id, "
                                      "name) VALUES (?, ?, ?, 1, ?, ?, ?)"),
                       {id, t, t, ShopSeed::kDevice, kReplicaCompany, name});
        };
        auto addSale = [&](AppDatabase &db, const QString &id, int firstItem, int items) {
            db.execute(QStringLiteral("INSERT INTO sales (id, created_at, updated_at, version, device_id, company_id, "
                                      "warehouse_id, document_number, status, subtotal_minor, total_minor, cost_minor, "
                                      "created_by) VALUES (?, ?, ?, 1, ?, ?, ?, ?, 'paid', 3000, 3000, 2000, ?)"),
                       {id, t + 60, t + 60, ShopSeed::kDevice, kReplicaCompany, ShopSeed::kWarehouse,
                        QStringLiteral("VEN-") + id.right(4), ShopSeed::kUser});
            for (int i = firstItem; i < firstItem + items; ++i)
                db.execute(QStringLiteral("INSERT INTO sale_items (id, sale_id, product_id, description, quantity_milli, "
                                          "unit_price_minor, unit_cost_minor, total_minor) "
                                          "VALUES (?, ?, ?, ?, 1000, 1000, 700, 1000)"),
                           {item(i), id, ShopSeed::product(1 + i % 3),
                            QStringLiteral("Item %1").arg(i)});
        };

        ReplicaCloud cloud;
        Computer a(cloud);
        ShopSeed::write(*a.db);
        a.db->transaction([&] {
            addCustomer(*a.db, cust2, QStringLiteral("Vizinho de balde"));
            addCustomer(*a.db, cust3, QStringLiteral("Cliente Três"));
            addSale(*a.db, sale, 0, 3);
            // OR IGNORE because the seed may already hold some of these codes. They must exist
            // before role_permissions refers to them.
            a.db->execute(QStringLiteral("INSERT OR IGNORE INTO permissions (code, description) VALUES "
                                         "('stock.view', 'Ver'), ('stock.edit', 'Editar'), ('sales.void', 'Anular')"));
            a.db->execute(QStringLiteral("INSERT INTO role_permissions (role_id, permission_code) VALUES (?, 'stock.view')"),
                          {ShopSeed::kRole});
        });
        QVERIFY(capturePass(*a.db).outcome.changes > 0); // first pass: every table read

        struct Step {
            // One edit with what the next pass must make of it. followed names the tables to be
            // compared through their written rows; changes is false when the rows were written but
            // nothing differs.
            const char *name;
            std::function<void(AppDatabase &)> edit;
            QSet<QString> followed; // besides, picture tables are read whole
            bool changes = true;
        };
        const QString kSales = QStringLiteral("sales");
        const QString kItems = QStringLiteral("sale_items");
        const QString kRolePermissions = QStringLiteral("role_permissions");
        // The steps build on one another, since a keeps its database throughout. The second sale's
        // line is edited after the step that inserts it, and the key change needs the
        // role_permissions row from that same step. Keep the order when adding one.
        const std::vector<Step> steps{
            {"update", [&](AppDatabase &db) {
                 db.execute(QStringLiteral("UPDATE sales SET notes = 'troca', updated_at = updated_at + 60, "
                                           "version = version + 1 WHERE id = ?"), {sale});
             }, {kSales}},
            {"row whose bucket holds another", [&](AppDatabase &db) { editCustomer(db, QStringLiteral("phone"), QStringLiteral("840000009")); },
             {kCustomers}},
            {"insert into a document, its lines and a two-column key table", [&](AppDatabase &db) {
                 db.transaction([&] {
                     addSale(db, sale2, 10, 2);
                     db.execute(QStringLiteral("INSERT INTO role_permissions (role_id, permission_code) "
                                               "VALUES (?, 'sales.void')"), {ShopSeed::kRole});
                 });
             }, {kSales, kItems, kRolePermissions}},
            {"line of a document", [&](AppDatabase &db) {
                 // Just the line is written and its sale stays as it was, so sale_items alone is
                 // followed.
                 db.execute(QStringLiteral("UPDATE sale_items SET delivered_quantity_milli = 500 WHERE id = ?"),
                            {item(11)});
             }, {kItems}},
            {"soft delete", [&](AppDatabase &db) {
                 // A soft delete is an update: the row is still there to be read, so it can be
                 // followed, unlike the hard delete further down.
                 db.execute(QStringLiteral("UPDATE customers SET deleted_at = ?, updated_at = updated_at + 120, "
                                           "version = version + 1 WHERE id = ?"), {t + 120, cust3});
             }, {kCustomers}},
            {"bucket a merge left to look at, next to a written row", [&](AppDatabase &db) {
                 // As a merge leaves it: a state that no longer matches its row, its bucket marked.
                 db.transaction([&] {
                     // Imitates a merge by hand: load the state, change it, save it, mark its
                     // bucket and flush. Without flushIndexes the mark would stay in this
                     // ReplicaKeeping object and the pass would not see it.
                     const FixedClock clock(ShopSeed::kTime);
                     replica::ReplicaKeeping keeping(db, clock);
                     std::optional<replica::RowState> state = keeping.load(kCustomers, rowKey(ShopSeed::kCustomer));
                     QVERIFY(state);
                     state->data = replica::withMember(state->data, QStringLiteral("notes"), QStringLiteral("de outro"));
                     keeping.save(kCustomers, rowKey(ShopSeed::kCustomer), *state);
                     keeping.markDirty(*replica::ReplicaTables::instance().find(kCustomers), rowKey(ShopSeed::kCustomer));
                     keeping.flushIndexes();
                     // Writes another customer than the one whose state was changed. The pass must
                     // therefore join two sources, the rows written and the buckets marked.
                     db.execute(QStringLiteral("UPDATE customers SET phone = '840000003' WHERE id = ?"), {cust3});
                 });
             }, {kCustomers}},
            {"edit next to a rolled-back savepoint", [&](AppDatabase &db) {
                 db.transaction([&] {
                     db.execute(QStringLiteral("UPDATE sale_items SET description = 'Item trocado' WHERE id = ?"),
                                {item(0)});
                     try {
                         // Both customer writes are undone, yet customers is expected among the
                         // followed tables. Having been written is enough to be looked at; the
                         // compare then finds these rows in step with their states.
                         db.transaction([&] {
                             addCustomer(db, QStringLiteral("0190c0de-0000-7000-8000-0000000000d9"), QStringLiteral("Desfeito"));
                             editCustomer(db, QStringLiteral("name"), QStringLiteral("Desfeito também"));
                             throw std::runtime_error("undo");
                         });
                     } catch (const std::runtime_error &) {
                     }
                 });
             }, {kItems, kCustomers}},
            {"write that moves nothing", [&](AppDatabase &db) {
                 // SQLite carries out the write although the value stays the same. The table is
                 // followed, but no change may come out of it.
                 db.execute(QStringLiteral("UPDATE customers SET name = name WHERE id = ?"), {ShopSeed::kCustomer});
             }, {kCustomers}, false},
            {"key changed", [&](AppDatabase &db) {
                 // The row now shows the new key alone, and nothing in it leads to the state under
                 // the old one. So the table is expected to be left out of followed and compared
                 // whole.
                 db.execute(QStringLiteral("UPDATE role_permissions SET permission_code = 'stock.edit' "
                                           "WHERE permission_code = 'sales.void'"));
             }, {}},
            {"hard delete", [&](AppDatabase &db) {
                 // A deleted row cannot be read back for its key, so customers drops out of
                 // followed while sales, written in the same transaction, stays in. The step after
                 // this one expects customers to be followed again.
                 db.transaction([&] {
                     db.execute(QStringLiteral("DELETE FROM customers WHERE id = ?"), {cust2});
                     db.execute(QStringLiteral("UPDATE sales SET notes = 'depois' WHERE id = ?"), {sale2});
                 });
             }, {kSales}},
            {"after a hard delete", [&](AppDatabase &db) { editCustomer(db, QStringLiteral("phone"), QStringLiteral("840000010")); },
             {kCustomers}},
        };

        const QSet<QString> pictures = pictureTables();
        int n = 0;
        for (const Step &step : steps) {
            const QByteArray name = step.name;
            // The same edit on a copy, seen by a connection that knows nothing of it.
            auto full = copyOf(*a.db, a.folder.file(QStringLiteral("copy-%1.sqlite").arg(++n)));
            // The edits use fixed ids and times, so running one twice gives both files the same
            // rows.
            step.edit(*a.db);
            step.edit(*full);

            const Pass followed = capturePass(*a.db);
            const Pass read = capturePass(*full);
            // The copy's connection is new and has no written rows to go by. This confirms that
            // the reference really is a full compare.
            QVERIFY2(read.outcome.followed.isEmpty(), name);
            QVERIFY2(QSet<QString>(followed.outcome.followed.cbegin(), followed.outcome.followed.cend()) == step.followed,
                     name + ": followed " + followed.outcome.followed.join(QLatin1Char(',')).toUtf8());
            // When followed and picture tables make up all that was compared, the picture tables
            // alone may have been read in full. After a key change or a hard delete one more table
            // is read whole, the sizes differ and this check does not apply.
            if (step.followed.size() + pictures.size() == followed.outcome.compared.size())
                QVERIFY2(followed.readInFull == quint64(pictures.size()), name);
            QVERIFY2((followed.outcome.changes > 0) == step.changes, name);
            QCOMPARE(followed.outcome.changes, read.outcome.changes);
            QCOMPARE(followed.outcome.packetId, read.outcome.packetId);
            const QStringList mine = replicaKeeping(*a.db);
            const QStringList theirs = replicaKeeping(*full);
            // Compared after each step, because a difference carried into the next one would be
            // hard to trace back.
            QVERIFY2(mine == theirs, name);
            // The next pass on the copy starts from the same memory, not from the edit.
            full.reset();
        }
    }

    // The pass after a merge follows the rows the merge wrote and the
    // buckets it left to look at, with the same outcome as a full compare.
    void aPassAfterAMergeGivesWhatAFullCompareGives()
    {
        ReplicaCloud cloud;
        Computer a(cloud);
        Computer b(cloud);
        shareShop(a, b);

        // b prepares two changes for the merge: the seeded customer renamed and a new customer
        // added. Hence the counts of 2 in both syncs.
        editCustomer(*b.db, QStringLiteral("name"), QStringLiteral("Nome de B"));
        const qint64 t = ShopSeed::kTime.sqlSeconds() + 600;
        b.db->execute(QStringLiteral("INSERT INTO customers (id, created_at, updated_at, version, device_id, company_id, "
                                     "name) VALUES (?, ?, ?, 1, ?, ?, 'Novo em B')"),
                      {QStringLiteral("0190c0de-0000-7000-8000-0000000000d7"), t, t, ShopSeed::kDevice, kReplicaCompany});
        QCOMPARE(b.sync().uploaded, 2);
        QCOMPARE(a.sync().received, 2);
        // Touches the same customer the merge has just written, so the pass must tell a's own edit
        // from what arrived.
        editCustomer(*a.db, QStringLiteral("phone"), QStringLiteral("840000002"));

        // Copied after the edit this time: both files already hold the merged rows and the new
        // phone, and they differ in what their connections remember.
        auto full = copyOf(*a.db, a.folder.file(QStringLiteral("copy.sqlite")));
        const Pass followed = capturePass(*a.db);
        const Pass read = capturePass(*full);
        QVERIFY(followed.outcome.followed.contains(kCustomers));
        QVERIFY(read.outcome.followed.isEmpty());
        // The phone edit alone. Counting the two merged rows as well would send b's own changes
        // back to it.
        QCOMPARE(followed.outcome.changes, 1);
        QCOMPARE(read.outcome.changes, 1);
        QCOMPARE(replicaKeeping(*a.db), replicaKeeping(*full));
    }

    // Rows a merge wrote: their table is read again on the next pass, which
    // finds them in step with their states and sends nothing back; a local
    // edit after that still goes out.
    void tablesWrittenByAMergeAreReadAgain()
    {
        ReplicaCloud cloud;
        Computer a(cloud);
        Computer b(cloud);
        shareShop(a, b);

        editCustomer(*b.db, QStringLiteral("name"), QStringLiteral("Nome de B"));
        QCOMPARE(b.sync().uploaded, 1);
        QCOMPARE(a.sync().received, 1);
        QCOMPARE(customer(a, QStringLiteral("name")), QStringLiteral("Nome de B"));

        QCOMPARE(a.sync(), ReplicaSyncResult{});
        // Having nothing to send is not enough: the table must really have been looked at once
        // after the merge.
        QVERIFY(compared(a).contains(kCustomers));
        QCOMPARE(a.sync(), ReplicaSyncResult{});
        // Once found in step, customers is dropped from the plan again, so a merge costs one extra
        // look and not one in each later pass.
        QVERIFY(!compared(a).contains(kCustomers));

        editCustomer(*a.db, QStringLiteral("phone"), QStringLiteral("840000001"));
        QCOMPARE(a.sync().uploaded, 1);
        QCOMPARE(b.sync().received, 1);
        QCOMPARE(customer(b, QStringLiteral("phone")), QStringLiteral("840000001"));
        // The phone from a must arrive without undoing the name that b gave the same row.
        QCOMPARE(customer(b, QStringLiteral("name")), QStringLiteral("Nome de B"));
        QCOMPARE(b.contents(), a.contents());
    }
};

// Runs without a GUI application. The moc output is included below because the Q_OBJECT class is
// declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestReplicaCompare)
#include "test_replica_compare.moc"
