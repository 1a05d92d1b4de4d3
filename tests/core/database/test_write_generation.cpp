/*
 * Checks the per-table write counts that an open database keeps. A case reads writeGeneration for
 * a table, writes, and expects a higher reading afterwards, or the same one where the write
 * touched another table or came from another connection. Writes go in through execute or through
 * sqlite3_exec on the same handle, and both must count. Each case opens its own file in a
 * temporary folder and seeds it before the first reading, so the seed's inserts never pass for the
 * write under test.
 */
#include "core/database/app_database.h"
#include "support/fixtures.h"

#include <QTest>

#include <sqlite3.h>

#include <stdexcept>

using namespace korvane;
using korvane::test::TempFolder;

namespace {

Timestamp at(qint64 seconds) { return Timestamp::fromSeconds(seconds); }

// The company goes in first because the warehouse row refers to it by 'c1'. The statements in the
// cases rely on the ids 'c1' and 'w1'.
void seed(AppDatabase &db)
{
    db.insert(db.companies(), CompaniesCompanion::insert(QStringLiteral("c1"), at(100), at(100), QStringLiteral("dev-1"),
                                                         QStringLiteral("Loja")));
    db.insert(db.warehouses(), WarehousesCompanion::insert(QStringLiteral("w1"), at(100), at(100), QStringLiteral("dev-1"),
                                                          QStringLiteral("c1"), QStringLiteral("Armazém"),
                                                          QStringLiteral("A01")));
}

// Needs the seeded row 'w1': an UPDATE that matches no row succeeds without writing anything, and
// a case expecting the count to move would then fail.
const QString kRename = QStringLiteral("UPDATE warehouses SET name = 'Outro' WHERE id = 'w1'");

} // namespace

