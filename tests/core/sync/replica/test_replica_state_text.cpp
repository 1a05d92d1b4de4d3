// A first capture writes row states straight from the database's columns;
// these must be the very bytes the JSON writer makes from the same row, since
// other computers compare and store them.

#include "core/sync/replica/replica_capture.h"
#include "core/sync/replica/replica_gzip.h"
#include "core/sync/replica/replica_json.h"
#include "core/sync/replica/replica_keeping.h"
#include "core/sync/replica/replica_state_text.h"
#include "replica_fixture.h"

#include <QFile>
#include <QtTest>

using namespace korvane;
using namespace korvane::replica;
using namespace korvane::test;

namespace {

// Each test builds its own shop, so changes to the rows never leak into another. The order of the
// fields matters: folder must exist before db opens its file in it, and is destroyed after db has
// let go of it.
struct Shop {
    TempFolder folder;
    std::shared_ptr<AppDatabase> db = AppDatabase::openFile(folder.file(QStringLiteral("db.sqlite")));
    FixedClock clock{Timestamp::fromMicros(1750000000000000)};
    SeqUuids uuids;

    Shop() { ShopSeed::write(*db); }

    // Sets a column of product 1 from an SQL expression, so bytes that are
    // not UTF-8 can be stored too.
    void setProduct(const QString &column, const QString &sqlExpression)
    {
        // The expression becomes part of the SQL text and is not bound, so it must be complete
        // SQL: a string needs its own quotes, as in 'Produto 1'.
        db->execute(QStringLiteral("UPDATE products SET \"%1\" = %2 WHERE id = ?").arg(column, sqlExpression),
                    {ShopSeed::product(1)});
    }

    // Where the writer's last text had its clocks object.
    qsizetype clocksFrom = -1;
    // Both are byte offsets into the fast text, -1 until bothTexts() has run. compactStateText()
    // needs them from the same call that produced the text.
    qsizetype clocksTo = -1;

    // The writer's text and the JSON writer's text for product 1.
    std::pair<QByteArray, QByteArray> bothTexts(qint64 clock)
    {
        const ReplicaTable &t = *ReplicaTables::instance().find(u"products");
        return db->transaction([&] {
            // rowid takes column 0 and the table's columns follow in their own order, which is why
            // row.read() below starts at 1.
            QString sql = QStringLiteral("SELECT rowid");
            for (const QString &c : t.columns)
                sql += QStringLiteral(", \"") + c + QLatin1Char('"');
            sql += QStringLiteral(" FROM products WHERE id = ?");
            Statement q = db->prepare(sql);
            q.bindText(1, ShopSeed::product(1));
            if (!q.step())
                qFatal("no product");
            TableRow row(t);
            row.read(q, 1);
            QByteArray fast;
            // The fast way: straight from the row's columns to bytes, with no JSON values in
            // between.
            InitialStateWriter(t, QStringLiteral("source-a"))
                .write(fast, row, clock, QStringLiteral("rev-x"), &clocksFrom, &clocksTo);

            // The reference way: the same row goes through JSON values and a RowState. Each member
            // has to match what the fast writer puts out, including every column's clock set to
            // the state's clock, and initial set to true.
            RowState state;
            state.table = t.name;
            state.data = portableRow(row);
            state.pk = primaryKeyOf(t, state.data);
            JsonObject clocks;
            for (const QString &c : t.columns)
                clocks.emplace_back(c, clock);
            state.clocks = JsonValue(std::move(clocks));
            state.clock = clock;
            state.source = QStringLiteral("source-a");
            state.revision = QStringLiteral("rev-x");
            state.initial = true;
            return std::pair{fast, state.toJson().toJsonText().toUtf8()};
        });
    }
};

} // namespace

