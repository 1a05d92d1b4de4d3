/*
 * Checks that queries run through selectAside, spread over several readers, give the same rows as
 * select on the connection itself. Each test fills a fresh database, passes a list of queries and
 * a number of readers, and compares the answer with what the connection reads. The result is an
 * optional: it is empty when nothing ran, as inside an open transaction or on a database in
 * memory, so it is tested before its rows are used. A callback passed along runs on the calling
 * thread, and an exception from a query or from the callback comes out of the call.
 */
#include "core/database/app_database.h"
#include "support/fixtures.h"

#include <QFileInfo>
#include <QTest>

#include <stdexcept>
#include <thread>

using namespace korvane;
using korvane::test::TempFolder;

namespace {

// A connection to a database of its own in memory: nothing else can open it.
class MemoryDatabase : public Database {
protected:
    QString resolvePath() override { return QStringLiteral(":memory:"); }
};

// created_at equals the unit's number, so a range over it picks a known run of rows: BETWEEN 401
// AND 800 gives u401 to u800. The count must be at least 1, since the recursive query gives its
// first row before it tests the limit.
std::shared_ptr<AppDatabase> numbered(TempFolder &tmp, int count)
{
    auto db = AppDatabase::openFile(tmp.file(QStringLiteral("a.sqlite")));
    db->execute(QStringLiteral("INSERT INTO companies (id, created_at, updated_at, device_id, trade_name) "
                               "VALUES ('c1', 1, 1, 'dev-1', 'Loja')"));
    db->execute(QStringLiteral("INSERT INTO units (id, created_at, updated_at, device_id, company_id, name, code) "
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                               "SELECT 'u' || i, i, i, 'dev-1', 'c1', 'Unidade ' || i, 'U' || i FROM n"),
                {qint64(count)});
    return db;
}

// Reads the first two cells by position, so a query compared this way must return at least two
// columns.
QStringList texts(const std::vector<ResultRow> &rows)
{
    QStringList out;
    for (const ResultRow &row : rows) {
        QStringList cells;
        for (int c = 0; c < 2; ++c)
            cells << row.at(c).toText();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

} // namespace

class TestSelectAside : public QObject {
    Q_OBJECT

private slots:
    // A connection opened aside copies the program's log into the file,
    // though it has read nothing before.
    void checkpointAsideCopiesTheLog()
    {
        TempFolder tmp;
        const QString path = tmp.file(QStringLiteral("a.sqlite"));
        auto db = AppDatabase::openFile(path);
        // Without this, SQLite would copy the log into the file by itself once it grew long
        // enough, and the size taken below would already include the rows.
        db->execute(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
        // Each blob of 500 bytes becomes 1000 hex characters, so 2000 rows add about 2 MB, well
        // over the growth of 1,000,000 bytes asked for below.
        db->execute(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) "
                                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                                   "SELECT 'test.' || i, '\"' || hex(randomblob(500)) || '\"', 0 FROM n"));
        const qint64 before = QFileInfo(path).size();
        Connection::openFile(path, Connection::Mode::Aside).checkpoint();
        // QFileInfo caches what it has read, so a new one is made to see the size after the
        // checkpoint.
        QVERIFY2(QFileInfo(path).size() > before + 1000 * 1000,
                 qPrintable(QStringLiteral("%1 bytes before, %2 after").arg(before).arg(QFileInfo(path).size())));
    }

    // Each query's rows are those the connection itself reads, in the
    // queries' order, however many readers share them out.
    void givesWhatTheConnectionReads_data()
    {
        QTest::addColumn<int>("readers");
        QTest::newRow("one reader") << 1;
        QTest::newRow("three readers") << 3;
        // The test builds ten queries, so with twelve readers some have nothing to do.
        QTest::newRow("more readers than queries") << 12;
    }

    void givesWhatTheConnectionReads()
    {
        QFETCH(int, readers);
        TempFolder tmp;
        auto db = numbered(tmp, 3000);
        std::vector<Database::AsideQuery> queries;
        // Eight ranges, both ends included. Numbers start at 1, so the first (0 to 399) holds 399
        // rows, and the last (2800 to 3199) holds the 201 from 2800 to 3000.
        for (qint64 from = 0; from < 3000; from += 400)
            queries.push_back({QStringLiteral("SELECT id, name FROM units WHERE created_at BETWEEN ? AND ? ORDER BY rowid"),
                               {from, from + 399}});
        queries.push_back({QStringLiteral("SELECT COUNT(*), SUM(created_at) FROM units"), {}});
        // A query without rows must still have its own, empty, entry, or the results would no
        // longer line up with the queries.
        queries.push_back({QStringLiteral("SELECT id, name FROM units WHERE 0"), {}});
        const auto results = db->selectAside(queries, readers);
        QVERIFY(results.has_value());
        QCOMPARE(results->size(), queries.size());
        for (size_t q = 0; q < queries.size(); ++q)
            QCOMPARE(texts((*results)[q]), texts(db->select(queries[q].sql, queries[q].binds)));
        QCOMPARE(results->back().size(), size_t(0));
        QCOMPARE((*results)[queries.size() - 2].at(0).at(0).toInteger(), qint64(3000));
        // Names come through as the statement gives them.
        QCOMPARE((*results)[0].at(0).text(u"name"), QStringLiteral("Unidade 1"));
    }

    void meanwhileRunsOnTheCallingThreadAlongside()
    {
        TempFolder tmp;
        auto db = numbered(tmp, 10);
        const auto caller = std::this_thread::get_id();
        // No count can be negative, so -1 still standing at the end means the callback never ran.
        qint64 counted = -1;
        bool sameThread = false;
        const auto results = db->selectAside({{QStringLiteral("SELECT id, name FROM units WHERE id = ?"), {"u3"}}}, 2, [&] {
            sameThread = std::this_thread::get_id() == caller;
            counted = db->selectSingle(QStringLiteral("SELECT COUNT(*) FROM units")).at(0).toInteger();
        });
        QVERIFY(results.has_value());
        QVERIFY(sameThread);
        QCOMPARE(counted, qint64(10));
        QCOMPARE(texts(results->at(0)), QStringList{"u3|Unidade 3"});
    }

    // Readers see the file's last commit; what an open transaction wrote is
    // not there yet, so nothing runs and the caller reads for itself.
    void nothingRunsWhereReadersWouldNotSeeTheRows()
    {
        TempFolder tmp;
        auto db = numbered(tmp, 5);
        bool ran = false;
        db->transaction([&] {
            // Not committed yet when the next line asks, so readers on the file would still find
            // u1.
            db->execute(QStringLiteral("DELETE FROM units WHERE id = 'u1'"));
            QVERIFY(!db->selectAside({{QStringLiteral("SELECT id, name FROM units"), {}}}, 2, [&] { ran = true; }));
        });
        QVERIFY(!ran);
        // Once committed, the readers see it.
        const auto results = db->selectAside({{QStringLiteral("SELECT COUNT(*), 0 FROM units"), {}}}, 2);
        QVERIFY(results.has_value());
        QCOMPARE(results->at(0).at(0).at(0).toInteger(), qint64(4));

        // Another connection to ":memory:" would open a different, empty database, so here too the
        // call must decline.
        MemoryDatabase memory;
        memory.execute(QStringLiteral("CREATE TABLE t (a)"));
        QVERIFY(!memory.selectAside({{QStringLiteral("SELECT a, a FROM t"), {}}}, 2, [&] { ran = true; }));
        QVERIFY(!ran);
    }

    // Callers on several threads at once share one pool of reader threads,
    // and each gets its own queries' rows.
    void callersOnSeveralThreadsEachGetTheirRows()
    {
        TempFolder tmp;
        auto db = numbered(tmp, 4000);
        const QString sql = QStringLiteral("SELECT id, name FROM units WHERE created_at BETWEEN ? AND ? ORDER BY rowid");
        // Caller 0 owns units 1 to 1000 and caller 3 units 3001 to 4000. The right answers are
        // read before any thread starts.
        std::vector<QStringList> expected(4);
        for (qint64 caller = 0; caller < 4; ++caller)
            expected[size_t(caller)] = texts(db->select(sql, {caller * 1000 + 1, caller * 1000 + 1000}));
        // Each thread writes only its own element, so no lock is needed. A vector of bool would
        // not do, as its elements share bytes.
        std::vector<int> good(4, 0);
        std::vector<std::thread> callers;
        for (qint64 caller = 0; caller < 4; ++caller) {
            // The loop's variable is copied, because it moves on while the thread runs; the rest
            // is shared by reference.
            callers.emplace_back([&, caller] {
                for (int round = 0; round < 5; ++round) {
                    std::vector<Database::AsideQuery> queries;
                    // Ten queries of 100 rows each; their parts joined in order must equal the
                    // caller's thousand.
                    for (qint64 from = caller * 1000 + 1; from <= caller * 1000 + 1000; from += 100)
                        queries.push_back({sql, {from, from + 99}});
                    const auto results = db->selectAside(queries, 4);
                    QStringList rows;
                    // An empty result leaves rows empty, so the round does not count as good.
                    if (results)
                        for (const auto &part : *results)
                            rows += texts(part);
                    if (rows == expected[size_t(caller)])
                        ++good[size_t(caller)];
                }
            });
        }
        // The threads use this function's locals, and destroying a thread that was not joined ends
        // the program.
        for (std::thread &t : callers)
            t.join();
        QCOMPARE(good, std::vector<int>(4, 5));
    }

    void failuresReachTheCaller()
    {
        TempFolder tmp;
        auto db = numbered(tmp, 100);
        // The first query is sound; the second names a missing table and the third has a
        // placeholder with no value bound to it.
        const std::vector<Database::AsideQuery> broken{
            {QStringLiteral("SELECT id, name FROM units"), {}},
            {QStringLiteral("SELECT id, name FROM no_such_table"), {}},
            {QStringLiteral("SELECT id, name FROM units WHERE id = ?"), {}},
        };
        // The failing query stands between two sound ones, so their success must not hide its
        // error.
        for (size_t q = 1; q < broken.size(); ++q)
            QVERIFY_THROWS_EXCEPTION(DatabaseError, db->selectAside({broken[0], broken[q], broken[0]}, 2));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 db->selectAside({broken[0]}, 2, [] { throw std::runtime_error("meanwhile failed"); }));
        // The connection goes on as before.
        QCOMPARE(db->selectSingle(QStringLiteral("SELECT COUNT(*) FROM units")).at(0).toInteger(), qint64(100));
    }
};

// A class with Q_OBJECT declared in a source file needs the generated moc file included after it,
// as below.
QTEST_GUILESS_MAIN(TestSelectAside)
#include "test_select_aside.moc"
