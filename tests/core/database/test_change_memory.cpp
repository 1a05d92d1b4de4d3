/*
 * Runs ChangeMemory against real SQLite files in a temporary folder. A test seeds one company and
 * four warehouses, takes a look, hands that look's mark to remember(), writes something, and looks
 * again to compare the answer with what was written. Looking alone does not move the starting
 * point: remember() moves it, and forget() drops it, so order matters in these tests. Answers
 * range from named tables with row ids, through named tables without rows, to a plain
 * "everything".
 */
#include "core/database/app_database.h"
#include "core/database/change_memory.h"
#include "support/fixtures.h"

#include <QTest>

#include <algorithm>
#include <stdexcept>

using namespace korvane;
using korvane::test::TempFolder;

namespace {

const QString kWarehouses = QStringLiteral("warehouses");
const QString kCompanies = QStringLiteral("companies");

// Inserting in id order matters: SQLite gives a new row a rowid above the largest present, so w4
// ends up with the highest one, which later checks rely on.
void seed(AppDatabase &db)
{
    db.execute(QStringLiteral("INSERT INTO companies (id, created_at, updated_at, device_id, trade_name) "
                              "VALUES ('c1', 1, 1, 'dev-1', 'Loja')"));
    for (const char *id : {"w1", "w2", "w3", "w4"})
        db.execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code) "
                                  "VALUES (?, 1, 1, 'dev-1', 'c1', ?, ?)"),
                   {QString::fromLatin1(id), QStringLiteral("Armazém ") + QLatin1String(id), QString::fromLatin1(id)});
}

// The text id is a separate column from SQLite's integer rowid, which is what ChangeMemory
// reports, so expected ids have to be translated before comparing.
qint64 rowidOf(AppDatabase &db, const QString &id)
{
    return db.selectSingle(QStringLiteral("SELECT rowid FROM warehouses WHERE id = ?"), {id}).at(0).toInteger();
}

QSet<QString> names(std::initializer_list<QString> list)
{
    return QSet<QString>(list.begin(), list.end());
}

} // namespace

