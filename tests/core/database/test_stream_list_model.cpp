// The list model of the pages over a real database file: rows follow the
// table without resetting the view, pages grow on request, failures show.
#include "core/database/app_database.h"
#include "core/database/stream_list_model.h"
#include "support/fixtures.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>

using namespace korvane;
using namespace korvane::test;

namespace {

// A new database file with an items table, one for each test that needs it. Tests declare it
// before their model, so the model is destroyed first, while the database it watches still exists.
struct Items {
    // Must stay above db: members are initialised in the order they are declared, and the path of
    // db comes from the folder. On the way out the folder goes last.
    TempFolder folder;
    std::shared_ptr<AppDatabase> db = AppDatabase::openFile(folder.file(QStringLiteral("items.sqlite")));

    Items()
    {
        db->execute(QStringLiteral("CREATE TABLE items (id TEXT PRIMARY KEY, name TEXT NOT NULL, "
                                   "position INTEGER NOT NULL, price_minor INTEGER, note TEXT)"));
    }
    // The price follows from the position: position 1 gives 100 minor units. Without a name the id
    // in capitals is used, so "b" is named "B". The note stays NULL.
    void add(const QString &id, int position, const QString &name = {})
    {
        db->execute(QStringLiteral("INSERT INTO items (id, name, position, price_minor) VALUES (?, ?, ?, ?)"),
                    {id, name.isEmpty() ? id.toUpper() : name, position, qint64(position) * 100});
    }
    void addMany(int count)
    {
        // One transaction makes one commit of all the rows, where separate inserts would each be a
        // change for a watching model to follow.
        db->transaction([&] {
            // Ids are padded to three digits (7 gives "i007"), so they sort as text in the same
            // order as their positions, up to 999.
            for (int i = 0; i < count; ++i)
                add(QStringLiteral("i%1").arg(i, 3, 10, QLatin1Char('0')), i);
        });
    }
};

// Positions may repeat, so the id settles ties. Without a fixed order, the rows inside a page
// limit could differ from one run to the next.
const QString kOrdered = QStringLiteral("SELECT id, name, price_minor FROM items ORDER BY position, id");

// Goes through roleOf and data, the way a view reads the model, rather than through get.
QStringList keys(const StreamListModel &model)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out << model.data(model.index(i), model.roleOf("id")).toString();
    return out;
}

// Waits for the model's next answer.
bool nextAnswer(StreamListModel &model)
{
    // The spy is created after the write that causes the answer, so this works only because the
    // answer arrives through the event loop, which runs inside wait. Calling it after the loop has
    // already delivered the answer would wait for another one.
    QSignalSpy updated(&model, &StreamListModel::updated);
    return updated.wait(30000);
}

} // namespace

class TestStreamListModel : public QObject {
    Q_OBJECT

private slots:
    void rolesAreTheColumnsThenTheComputedOnes()
    {
        Items items;
        items.add(QStringLiteral("a"), 1, QStringLiteral("Arroz"));
        StreamListModel model({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("price_minor")});
        // The function is given the whole row, so a computed role can use any column: 100 minor
        // units become "1 MT".
        model.addRole("price", [](const ResultRow &row) { return QStringLiteral("%1 MT").arg(row.integer(u"price_minor") / 100); });
        // Checks the model's structure at each change it signals and reports a broken rule as a
        // failure of this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Before its first answer a model is loading, not empty, so a page does not claim there
        // are no rows before anything was read.
        QVERIFY(model.loading());
        QVERIFY(!model.empty());
        // The last value is the page size; with 0 the rows are read without a page limit.
        model.watch(*items.db, {kOrdered, {}, 0});
        QTRY_COMPARE(model.count(), 1);
        QVERIFY(!model.loading());

        const QHash<int, QByteArray> names = model.roleNames();
        // Role numbers start at Qt::UserRole + 1 in the order of the columns. Three columns take 1
        // to 3, so the first computed role is number 4.
        QCOMPARE(names.value(Qt::UserRole + 1), QByteArray("id"));
        QCOMPARE(names.value(Qt::UserRole + 3), QByteArray("price_minor"));
        QCOMPARE(names.value(Qt::UserRole + 4), QByteArray("price"));
        const QVariantMap row = model.get(0);
        QCOMPARE(row.value(QStringLiteral("name")).toString(), QStringLiteral("Arroz"));
        QCOMPARE(row.value(QStringLiteral("price_minor")).toLongLong(), qint64(100));
        QCOMPARE(row.value(QStringLiteral("price")).toString(), QStringLiteral("1 MT"));
        // A row past the end gives an empty map.
        QVERIFY(model.get(1).isEmpty());
    }

