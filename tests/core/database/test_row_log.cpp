/*
 * Checks the log that tells a reader which rows of a table were written since a given position, or
 * admits that it cannot say. Each case seeds a new file, switches the log on for the warehouses,
 * asks once without a position to get a starting one, writes in one particular way and asks again
 * from there. An incomplete answer still carries a position, from which the next question must be
 * answered in full. A second test shows that a position is refused by any connection other than
 * the one that gave it.
 */
#include "core/database/app_database.h"
#include "support/fixtures.h"

#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

using namespace korvane;
using korvane::test::TempFolder;

namespace {

const QString kWarehouses = QStringLiteral("warehouses");

// Runs before the log is switched on, so these rows are not among the writes looked for. Each
// warehouse's code equals its id, which the insert-or-replace case relies on to collide with w1.
void seed(AppDatabase &db)
{
    const Timestamp t = Timestamp::fromSeconds(100);
    db.insert(db.companies(), CompaniesCompanion::insert(QStringLiteral("c1"), t, t, QStringLiteral("dev-1"),
                                                         QStringLiteral("Loja")));
    for (const char *id : {"w1", "w2", "w3"})
        db.execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code) "
                                  "VALUES (?, 100, 100, 'dev-1', 'c1', ?, ?)"),
                   {QString::fromLatin1(id), QStringLiteral("Armazém ") + QLatin1String(id), QString::fromLatin1(id)});
}

// The log speaks of SQLite's integer row ids while the table's own key is text, so expected ids
// are translated here. The row must exist at the time of the call.
qint64 rowidOf(AppDatabase &db, const char *id)
{
    return db.selectSingle(QStringLiteral("SELECT rowid FROM warehouses WHERE id = ?"), {QString::fromLatin1(id)})
        .at(0)
        .toInteger();
}

// Throws after the writes so that the transaction is rolled back, then swallows that exception to
// let the test go on.
void undo(AppDatabase &db, const std::function<void()> &fn)
{
    try {
        db.transaction([&] {
            fn();
            throw std::runtime_error("undo");
        });
    } catch (const std::runtime_error &) {
    }
}

} // namespace

