#include "core/sync/replica/replica_compare.h"
#include "replica_fixture.h"

#include <QtTest>

#include <stdexcept>

using namespace korvane;
using namespace korvane::test;

namespace {

const QString kCustomers = QStringLiteral("customers");

void editCustomer(AppDatabase &db, const QString &column, const QString &value)
{
    db.execute(QStringLiteral("UPDATE customers SET %1 = ?, updated_at = updated_at + 60, version = version + 1 "
                              "WHERE id = ?")
                   .arg(column),
               {value, ShopSeed::kCustomer});
}

QString customer(Computer &c, const QString &column)
{
    return c.db->selectSingle(QStringLiteral("SELECT %1 FROM customers WHERE id = ?").arg(column), {ShopSeed::kCustomer})
        .at(0)
        .toText();
}

QSet<QString> compared(const Computer &c)
{
    const QStringList names = replica::CompareMemory::lastCompared(*c.db);
    return QSet<QString>(names.cbegin(), names.cend());
}

QSet<QString> pictureTables()
{
    QSet<QString> names;
    for (const replica::ReplicaTable &t : replica::ReplicaTables::instance().all())
        if (t.picture >= 0)
            names.insert(t.name);
    return names;
}

enum class Path { SameConnection, OtherConnection, WhileClosed, SavepointRolledBack, BeforeAFailedStatement };

} // namespace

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
        QCOMPARE(compared(a).size(), qsizetype(replica::ReplicaTables::instance().all().size()));

        QCOMPARE(a.sync(), ReplicaSyncResult{});
        QCOMPARE(compared(a), pictureTables());

        editCustomer(*a.db, QStringLiteral("phone"), QStringLiteral("840000009"));
        QCOMPARE(a.sync().uploaded, 1);
        QCOMPARE(compared(a), pictureTables() + QSet<QString>{kCustomers});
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
        ShopSeed::write(*a.db);
        a.sync();
        b.sync();
        QCOMPARE(a.sync(), ReplicaSyncResult{}); // what a knows is now current

        const QString name = QStringLiteral("Cliente Renomeado");
        const QString path_ = a.db->path();
        switch (Path(path)) {
        case Path::SameConnection:
            editCustomer(*a.db, QStringLiteral("name"), name);
            break;
        case Path::OtherConnection: {
            auto other = AppDatabase::openFile(path_);
            editCustomer(*other, QStringLiteral("name"), name);
            break;
        }
        case Path::WhileClosed: {
            a.db.reset();
            auto other = AppDatabase::openFile(path_);
            editCustomer(*other, QStringLiteral("name"), name);
            other.reset();
            a.db = AppDatabase::openFile(path_);
            break;
        }
        case Path::SavepointRolledBack:
            a.db->transaction([&] {
                editCustomer(*a.db, QStringLiteral("name"), name);
                try {
                    a.db->transaction([&] {
                        editCustomer(*a.db, QStringLiteral("phone"), QStringLiteral("840000009"));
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
            QCOMPARE(sqlite3_exec(a.db->handle(), sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                     a.db->execute(QStringLiteral("INSERT INTO customers (id) VALUES (?)"),
                                                   {ShopSeed::kCustomer}));
            break;
        }
        }

        QCOMPARE(a.sync().uploaded, 1);
        QCOMPARE(b.sync().received, 1);
        QCOMPARE(customer(b, QStringLiteral("name")), name);
        QVERIFY(b.db->selectSingle(QStringLiteral("SELECT phone FROM customers")).at(0).isNull());
        QCOMPARE(b.contents(), a.contents());
    }

    // Rows a merge wrote: their table is read again on the next pass, which
    // finds them in step with their states and sends nothing back; a local
    // edit after that still goes out.
    void tablesWrittenByAMergeAreReadAgain()
    {
        ReplicaCloud cloud;
        Computer a(cloud);
        Computer b(cloud);
        ShopSeed::write(*a.db);
        a.sync();
        b.sync();
        QCOMPARE(a.sync(), ReplicaSyncResult{});

        editCustomer(*b.db, QStringLiteral("name"), QStringLiteral("Nome de B"));
        QCOMPARE(b.sync().uploaded, 1);
        QCOMPARE(a.sync().received, 1);
        QCOMPARE(customer(a, QStringLiteral("name")), QStringLiteral("Nome de B"));

        QCOMPARE(a.sync(), ReplicaSyncResult{});
        QVERIFY(compared(a).contains(kCustomers));
        QCOMPARE(a.sync(), ReplicaSyncResult{});
        QVERIFY(!compared(a).contains(kCustomers));

        editCustomer(*a.db, QStringLiteral("phone"), QStringLiteral("840000001"));
        QCOMPARE(a.sync().uploaded, 1);
        QCOMPARE(b.sync().received, 1);
        QCOMPARE(customer(b, QStringLiteral("phone")), QStringLiteral("840000001"));
        QCOMPARE(customer(b, QStringLiteral("name")), QStringLiteral("Nome de B"));
        QCOMPARE(b.contents(), a.contents());
    }
};

QTEST_GUILESS_MAIN(TestReplicaCompare)
#include "test_replica_compare.moc"