    // A computed role that reads the page's language: changing it tells the
    // views every row's computed roles changed, the columns untouched.
    void computedRolesAreReadAgainOnRequest()
    {
        Items items;
        items.add(QStringLiteral("a"), 1, QStringLiteral("Arroz"));
        items.add(QStringLiteral("b"), 2, QStringLiteral("Feijão"));
        QString language = QStringLiteral("pt");
        StreamListModel model({QStringLiteral("id"), QStringLiteral("name")});
        // Captures language by reference, so the next computation sees its new value. The variable
        // is declared before the model and so outlives it.
        model.addRole("title", [&](const ResultRow &row) {
            return (language == u"en" ? QStringLiteral("Product ") : QStringLiteral("Produto ")) + row.text(u"name");
        });
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.watch(*items.db, {kOrdered, {}, 0});
        QTRY_COMPARE(model.count(), 2);
        // Created once the rows are in, so it counts only what recomputeRoles causes.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        language = QStringLiteral("en");
        model.recomputeRoles();
        // One signal covers rows 0 to 1 and names just role 3, the title after two columns. It is
        // there as soon as the call returns, without waiting.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.first().at(1).toModelIndex().row(), 1);
        QCOMPARE(changed.first().at(2).value<QList<int>>(), (QList<int>{Qt::UserRole + 3}));
        QCOMPARE(model.get(1).value(QStringLiteral("title")).toString(), QStringLiteral("Product Feijão"));
    }

    void rowsFollowTheTableInPlace()
    {
        Items items;
        items.add(QStringLiteral("a"), 10);
        items.add(QStringLiteral("c"), 30);
        StreamListModel model({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("price_minor")});
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.watch(*items.db, {kOrdered, {}, 0});
        QTRY_COMPARE(keys(model), (QStringList{"a", "c"}));

        // The first rows are already loaded, so these count only the changes that follow.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // A selected row: it must keep pointing at "c" through every change.
        const QPersistentModelIndex selected(model.index(1));

        // Position 20 falls between 10 and 30: the new row goes in at 1 and pushes the selected
        // "c" from row 1 to 2.
        items.add(QStringLiteral("b"), 20);
        QVERIFY(nextAnswer(model));
        QCOMPARE(keys(model), (QStringList{"a", "b", "c"}));
        QCOMPARE(inserted.count(), 1);
        // The arguments of rowsInserted are the parent, the first row and the last row.
        QCOMPARE(inserted.at(0).at(1).toInt(), 1);
        QCOMPARE(inserted.at(0).at(2).toInt(), 1);
        QCOMPARE(selected.row(), 2);

        items.db->execute(QStringLiteral("UPDATE items SET name = 'Bolacha' WHERE id = 'b'"));
        QVERIFY(nextAnswer(model));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(changed.at(0).at(1).value<QModelIndex>().row(), 1);
        QCOMPARE(model.get(1).value(QStringLiteral("name")).toString(), QStringLiteral("Bolacha"));

        // "c" goes to the top: one move, the row keeps its identity.
        items.db->execute(QStringLiteral("UPDATE items SET position = 0 WHERE id = 'c'"));
        QVERIFY(nextAnswer(model));
        QCOMPARE(keys(model), (QStringList{"c", "a", "b"}));
        QCOMPARE(moved.count(), 1);
        QCOMPARE(selected.row(), 0);

        // The two rows stand next to each other at 1 and 2, so one removal covers both.
        items.db->execute(QStringLiteral("DELETE FROM items WHERE id IN ('a', 'b')"));
        QVERIFY(nextAnswer(model));
        QCOMPARE(keys(model), (QStringList{"c"}));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(selected.row(), 0);
        // A reset would have made the selected index invalid and cost a view its scroll position
        // and selection.
        QCOMPARE(resets.count(), 0);

        QSignalSpy states(&model, &StreamListModel::stateChanged);
        items.db->execute(QStringLiteral("DELETE FROM items"));
        QVERIFY(nextAnswer(model));
        QVERIFY(model.empty());
        QCOMPARE(states.count(), 1); // what a page's empty pane binds to
        items.add(QStringLiteral("d"), 40);
        QVERIFY(nextAnswer(model));
        QVERIFY(!model.empty());
        QCOMPARE(states.count(), 2);
        // The index lost its row when "c" was deleted. A later row at the same place must not
        // bring it back to life.
        QVERIFY(!selected.isValid());
        items.db->execute(QStringLiteral("DELETE FROM items"));
        QVERIFY(nextAnswer(model));
        QVERIFY(!selected.isValid());
        // A write to a table the query does not read runs nothing.
        items.db->execute(QStringLiteral("CREATE TABLE other (x INTEGER)"));
        items.db->execute(QStringLiteral("INSERT INTO other VALUES (1)"));
        // That nothing happens can only be shown by waiting for a while, so this costs 300 ms on
        // every run that passes.
        QSignalSpy updated(&model, &StreamListModel::updated);
        QVERIFY(!updated.wait(300));
    }