class TestRowLog : public QObject {
    Q_OBJECT

private slots:
    void tellsWhichRowsWereWritten_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("complete");
        // The warehouses that must be among the rows given, when complete.
        QTest::addColumn<QStringList>("written");
        QTest::newRow("nothing written") << 0 << true << QStringList{};
        QTest::newRow("another table written") << 1 << true << QStringList{};
        QTest::newRow("update outside a transaction") << 2 << true << QStringList{"w2"};
        QTest::newRow("insert and update in a transaction") << 3 << true << QStringList{"w1", "w4"};
        QTest::newRow("straight through the connection") << 4 << true << QStringList{"w3"};
        QTest::newRow("savepoint rolled back, rest committed") << 5 << true << QStringList{"w1"};
        // From here on the log may not claim to know. The reader is then expected to read the
        // whole table again, so no rows are listed.
        QTest::newRow("delete") << 6 << false << QStringList{};
        QTest::newRow("whole table emptied straight") << 7 << false << QStringList{};
        QTest::newRow("insert or replace") << 8 << false << QStringList{};
        QTest::newRow("rolled back transaction") << 9 << false << QStringList{};
        QTest::newRow("straight write, then a failed statement") << 10 << false << QStringList{};
        QTest::newRow("more rows than are kept") << 11 << false << QStringList{};
    }

    // Whatever path a write takes, the log either names every row written
    // since the reader's position or says it does not know.
    void tellsWhichRowsWereWritten()
    {
        QFETCH(int, kind);
        QFETCH(bool, complete);
        QFETCH(QStringList, written);
        TempFolder tmp;
        auto db = AppDatabase::openFile(tmp.file(QStringLiteral("a.sqlite")));
        seed(*db);
        db->changes().keepRowLog(kWarehouses);
        // The answer is incomplete, but its position is what the later question starts from. It
        // has to be taken before the write under test.
        const auto start = db->changes().rowsWrittenSince(kWarehouses, {});
        QVERIFY(!start.complete); // no position yet: read everything once
        // Appending a dot changes the name each time, so the row is really written, and through
        // the database's own execute.
        const auto rename = [&](const char *id) {
            db->execute(QStringLiteral("UPDATE warehouses SET name = name || '.' WHERE id = ?"), {QString::fromLatin1(id)});
        };
        switch (kind) {
        case 0:
            break;
        case 1:
            db->execute(QStringLiteral("UPDATE companies SET trade_name = 'Nova'"));
            break;
        case 2:
            rename("w2");
            break;
        case 3:
            db->transaction([&] {
                rename("w1");
                db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, "
                                           "name, code) VALUES ('w4', 1, 1, 'dev-1', 'c1', 'Novo', 'w4')"));
            });
            break;
        case 4:
            db->transaction([&] {
                // Goes to SQLite directly and past the execute method, so the log has to learn of
                // the row in some other way than from that call.
                QCOMPARE(sqlite3_exec(db->handle(), "UPDATE warehouses SET code = 'x3' WHERE id = 'w3'", nullptr,
                                      nullptr, nullptr),
                         SQLITE_OK);
            });
            break;
        case 5:
            db->transaction([&] {
                try {
                    // The inner transaction is undone on its own, and its exception is caught
                    // inside the outer one, which carries on and commits w1. Whether w2 is listed
                    // as well is left open, since the check only asks that w1 be there.
                    db->transaction([&] {
                        rename("w2");
                        throw std::runtime_error("undo");
                    });
                } catch (const std::runtime_error &) {
                }
                rename("w1");
            });
            break;
        case 6:
            db->execute(QStringLiteral("DELETE FROM warehouses WHERE id = 'w2'"));
            break;
        case 7:
            db->transaction([&] {
                // For a DELETE without a WHERE clause SQLite can clear the table in one go without
                // reporting single rows, so a log fed row by row may see nothing.
                QCOMPARE(sqlite3_exec(db->handle(), "DELETE FROM warehouses", nullptr, nullptr, nullptr), SQLITE_OK);
            });
            QCOMPARE(db->selectSingle(QStringLiteral("SELECT COUNT(*) FROM warehouses")).at(0).toInteger(), qint64(0));
            break;
        case 8:
            // Takes the code of w1 and pushes w1 out without the row hook seeing it.
            db->execute(QStringLiteral("INSERT OR REPLACE INTO warehouses (id, created_at, updated_at, device_id, "
                                       "company_id, name, code) VALUES ('w9', 1, 1, 'dev-1', 'c1', 'Novo', 'w1')"));
            break;
        case 9:
            // The row was touched and then put back; the log is expected to say that it does not
            // know, not to list w1 or claim that nothing happened.
            undo(*db, [&] { rename("w1"); });
            break;
        case 10:
            // Outside a transaction this write commits by itself. The insert after it fails, and
            // that failure must not make the log forget the write and call itself complete.
            QCOMPARE(sqlite3_exec(db->handle(), "UPDATE warehouses SET code = 'x3' WHERE id = 'w3'", nullptr, nullptr,
                                  nullptr),
                     SQLITE_OK);
            QVERIFY_THROWS_EXCEPTION(DatabaseError, db->execute(QStringLiteral("INSERT INTO warehouses (id) VALUES ('w1')")));
            break;
        case 11:
            // The recursion runs from 0 to 200000 inclusive and so inserts 200001 rows, more than
            // the log keeps. Ids and codes take the number, so they do not collide.
            db->execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
                                       "INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, "
                                       "code) SELECT 'g' || i, 1, 1, 'dev-1', 'c1', 'G', 'g' || i FROM n"));
            break;
        }
        const auto changes = db->changes().rowsWrittenSince(kWarehouses, start.position);
        QCOMPARE(changes.complete, complete);
        // Expected rows must be contained in the answer, and extra ones are tolerated. Only where
        // nothing was written to the table must the list be empty.
        if (complete) {
            for (const QString &id : written)
                QVERIFY2(std::find(changes.rowids.begin(), changes.rowids.end(), rowidOf(*db, id.toLatin1().constData()))
                             != changes.rowids.end(),
                         qPrintable(id));
            // Only rows that were written.
            if (written.isEmpty())
                QVERIFY(changes.rowids.empty());
        }
        // Once read, the log starts over from the new position.
        db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, "
                                   "code) VALUES ('w5', 1, 1, 'dev-1', 'c1', 'Outro', 'w5')"));
        // Here the match is exact: a row left over from the case before, or a log still marked
        // incomplete after case 6 to 11, would fail.
        const auto next = db->changes().rowsWrittenSince(kWarehouses, changes.position);
        QVERIFY(next.complete);
        QCOMPARE(next.rowids, std::vector<qint64>{rowidOf(*db, "w5")});
    }

    // A position holds only for the open connection that gave it.
    void positionsBelongToTheConnection()
    {
        TempFolder tmp;
        const QString path = tmp.file(QStringLiteral("a.sqlite"));
        auto db = AppDatabase::openFile(path);
        seed(*db);
        db->changes().keepRowLog(kWarehouses);
        const auto start = db->changes().rowsWrittenSince(kWarehouses, {});
        auto other = AppDatabase::openFile(path);
        other->changes().keepRowLog(kWarehouses);
        // Nothing was written in between, and still the second connection must not call itself
        // complete: it cannot vouch for a position it did not give.
        QVERIFY(!other->changes().rowsWrittenSince(kWarehouses, start.position).complete);
        // Closes the first connection before the same path is opened again. The new one has a log
        // of its own and must refuse the old position too.
        db.reset();
        db = AppDatabase::openFile(path);
        db->changes().keepRowLog(kWarehouses);
        QVERIFY(!db->changes().rowsWrittenSince(kWarehouses, start.position).complete);
    }
};

QTEST_GUILESS_MAIN(TestRowLog)
#include "test_row_log.moc"