class TestChangeMemory : public QObject {
    Q_OBJECT

private slots:
    // Whatever happened since the remembered look, the next look either says
    // exactly which tables (and which rows of followed tables) were written,
    // or that anything may have changed.
    void tellsWhatChangedSinceTheLastLook_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("everything");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<QStringList>("rows"); // the warehouses given as written; empty: not known
        QTest::newRow("nothing written") << 0 << false << QStringList{} << QStringList{};
        // The row is updated twice in the test body, yet w2 is expected once: repeated writes to a
        // row collapse into one entry.
        QTest::newRow("a followed table's row updated") << 1 << false << QStringList{kWarehouses} << QStringList{"w2"};
        QTest::newRow("rows inserted and updated in a transaction")
            << 2 << false << QStringList{kWarehouses} << QStringList{"w1", "w5"};
        QTest::newRow("a table not followed") << 3 << false << QStringList{kCompanies} << QStringList{};
        // All four warehouses are updated against a limit of 3, so the table is still named but
        // its rows are no longer listed.
        QTest::newRow("more rows than followed") << 4 << false << QStringList{kWarehouses} << QStringList{};
        QTest::newRow("a delete") << 5 << false << QStringList{kWarehouses} << QStringList{};
        // The data ends up as it was, but the table is still expected as changed: a look may
        // report too much here, with the rows left unknown.
        QTest::newRow("a rolled back transaction") << 6 << false << QStringList{kWarehouses} << QStringList{};
        // The two lists are placeholders, because the test returns before comparing them when
        // everything is true.
        QTest::newRow("another connection's commit") << 7 << true << QStringList{} << QStringList{};
    }

    void tellsWhatChangedSinceTheLastLook()
    {
        QFETCH(int, kind);
        QFETCH(bool, everything);
        QFETCH(QStringList, changed);
        QFETCH(QStringList, rows);
        TempFolder tmp;
        const QString path = tmp.file(QStringLiteral("a.sqlite"));
        auto db = AppDatabase::openFile(path);
        seed(*db);
        // The first list holds the tables whose changes are named, the second those whose written
        // rows are followed too. The 3 caps how many rows are followed; companies is only in the
        // first list, so its updates never bring row ids.
        ChangeMemory memory({kWarehouses, kCompanies}, {kWarehouses}, 3);
        QVERIFY(memory.look(*db).everything); // nothing remembered yet
        const ChangeMemory::Look first = memory.look(*db);
        memory.remember(first.now);
        // Read before the switch, since case 2 inserts w5 with a higher rowid. With seeded rowids
        // 1 to 4, w5 would get 5 while the expected highest stays 4.
        const qint64 highest = rowidOf(*db, QStringLiteral("w4"));

        auto rename = [&](const char *id) {
            db->execute(QStringLiteral("UPDATE warehouses SET name = 'Outro' WHERE id = ?"), {QString::fromLatin1(id)});
        };
        switch (kind) {
        case 0:
            break;
        case 1:
            rename("w2");
            rename("w2");
            break;
        case 2:
            db->transaction([&] {
                rename("w1");
                db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, "
                                           "name, code) VALUES ('w5', 1, 1, 'dev-1', 'c1', 'Novo', 'w5')"));
            });
            break;
        case 3:
            db->execute(QStringLiteral("UPDATE companies SET trade_name = 'Nova' WHERE id = 'c1'"));
            break;
        case 4:
            db->execute(QStringLiteral("UPDATE warehouses SET name = name || '!'"));
            break;
        case 5:
            db->execute(QStringLiteral("DELETE FROM warehouses WHERE id = 'w3'"));
            break;
        case 6:
            try {
                db->transaction([&] {
                    rename("w1");
                    throw std::runtime_error("undo");
                });
            } catch (const std::runtime_error &) {
            }
            break;
        case 7:
            // Opens a second connection to the same file just for this statement, so the write
            // does not pass through db.
            AppDatabase::openFile(path)->execute(QStringLiteral("UPDATE companies SET trade_name = 'Nova'"));
            break;
        }

        const ChangeMemory::Look look = memory.look(*db);
        QCOMPARE(look.everything, everything);
        if (everything)
            return;
        QCOMPARE(look.changed, QSet<QString>(changed.begin(), changed.end()));
        // Rows that are not known must show as a missing key, not as an entry with an empty list,
        // so a caller can tell "unknown" from "none".
        if (rows.isEmpty()) {
            QVERIFY(!look.written.contains(kWarehouses));
            return;
        }
        QVERIFY(look.written.contains(kWarehouses));
        const ChangeMemory::Written &written = look.written.value(kWarehouses);
        std::vector<qint64> expected;
        // Looked up after the writes, because w5 has no rowid until case 2 has run.
        for (const QString &id : rows)
            expected.push_back(rowidOf(*db, id));
        // The reported rowids are expected in ascending order without duplicates, whatever the
        // order of the writes.
        std::sort(expected.begin(), expected.end());
        QCOMPARE(written.rowids, expected);
        QCOMPARE(written.highestRowidBefore, highest);
    }

    // A look says only what changed since the mark remembered last: marks
    // not remembered do not count, and a remembered one starts afresh.
    void rememberedMarkIsTheStart()
    {
        TempFolder tmp;
        auto db = AppDatabase::openFile(tmp.file(QStringLiteral("a.sqlite")));
        seed(*db);
        ChangeMemory memory({kWarehouses, kCompanies}, {kWarehouses});
        memory.remember(memory.look(*db).now);
        db->execute(QStringLiteral("UPDATE warehouses SET name = 'Outro' WHERE id = 'w1'"));
        // This look is deliberately not remembered, so the next one has to report the same update
        // again.
        const ChangeMemory::Look notKept = memory.look(*db);
        QCOMPARE(notKept.changed, names({kWarehouses}));
        QCOMPARE(memory.look(*db).changed, names({kWarehouses}));
        // Nothing was written since notKept was taken, so its mark still covers the update and the
        // following look comes back empty.
        memory.remember(notKept.now);
        QVERIFY(memory.look(*db).changed.isEmpty());
        memory.forget();
        QVERIFY(memory.look(*db).everything);
    }

    // The largest row id a followed table had at each remembered look, also
    // across looks after which only other tables were written.
    void highestRowidBeforeIsTheLastLooksAcrossQuietLooks()
    {
        TempFolder tmp;
        auto db = AppDatabase::openFile(tmp.file(QStringLiteral("a.sqlite")));
        seed(*db);
        ChangeMemory memory({kWarehouses, kCompanies}, {kWarehouses});
        memory.remember(memory.look(*db).now);
        auto add = [&](const QString &id) {
            db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, "
                                       "name, code) VALUES (?, 1, 1, 'dev-1', 'c1', ?, ?)"),
                        {id, id, id});
        };
        const qint64 seeded = rowidOf(*db, QStringLiteral("w4"));
        // Each round moves the mark past a write to companies only, then inserts a warehouse. The
        // highest warehouse rowid therefore has to survive a look in which warehouses did not
        // change.
        for (const QString &id : {QStringLiteral("w5"), QStringLiteral("w6")}) {
            // Asked from the database itself, independently of ChangeMemory: w4's rowid in the
            // first round, w5's in the second.
            const qint64 before = db->selectSingle(QStringLiteral("SELECT max(rowid) FROM warehouses")).at(0).toInteger();
            db->execute(QStringLiteral("UPDATE companies SET trade_name = trade_name || '!'"));
            const ChangeMemory::Look quiet = memory.look(*db);
            QCOMPARE(quiet.changed, names({kCompanies}));
            memory.remember(quiet.now);
            add(id);
            const ChangeMemory::Look look = memory.look(*db);
            QCOMPARE(look.written.value(kWarehouses).rowids, std::vector<qint64>{rowidOf(*db, id)});
            QCOMPARE(look.written.value(kWarehouses).highestRowidBefore, before);
            // Without this, the second round's quiet look would still list warehouses because of
            // w5, and the comparison with companies alone would fail.
            memory.remember(look.now);
        }
        QVERIFY(rowidOf(*db, QStringLiteral("w6")) > seeded);
    }

    // What is remembered belongs to one open connection: another one, also
    // at the same file, starts with everything.
    void anotherConnectionStartsOver()
    {
        TempFolder tmp;
        const QString path = tmp.file(QStringLiteral("a.sqlite"));
        auto db = AppDatabase::openFile(path);
        seed(*db);
        ChangeMemory memory({kWarehouses}, {kWarehouses});
        memory.remember(memory.look(*db).now);
        // Shows that the mark works on the first connection, so the "everything" below comes from
        // reopening and not from a mark that never held.
        QVERIFY(!memory.look(*db).everything);
        db.reset();
        db = AppDatabase::openFile(path);
        QVERIFY(memory.look(*db).everything);
    }
};

// The guiless main runs the tests without a display. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestChangeMemory)
#include "test_change_memory.moc"