    void pagesGrowAsTheViewAsks()
    {
        Items items;
        items.addMany(120);
        StreamListModel model({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("price_minor")});
        // Created before watch, so that it records the first page as well.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.watch(*items.db, {kOrdered, {}, 50});
        // Nothing asks for more yet, so the model stops after its first page.
        QTRY_COMPARE(model.count(), 50);
        QVERIFY(model.hasMore());
        QVERIFY(model.canFetchMore({}));

        // The tester, like a view, asks for more whenever the rows change.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // No call to fetchMore is written here: the tester makes them, and the pages come to 50,
        // 50 and 20 rows.
        QTRY_COMPARE(model.count(), 120);
        QVERIFY(!model.hasMore());
        QVERIFY(!model.canFetchMore({}));
        QList<QPair<int, int>> ranges;
        for (const auto &args : inserted)
            ranges << qMakePair(args.at(1).toInt(), args.at(2).toInt());
        // Each page only adds rows at the end. Rows already shown are not inserted again, even
        // though more of the table is read.
        QCOMPARE(ranges, (QList<QPair<int, int>>{{0, 49}, {50, 99}, {100, 119}}));

        // A row deleted from the pages read: the rest close up, nothing reloads.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        items.db->execute(QStringLiteral("DELETE FROM items WHERE id = 'i010'"));
        QTRY_COMPARE(model.count(), 119);
        // "i010" stood at row 10, so its follower must have moved up into that place.
        QCOMPARE(keys(model).at(10), QStringLiteral("i011"));
        QCOMPARE(resets.count(), 0);
    }