class TestWriteGeneration : public QObject {
    Q_OBJECT

private slots:
    // The delete hook's truncate guard must not swallow the drop of a table,
    // index or trigger: each goes from the schema, and a cleared table still
    // tells its rows went.
    void dropsReachTheSchema()
    {
        TempFolder tmp;
        auto db = AppDatabase::openFile(tmp.file(QStringLiteral("a.sqlite")));
        seed(*db);
        db->execute(QStringLiteral("CREATE TABLE scratch (id TEXT PRIMARY KEY)"));
        db->execute(QStringLiteral("CREATE INDEX scratch_id ON scratch (id)"));
        db->execute(QStringLiteral("CREATE TRIGGER scratch_guard AFTER INSERT ON scratch BEGIN SELECT 1; END"));
        // Trigger and index are dropped by name before their table. DROP TABLE would take both
        // along, and their own drops would go untested.
        db->execute(QStringLiteral("DROP TRIGGER scratch_guard"));
        db->execute(QStringLiteral("DROP INDEX scratch_id"));
        db->execute(QStringLiteral("DROP TABLE scratch"));
        // sqlite_master lists tables, indexes and triggers alike, so the shared name prefix lets
        // one query cover all three.
        QCOMPARE(db->select(QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE 'scratch%'")).size(), size_t(0));

        const quint64 before = db->changes().writeGeneration(QStringLiteral("warehouses"));
        // Without a WHERE clause SQLite may clear the table in one go and skip the per-row update
        // hook. The count has to move for this form too.
        db->execute(QStringLiteral("DELETE FROM warehouses"));
        QVERIFY(db->changes().writeGeneration(QStringLiteral("warehouses")) > before);
        QCOMPARE(db->select(QStringLiteral("SELECT id FROM warehouses")).size(), size_t(0));
    }

    void movesWhenAWriteCommits_data()
    {
        // Selects the branch of the switch in the slot that runs once per row.
        QTest::addColumn<int>("kind");
        QTest::newRow("statement outside a transaction") << 0;
        QTest::newRow("transaction") << 1;
        QTest::newRow("savepoint rolled back, transaction committed") << 2;
        QTest::newRow("committed write followed by a failed statement") << 3;
        QTest::newRow("rolled back transaction") << 4;
    }

    // Whatever path a write of warehouses takes, its count moves once the
    // write is over, and the count of a table not written stays.
    void movesWhenAWriteCommits()
    {
        QFETCH(int, kind);
        TempFolder tmp;
        auto db = AppDatabase::openFile(tmp.file(QStringLiteral("a.sqlite")));
        seed(*db);
        const quint64 before = db->changes().writeGeneration(QStringLiteral("warehouses"));
        // The control reading: apart from kind 2, no branch touches companies, so this number must
        // come out unchanged.
        const quint64 companies = db->changes().writeGeneration(QStringLiteral("companies"));
        switch (kind) {
        case 0:
            db->execute(kRename);
            break;
        case 1:
            db->transaction([&] {
                db->execute(kRename);
                // Not yet: a reader on this connection could still see it undone.
                QCOMPARE(db->changes().writeGeneration(QStringLiteral("warehouses")), before);
            });
            break;
        case 2:
            // The exception leaves the inner transaction and is caught inside the outer one, so
            // only the rename is undone and the outer one goes on to commit.
            db->transaction([&] {
                try {
                    db->transaction([&] {
                        db->execute(kRename);
                        throw std::runtime_error("undo");
                    });
                } catch (const std::runtime_error &) {
                }
                // Gives the outer transaction a write of its own that survives, which is why the
                // companies check at the end leaves out kind 2.
                db->execute(QStringLiteral("UPDATE companies SET trade_name = 'Nova' WHERE id = 'c1'"));
            });
            break;
        case 3:
            // A write straight through the connection, committed at once,
            // then a statement that fails before anything reported it.
            QCOMPARE(sqlite3_exec(db->handle(), kRename.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            // The id 'w1' is already taken by the seeded row. The error thrown here must not lose
            // the count owed for the rename before it.
            QVERIFY_THROWS_EXCEPTION(DatabaseError, db->execute(QStringLiteral("INSERT INTO warehouses (id) VALUES ('w1')")));
            break;
        case 4:
            try {
                db->transaction([&] {
                    db->execute(kRename);
                    throw std::runtime_error("undo");
                });
            } catch (const std::runtime_error &) {
            }
            break;
        }
        // Holds for the undone renames of kinds 2 and 4 as well: a higher count says the table may
        // have changed, not that its rows differ.
        QVERIFY(db->changes().writeGeneration(QStringLiteral("warehouses")) > before);
        if (kind != 2)
            QCOMPARE(db->changes().writeGeneration(QStringLiteral("companies")), companies);
    }

    void cascadedDeletesCountForTheChildTable_data()
    {
        QTest::addColumn<bool>("straight");
        QTest::newRow("through the query layer") << false;
        QTest::newRow("straight through the connection") << true;
    }

    void cascadedDeletesCountForTheChildTable()
    {
        QFETCH(bool, straight);
        TempFolder tmp;
        auto db = AppDatabase::openFile(tmp.file(QStringLiteral("a.sqlite")));
        seed(*db);
        db->execute(QStringLiteral("INSERT INTO roles (id, created_at, updated_at, version, device_id, company_id, name) "
                                   "VALUES ('r1', 1, 1, 1, 'dev-1', 'c1', 'Caixa')"));
        db->execute(QStringLiteral("INSERT INTO permissions (code, description) VALUES ('test.generation', 'X')"));
        db->execute(QStringLiteral("INSERT INTO role_permissions (role_id, permission_code) VALUES ('r1', 'test.generation')"));
        // Read after the link row went in, so that only its removal can raise the count.
        const quint64 before = db->changes().writeGeneration(QStringLiteral("role_permissions"));
        if (straight) {
            // The delete itself bypasses execute, but the transaction around it is still begun and
            // ended by the database object.
            db->transaction([&] {
                QCOMPARE(sqlite3_exec(db->handle(), "DELETE FROM roles WHERE id = 'r1'", nullptr, nullptr, nullptr),
                         SQLITE_OK);
            });
        } else {
            db->execute(QStringLiteral("DELETE FROM roles WHERE id = 'r1'"));
        }
        // Shows that the cascade really removed the link row. The statement names only roles, so
        // the count below can have moved only through the cascade.
        QCOMPARE(db->selectSingle(QStringLiteral("SELECT COUNT(*) FROM role_permissions")).at(0).toInteger(), qint64(0));
        QVERIFY(db->changes().writeGeneration(QStringLiteral("role_permissions")) > before);
    }

    // Until a transaction commits, it tells which tables it wrote; rows of
    // a statement straight through the connection count too.
    void tellsWhatTheOpenTransactionWrote()
    {
        TempFolder tmp;
        auto db = AppDatabase::openFile(tmp.file(QStringLiteral("a.sqlite")));
        seed(*db);
        QVERIFY(!db->writtenInOpenTransaction(QStringLiteral("warehouses")));
        db->transaction([&] {
            QVERIFY(!db->writtenInOpenTransaction(QStringLiteral("warehouses")));
            // Goes around execute, so the answer on the next line can't come from a table name
            // given along with the statement.
            QCOMPARE(sqlite3_exec(db->handle(), kRename.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            QVERIFY(db->writtenInOpenTransaction(QStringLiteral("warehouses")));
            // The answer is per table: a write to warehouses must not mark companies.
            QVERIFY(!db->writtenInOpenTransaction(QStringLiteral("companies")));
        });
        // After the commit the answer falls back to false, as it was before the transaction.
        QVERIFY(!db->writtenInOpenTransaction(QStringLiteral("warehouses")));
    }

    // Counts belong to one connection: another one's writes do not move
    // them, and each open connection is told apart, also after a reopen.
    void countsBelongToTheConnection()
    {
        TempFolder tmp;
        const QString path = tmp.file(QStringLiteral("a.sqlite"));
        auto db = AppDatabase::openFile(path);
        seed(*db);
        const quint64 before = db->changes().writeGeneration(QStringLiteral("warehouses"));
        auto other = AppDatabase::openFile(path);
        // Changes the very row the first connection seeded, in the same file, so only the
        // connection differs.
        other->execute(kRename);
        QVERIFY(other->changes().writeGeneration(QStringLiteral("warehouses")) > 0);
        QCOMPARE(db->changes().writeGeneration(QStringLiteral("warehouses")), before);
        QVERIFY(db->changes().connectionSerial() != 0);
        QVERIFY(other->changes().connectionSerial() != db->changes().connectionSerial());
        // Kept in a variable because the object is destroyed before the comparison.
        const quint64 first = db->changes().connectionSerial();
        db.reset();
        db = AppDatabase::openFile(path);
        // Counts start again at 0 on a reopen, so an old and a new connection can show the same
        // number for a table. Only the serial tells such readings apart.
        QVERIFY(db->changes().connectionSerial() != first);
        QCOMPARE(db->changes().writeGeneration(QStringLiteral("warehouses")), quint64(0));
    }
};

QTEST_GUILESS_MAIN(TestWriteGeneration)
#include "test_write_generation.moc"