class TestReplicaStateText : public QObject {
    Q_OBJECT

private slots:
    void writerMatchesTheJsonWriter_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("expression");
        // The expression column is SQL, evaluated by SQLite when the row is stored. CAST(X'..' AS
        // TEXT) puts exact bytes into a text value, which a bound QString could not do for
        // malformed UTF-8.
        QTest::newRow("plain") << "name" << "'Produto 1'";
        QTest::newRow("quote and backslash") << "name" << "'a\"b\\c'";
        QTest::newRow("control characters") << "name" << "char(1, 9, 10, 13, 8, 12, 31, 127)";
        QTest::newRow("two-byte") << "name" << "'Produto número 1 — açúcar'";
        QTest::newRow("four-byte") << "name" << "'caixa 📦 ok'";
        QTest::newRow("largest code point") << "name" << "CAST(X'F48FBFBF' AS TEXT)";
        QTest::newRow("byte order mark") << "name" << "CAST(X'EFBBBF61' AS TEXT)";
        QTest::newRow("noncharacter") << "name" << "CAST(X'EFBFBE' AS TEXT)";
        // From here to "above the range" the bytes are not valid UTF-8. The test does not say what
        // they should become, only that both writers must make the same of them.
        QTest::newRow("lone continuation") << "name" << "CAST(X'6180' AS TEXT)";
        QTest::newRow("overlong") << "name" << "CAST(X'C0AF' AS TEXT)";
        QTest::newRow("surrogate") << "name" << "CAST(X'EDA080' AS TEXT)";
        QTest::newRow("cut short") << "name" << "CAST(X'61E282' AS TEXT)";
        QTest::newRow("above the range") << "name" << "CAST(X'F4908080' AS TEXT)";
        // Without the CAST the value is stored as a blob, so both writers meet a type that the
        // column does not normally hold.
        QTest::newRow("blob") << "name" << "X'00FF41'";
        QTest::newRow("null") << "sku" << "NULL";
        // The smallest 64-bit integer, whose positive counterpart does not fit: a writer that
        // negates before printing digits would fail here.
        QTest::newRow("negative") << "sale_minor" << "-9223372036854775808";
        QTest::newRow("fraction") << "cost_minor" << "1.5";
        QTest::newRow("large real") << "cost_minor" << "1e300";
        QTest::newRow("whole real") << "cost_minor" << "CAST(2 AS REAL) + 1e16";
        // The path names no file, so both writers have to agree on what a picture that cannot be
        // read turns into.
        QTest::newRow("missing picture") << "image_path" << "'/no/such/file.png'";
    }

    void writerMatchesTheJsonWriter()
    {
        QFETCH(QString, column);
        QFETCH(QString, expression);
        Shop shop;
        shop.setProduct(column, expression);
        const auto [fast, reference] = shop.bothTexts(1740824130000001);
        QCOMPARE(fast, reference);
        // Kept in its compact form, the state comes back as the same bytes.
        QByteArray kept;
        // In a first capture each column's clock equals the state's clock, so the whole clocks
        // object can be left out and rebuilt. That is what makes the kept text shorter.
        compactStateText(fast, shop.clocksFrom, shop.clocksTo, kept);
        QVERIFY(kept.size() < fast.size());
        QByteArray full;
        QVERIFY(expandStateText(kept, full));
        QCOMPARE(full, reference);
        // A state already in full form gives false, not an exception, so a caller can tell "not
        // compact" from "damaged".
        QVERIFY(!expandStateText(reference, full));
    }

    void damagedCompactStateIsRefused_data()
    {
        QTest::addColumn<QByteArray>("stored");
        // In the compact form "clocks":1 stands for an object giving every column of data the
        // value of clock: here id and n both become 5. The undamaged text is expanded first, so
        // each row below fails only because of its one change.
        const QByteArray good = "{\"table\":\"t\",\"pk\":{\"id\":\"a\"},\"data\":{\"id\":\"a\",\"n\":2},"
                                "\"clocks\":1,\"clock\":5,\"source\":\"s\",\"revision\":\"r\",\"base\":null,"
                                "\"initial\":true}";
        QByteArray full;
        QVERIFY(expandStateText(good, full));
        QCOMPARE(full, QByteArray("{\"table\":\"t\",\"pk\":{\"id\":\"a\"},\"data\":{\"id\":\"a\",\"n\":2},"
                                  "\"clocks\":{\"id\":5,\"n\":5},\"clock\":5,\"source\":\"s\",\"revision\":\"r\","
                                  "\"base\":null,\"initial\":true}"));
        // replace() alters its object in place, hence the copy of good in each row. Without data
        // there are no column names to build the clocks from.
        QTest::newRow("no data") << QByteArray(good).replace("\"data\":{\"id\":\"a\",\"n\":2", "\"x\":{\"id\":\"a\"");
        // The closing quote of the value is lost, so the string runs on to the quote that opened
        // "clocks". The key's own id is not touched, since no "n" follows it.
        QTest::newRow("string cut") << QByteArray(good).replace("\"id\":\"a\",\"n\"", "\"id\":\"a");
        QTest::newRow("member without value") << QByteArray(good).replace(",\"n\":2}", ",\"n\"}");
        // Data holds one plain value per column, so an array is taken as damage and not skipped
        // over.
        QTest::newRow("nested value") << QByteArray(good).replace("\"n\":2", "\"n\":[2]");
        // Only the clock member matches; "clocks" has another letter before its quote.
        QTest::newRow("no clock digits") << QByteArray(good).replace("\"clock\":5", "\"clock\":x");
    }
    void damagedCompactStateIsRefused()
    {
        QFETCH(QByteArray, stored);
        QByteArray full;
        // All these texts still carry "clocks":1 and so count as compact. Damage must then raise
        // an exception, since a plain false would pass them off as full states.
        QVERIFY_THROWS_EXCEPTION(DriveFormatError, expandStateText(stored, full));
    }

    void pictureTravelsAsBase64()
    {
        Shop shop;
        const QString path = shop.folder.file(QStringLiteral("p.png"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The length is given because the bytes include a zero, at which a constructor without it
        // would stop.
        f.write(QByteArray("\x89PNG\r\n\x1a\n\x00\x01", 10));
        f.close();
        shop.db->execute(QStringLiteral("UPDATE products SET image_path = ? WHERE id = ?"), {path, ShopSeed::product(1)});
        const auto [fast, reference] = shop.bothTexts(7);
        QCOMPARE(fast, reference);
        // What travels is the file's content, not its path, which would mean nothing on another
        // computer.
        QVERIFY(fast.contains(QByteArray("\x89PNG\r\n\x1a\n\x00\x01", 10).toBase64()));
    }

    // The whole first capture: every state stored and every change sent is
    // what the JSON writer makes of its parsed form.
    void firstCaptureStoresWriterText()
    {
        Shop shop;
        // Quotes and a line break in one product and malformed UTF-8 in the other take escaping
        // and replacement through the whole capture, not just through the writer.
        shop.setProduct(QStringLiteral("name"), QStringLiteral("'Açúcar \"fino\"' || char(10)"));
        shop.db->execute(QStringLiteral("UPDATE products SET description = CAST(X'61ED' AS TEXT) WHERE id = ?"),
                         {ShopSeed::product(2)});
        const CaptureOutcome outcome = shop.db->transaction([&] {
            ReplicaKeeping keeping(*shop.db, shop.clock);
            return ReplicaCapture(*shop.db, keeping, kReplicaCompany, QStringLiteral("source-a"), shop.uuids, shop.clock)
                .run();
        });
        // The seeded shop gives 8 changes. The same number must turn up as stored states and as
        // changes in the packet, so none is lost or doubled on the way.
        QCOMPARE(outcome.changes, 8);

        const auto rows = shop.db->select(
            QStringLiteral("SELECT value_json FROM app_settings WHERE key LIKE 'sync.replica.row.%' ORDER BY key"));
        QCOMPARE(int(rows.size()), 8);
        QSet<QByteArray> stored;
        for (const ResultRow &r : rows) {
            // Kept compact: every column at the state's own clock.
            QByteArray text;
            // True here also proves that the state was stored in its compact form, since a full
            // one gives false.
            QVERIFY(expandStateText(r.at(0).toText().toUtf8(), text));
            // Parsing the text and writing it again must give the same bytes. Any difference in
            // escaping, number form or member order would show.
            QCOMPARE(text, RowState::fromJson(parseUtf8Json(text)).toJson().toJsonText().toUtf8());
            stored.insert(text);
        }

        QByteArray compressed;
        const auto parts = shop.db->select(QStringLiteral(
            "SELECT value_json FROM app_settings WHERE key LIKE 'sync.replica.outpart.%' ORDER BY key"));
        // Each part is a JSON string with the base64 of one piece of a single gzip stream. The
        // parts are decoded one by one and joined in key order; only the joined bytes can be
        // unpacked.
        for (const ResultRow &r : parts)
            compressed += QByteArray::fromBase64(parseJson(r.at(0).toText()).toString().toLatin1());
        const JsonValue packet = parseUtf8Json(gunzipAll(compressed));
        QCOMPARE(int(member(packet, u"changes").array().size()), 8);
        // The comparison is by bytes, so what is sent to other computers is exactly what this one
        // keeps for itself once expanded.
        for (const JsonValue &change : member(packet, u"changes").array())
            QVERIFY(stored.contains(change.toJsonText().toUtf8()));
    }
};

QTEST_GUILESS_MAIN(TestReplicaStateText)
#include "test_replica_state_text.moc"