    void aJobFeedsPagesAndFollowsItsTables()
    {
        Items items;
        items.addMany(70);
        // Rows built from two statements, as a service would: the items, then
        // a total joined in by hand.
        std::atomic<int> lastLimit{-1};
        // The job gets its database as an argument and uses that one, not items.db. The atomic
        // lets it record the limit from another thread while the test reads it.
        auto read = [&lastLimit](AppDatabase &db, int limit) {
            lastLimit = limit;
            // SUM over no rows is NULL, which COALESCE turns into 0.
            const qint64 total =
                db.selectSingle(QStringLiteral("SELECT COALESCE(SUM(price_minor), 0) FROM items")).at(0).toInteger();
            std::vector<ResultRow> rows;
            for (const ResultRow &row : db.select(kOrdered + QStringLiteral(" LIMIT ?"), {qint64(limit)}))
                rows.push_back(ResultRow::fromPairs({{QStringLiteral("id"), row.value(u"id")},
                                                     {QStringLiteral("name"), row.value(u"name")},
                                                     {QStringLiteral("total"), total}}));
            return rows;
        };
        StreamListModel model({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("total")});
        // The tables a job depends on are listed by hand, next to the function; a commit to one of
        // them is what runs it again.
        model.watchJob(*items.db, {{QStringLiteral("items")}, read, 50});
        QTRY_COMPARE(model.count(), 50);
        // One row more than the page is asked for. If it comes back there is more to fetch, and it
        // is not shown: 51 are requested, 50 counted.
        QCOMPARE(lastLimit.load(), 51);
        QVERIFY(model.hasMore());

        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_COMPARE(model.count(), 70);
        QVERIFY(!model.hasMore());
        // Two pages ask for 101 rows and only 70 exist, so the model knows it has reached the end.
        QCOMPARE(lastLimit.load(), 101);

        // A commit re-runs the job: the new total reaches every row in place.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        items.db->execute(QStringLiteral("UPDATE items SET price_minor = price_minor + 1 WHERE id = 'i000'"));
        // Positions 0 to 69 add up to 69 * 70 / 2 = 2415, so prices add up to 241500, and the
        // update makes it 241501. The last row is checked because the total is repeated in every
        // row.
        QTRY_COMPARE(model.data(model.index(69), model.roleOf("total")).toLongLong(), qint64(69 * 70 / 2 * 100 + 1));
        QCOMPARE(resets.count(), 0);
        QVERIFY(!model.loading());
    }

    void aPageLimitDoesNotHideNewRowsBeyondIt()
    {
        Items items;
        items.addMany(3);
        StreamListModel model({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("price_minor")});
        // The page size equals the number of rows, the edge case: a full page alone must not be
        // taken to mean that more follow.
        model.watch(*items.db, {kOrdered, {}, 3});
        QTRY_COMPARE(model.count(), 3);
        QVERIFY(!model.hasMore());
        // Sorts last, just outside the page. The model has to notice it although none of the three
        // rows shown has changed.
        items.add(QStringLiteral("z"), 999);
        QTRY_VERIFY(model.hasMore());
        // With no view or tester attached nobody fetches the next page, so the count stays.
        QCOMPARE(model.count(), 3);
    }

    void failuresShowAndRetryRecovers()
    {
        Items items;
        items.add(QStringLiteral("a"), 1);
        StreamListModel model({QStringLiteral("id"), QStringLiteral("total")});
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A table that is not there yet.
        model.watch(*items.db, {QStringLiteral("SELECT id, total FROM totals ORDER BY id"), {}, 0});
        // A failed model is neither loading nor empty, though it holds no rows, so a page can tell
        // an error from a table without rows.
        QTRY_VERIFY(model.failed());
        QVERIFY(!model.loading());
        QVERIFY(!model.empty());
        // In words: the engine's text (naming the table) goes to the log only.
        QCOMPARE(model.error(), QStringLiteral("Não foi possível ler ou gravar os dados deste computador."));

        items.db->execute(QStringLiteral("CREATE TABLE totals (id TEXT PRIMARY KEY, total INTEGER)"));
        items.db->execute(QStringLiteral("INSERT INTO totals VALUES ('t1', 5)"));
        model.retry();
        // True as soon as retry returns, before the event loop has run, so a page can show at once
        // that it is trying again.
        QVERIFY(model.loading());
        QTRY_COMPARE(model.count(), 1);
        QVERIFY(!model.failed());
        QVERIFY(model.error().isEmpty());
    }

    void aRunThatFailsLaterClearsTheRowsUntilTheDataMends()
    {
        Items items;
        items.db->execute(QStringLiteral("INSERT INTO items (id, name, position, note) VALUES ('a', 'A', 1, '{\"n\":1}')"));
        StreamListModel model({QStringLiteral("id"), QStringLiteral("n")});
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // json_extract raises an error for text that is not JSON, so the statement itself stays
        // valid while one bad row is enough to make a run fail.
        model.watch(*items.db, {QStringLiteral("SELECT id, json_extract(note, '$.n') AS n FROM items ORDER BY id"), {}, 0});
        QTRY_COMPARE(model.count(), 1);
        QCOMPARE(model.get(0).value(QStringLiteral("n")).toLongLong(), qint64(1));

        items.db->execute(QStringLiteral("INSERT INTO items (id, name, position, note) VALUES ('b', 'B', 2, 'not json')"));
        QTRY_VERIFY(model.failed());
        // Rows from the last good run are dropped, so old data does not stand beside an error.
        QCOMPARE(model.count(), 0);

        // No retry this time: a failed query is still watched, and the commit that mends the row
        // runs it again.
        items.db->execute(QStringLiteral("UPDATE items SET note = '{\"n\":2}' WHERE id = 'b'"));
        QTRY_COMPARE(model.count(), 2);
        QVERIFY(!model.failed());
    }

    void aMissingColumnIsAFailure()
    {
        Items items;
        items.add(QStringLiteral("a"), 1);
        StreamListModel model({QStringLiteral("id"), QStringLiteral("label")});
        // The query runs well but returns no "label" column. The error names the column, unlike a
        // failure of the engine, which shows a general sentence.
        model.watch(*items.db, {kOrdered, {}, 0});
        QTRY_VERIFY(model.failed());
        QVERIFY2(model.error().contains(QLatin1String("label")), qPrintable(model.error()));
    }

    // Rows a view model makes itself (the point of sale's cart, payment
    // lines, customers) are keyed the same way: a view sees the fewest
    // changes that lead to the new rows, and the model rules hold throughout.
    void rowsHandedInAreKeyedToo_data()
    {
        // The expected text is the list of signals in order: removals from the bottom up, then
        // insertions and moves from the top down, then changed rows. Removing from the bottom
        // keeps the row numbers above it valid.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one inserted in the middle") << QStringList{"a=1", "c=3"} << QStringList{"a=1", "b=2", "c=3"}
                                                    << "inserted 1-1";
        QTest::newRow("runs removed") << QStringList{"a=1", "b=2", "c=3", "d=4", "e=5"} << QStringList{"a=1", "d=4"}
                                      << "removed 4-4 removed 1-2";
        QTest::newRow("only the changed rows") << QStringList{"a=1", "b=2", "c=3", "d=4"}
                                               << QStringList{"a=1", "b=9", "c=9", "d=4"} << "changed 1-2";
        // The changed rows are numbered as they stand after the insertion, so "c" is row 2. The
        // new row between them splits the change in two.
        QTest::newRow("changes around an insertion") << QStringList{"a=1", "c=3"} << QStringList{"a=7", "b=2", "c=8"}
                                                     << "inserted 1-1 changed 0-0 changed 2-2";
        // Removing "b" leaves a, c; "x" goes in at 0 and "d" at 3, giving x, a, c, d; then "c" at
        // row 2 has a new value.
        QTest::newRow("removed, inserted and changed")
            << QStringList{"a=1", "b=2", "c=3"} << QStringList{"x=0", "a=1", "c=4", "d=5"}
            << "removed 1-1 inserted 0-0 inserted 3-3 changed 2-2";
        QTest::newRow("nothing new") << QStringList{"a=1", "b=2"} << QStringList{"a=1", "b=2"} << "";
        QTest::newRow("a new order") << QStringList{"a=1", "b=2"} << QStringList{"b=2", "a=1"} << "moved 1 to 0";
        // Each step takes the last row up to its place: d, a, b, c, then d, c, a, b, then d, c, b,
        // a. The fourth row is then right by itself.
        QTest::newRow("reversed") << QStringList{"a=1", "b=2", "c=3", "d=4"} << QStringList{"d=4", "c=3", "b=2", "a=1"}
                                  << "moved 3 to 0 moved 3 to 1 moved 3 to 2";
        // Without "d" and "b" the rows are a, c, e. "x" goes in at 0, "e" moves from 3 to 1,
        // giving x, e, a, c, and the two new rows at the end go in together.
        QTest::newRow("insert, remove and move at once")
            << QStringList{"a=1", "b=2", "c=3", "d=4", "e=5"} << QStringList{"x=0", "e=5", "a=1", "c=3", "y=0", "z=0"}
            << "removed 3-3 removed 1-1 inserted 0-0 moved 3 to 1 inserted 4-5";
        // Two rows with the same key cannot be told apart, so the model gives up on single steps
        // and resets.
        QTest::newRow("a repeated key") << QStringList{"a=1", "b=2"} << QStringList{"a=1", "a=2"} << "reset";
        QTest::newRow("filled") << QStringList{} << QStringList{"a=1"} << "inserted 0-0";
        QTest::newRow("emptied") << QStringList{"a=1", "b=2"} << QStringList{} << "removed 0-1";
    }
    void rowsHandedInAreKeyedToo()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, expected);
        // Rows written "key=value".
        const auto rowsOf = [](const QStringList &entries) {
            std::vector<ResultRow> rows;
            for (const QString &entry : entries)
                rows.push_back(ResultRow::fromPairs(
                    {{QStringLiteral("code"), entry.section(u'=', 0, 0)}, {QStringLiteral("value"), entry.section(u'=', 1)}}));
            return rows;
        };
        // The second argument names the key column, here "code"; the other tests leave it out.
        StreamListModel model({QStringLiteral("code"), QStringLiteral("value")}, QStringLiteral("code"));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Done before the signals are connected, so the log holds only what the second setRows
        // causes.
        model.setRows(rowsOf(before));
        QStringList seen;
        connect(&model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int first, int last) {
            seen << QStringLiteral("inserted %1-%2").arg(first).arg(last);
        });
        connect(&model, &QAbstractItemModel::rowsRemoved, this, [&](const QModelIndex &, int first, int last) {
            seen << QStringLiteral("removed %1-%2").arg(first).arg(last);
        });
        connect(&model, &QAbstractItemModel::rowsMoved, this,
                [&](const QModelIndex &, int first, int, const QModelIndex &, int to) {
                    seen << QStringLiteral("moved %1 to %2").arg(first).arg(to);
                });
        connect(&model, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &from, const QModelIndex &to) {
            seen << QStringLiteral("changed %1-%2").arg(from.row()).arg(to.row());
        });
        connect(&model, &QAbstractItemModel::modelReset, this, [&] { seen << QStringLiteral("reset"); });
        QSignalSpy counted(&model, &StreamListModel::countChanged);

        model.setRows(rowsOf(after));
        QCOMPARE(seen.join(QLatin1Char(' ')), expected);
        // Sent once for each call however many steps it took: "runs removed" has two removals but
        // one change of count. Equal sizes send nothing, even when rows moved.
        QCOMPARE(counted.count(), before.size() == after.size() ? 0 : 1);
        QStringList shown;
        for (int i = 0; i < model.rowCount(); ++i)
            shown << model.get(i).value(QStringLiteral("code")).toString() + QLatin1Char('=')
                         + model.get(i).value(QStringLiteral("value")).toString();
        // The right signals are not enough; the rows must also end up as they were handed in.
        QCOMPARE(shown, after);
        QCOMPARE(model.empty(), after.isEmpty());
        // The lambdas write to seen, which is destroyed before the model, so they are disconnected
        // while both exist.
        disconnect(&model, nullptr, this, nullptr);
    }

    // A flag is stored as a number; the view is handed true or false.
    void flagRolesAreBooleans()
    {
        // Only "id" is a column here; the flag is found in the row by the name given to
        // addFlagRole.
        StreamListModel model({QStringLiteral("id")});
        model.addFlagRole("favorite");
        model.setRows({ResultRow::fromPairs({{QStringLiteral("id"), QStringLiteral("a")}, {QStringLiteral("favorite"), 1}}),
                       ResultRow::fromPairs({{QStringLiteral("id"), QStringLiteral("b")}, {QStringLiteral("favorite"), 0}})});
        QCOMPARE(model.get(0).value(QStringLiteral("favorite")), QVariant(true));
        QCOMPARE(model.get(1).value(QStringLiteral("favorite")), QVariant(false));
    }
};

// Provides the application object whose event loop the waits above depend on, without needing a
// display.
QTEST_GUILESS_MAIN(TestStreamListModel)
#include "test_stream_list_model.moc"
