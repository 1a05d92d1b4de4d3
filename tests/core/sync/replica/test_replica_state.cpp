/*
 * Pins down the rules that let computers exchange rows and end up equal: which of two row states
 * is newer, how they merge column by column, how changes from older schemas are filled in, and
 * which changes are refused. It also drives the layers that carry such changes, a JSON object
 * reader fed in pieces and a gzip writer and reader. States and changes are built from JSON
 * literals by the helpers at the top, so a test spells out just what matters to it. Expected
 * results are mostly compared as exact text, which makes member order part of what is checked. The
 * tests share no state and can run in any order.
 */
#include "core/network/drive_errors.h"
#include "core/sync/replica/replica_gzip.h"
#include "core/sync/replica/replica_json.h"
#include "core/sync/replica/replica_json_stream.h"
#include "core/sync/replica/replica_state.h"

#include <QtTest>

using namespace korvane;
using namespace korvane::replica;

// QTest::addColumn<JsonValue> and QFETCH keep their values in a QVariant, which needs the type
// registered. The macro has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(korvane::JsonValue)

namespace {

// A typo in a literal stops the whole run through qFatal. Returning the failed parse instead could
// let a test compare two equally empty values and pass.
JsonValue json(const char *text)
{
    QString error;
    const JsonValue v = parseJson(QString::fromUtf8(text), &error);
    if (!error.isEmpty())
        qFatal("bad test JSON: %s", qPrintable(error));
    return v;
}

// Builds a version of one and the same products row, p1, so that any two results can be compared
// or merged. The data and clocks texts are independent: a test must give each column of data its
// clock itself.
RowState state(qint64 clock, const QString &source, const QString &revision, const char *data, const char *clocks,
               const char *base = nullptr, bool initial = false)
{
    RowState s;
    s.table = QStringLiteral("products");
    s.pk = json(R"({"id":"p1"})");
    s.data = json(data);
    s.clocks = json(clocks);
    s.clock = clock;
    s.source = source;
    s.revision = revision;
    // Without a base text the state carries a default JsonValue, the same value that stands for a
    // tombstone's data elsewhere in these tests.
    s.base = base ? JsonValue(QString::fromLatin1(base)) : JsonValue();
    s.initial = initial;
    return s;
}

// The receiving shop in the validation tests. It equals company_id in customerData(), while "c2"
// plays the other shop.
const QString kCompany = QStringLiteral("c1");

// A complete customers row of company c1.
JsonObject customerData()
{
    // The "column missing" case removes the last member, here notes, so this list must hold
    // exactly the table's columns for that case to fail for its own reason.
    return json(R"({"id":"k1","created_at":1,"updated_at":2,"deleted_at":null,"version":1,"device_id":"d",)"
                R"("company_id":"c1","name":"Ana","tax_id":null,"phone":null,"email":null,"address":null,)"
                R"("credit_limit_minor":0,"balance_minor":0,"points":0,"notes":null})")
        .object();
}

// Everything around the data is valid, so a test that alters one member is refused for that member
// alone. The key stays k1 whatever the data says, which is how "pk differs from data" gets its
// mismatch.
JsonValue customerChange(const JsonValue &data)
{
    return JsonValue(JsonObject{{key::table, QStringLiteral("customers")},
                                {key::pk, json(R"({"id":"k1"})")},
                                {key::data, data},
                                {key::clocks, JsonValue()},
                                {key::clock, qint64(5)},
                                {key::source, QStringLiteral("s")},
                                {key::revision, QStringLiteral("r")},
                                {key::base, JsonValue()},
                                {key::initial, true}});
}

// Each member and array element must come out whole wherever the pieces
// are cut, including inside strings with escapes and multi-byte text. (Kept
// out of the test class: its text would confuse the meta-object compiler.)
void checkObjectStreamAtEveryCut()
{
    // The strings hold an escaped quote followed by }] and a bracket after a two-byte letter, so a
    // reader that counts brackets without tracking strings, or that works on characters instead of
    // bytes, goes wrong at some cut.
    const QByteArray text = QByteArrayLiteral(
        " {\"id\":\"x\\\"}]\",\"n\":-12.5e3,\"changes\":[ {\"a\":[1,{\"b\":\"ç]\"}]} , \"s\" ,3,null ],"
        "\"t\":true,\"o\":{\"k\":[]}} ");
    // Both ends are included: at cut 0 the first piece is empty and at text.size() the second one
    // is, so feed() must also cope with no bytes.
    for (int cut = 0; cut <= text.size(); ++cut) {
        QStringList members;
        QStringList elements;
        // The second callback picks the members whose arrays are handed out element by element. A
        // member it picks goes to the third callback and not to the first, so "changes" is absent
        // from the expected members below.
        JsonObjectStream reader(
            [&](const QString &k, const QByteArray &raw) { members << k + QLatin1Char('=') + QString::fromUtf8(raw); },
            [](const QString &k) { return k == QLatin1String("changes"); },
            [&](const QString &, const QByteArray &raw) { elements << QString::fromUtf8(raw); });
        reader.feed(text.left(cut));
        reader.feed(text.mid(cut));
        reader.finish();
        // Values arrive as raw text: the number keeps its spelling -12.5e3 and the string its
        // escapes, while the blanks around array elements are dropped.
        QCOMPARE(members, (QStringList{QStringLiteral("id=\"x\\\"}]\""), QStringLiteral("n=-12.5e3"),
                                       QStringLiteral("t=true"), QStringLiteral(R"(o={"k":[]})")}));
        QCOMPARE(elements, (QStringList{QStringLiteral(R"({"a":[1,{"b":"ç]"}]})"), QStringLiteral(R"("s")"),
                                        QStringLiteral("3"), QStringLiteral("null")}));
    }
}

} // namespace

// A slot whose name ends in _data fills the table for the slot of the same name, which then runs
// once per row with QFETCH reading that row's columns.
class TestReplicaState : public QObject {
    Q_OBJECT

private slots:
    void canonicalTextSortsMembersAtEveryDepth()
    {
        // Only object members are sorted, by name and inside arrays too: b,a becomes a,b and y,x
        // becomes x,y.
        QCOMPARE(canonicalText(json(R"({"b":1,"a":{"d":[{"y":2,"x":"é"}],"c":null}})")),
                 QStringLiteral(R"({"a":{"c":null,"d":[{"x":"é","y":2}]},"b":1})"));
        QVERIFY(canonicalEqual(json(R"({"a":1,"b":"x"})"), json(R"({"b":"x","a":1})")));
        // Equality is strict about type and presence: the number 1 is not the text "1", and a
        // member that is null is not the same as a member left out.
        QVERIFY(!canonicalEqual(json(R"({"a":1})"), json(R"({"a":"1"})")));
        QVERIFY(!canonicalEqual(json(R"({"a":null})"), json(R"({})")));
    }

    void compareOrdersByClockSourceRevision_data()
    {
        QTest::addColumn<qint64>("clockA");
        QTest::addColumn<QString>("sourceA");
        QTest::addColumn<QString>("revisionA");
        QTest::addColumn<int>("sign");
        // b is (10, "m", "m")
        QTest::newRow("higher clock") << qint64(11) << "a" << "a" << 1;
        // The losing clock comes with the greatest source and revision, which proves that those
        // are not looked at while the clocks differ.
        QTest::newRow("lower clock") << qint64(9) << "z" << "z" << -1;
        // Source n beats m although revision a is below m, so the source is decided before the
        // revision.
        QTest::newRow("same clock, greater source") << qint64(10) << "n" << "a" << 1;
        QTest::newRow("same clock, smaller source") << qint64(10) << "l" << "z" << -1;
        QTest::newRow("same clock and source, greater revision") << qint64(10) << "m" << "n" << 1;
        QTest::newRow("identical") << qint64(10) << "m" << "m" << 0;
    }

    void compareOrdersByClockSourceRevision()
    {
        QFETCH(qint64, clockA);
        QFETCH(QString, sourceA);
        QFETCH(QString, revisionA);
        QFETCH(int, sign);
        const RowState a = state(clockA, sourceA, revisionA, "{}", "{}");
        const RowState b = state(10, QStringLiteral("m"), QStringLiteral("m"), "{}", "{}");
        // Only the sign of compareStates() counts, so it is reduced to 1, 0 or -1 before
        // comparing; the size of the number is not part of the contract tested here.
        const int c = compareStates(a, b);
        QCOMPARE(c > 0 ? 1 : (c < 0 ? -1 : 0), sign);
    }

    void mergeDifferentColumnsKeepsBoth()
    {
        // Both states descend from r0 and each changed one column. Name has clock 200 here against
        // 1, so A stays; price has 1 against 300, so the incoming 2 is taken. Neither side
        // overwrites a change of the other, hence no conflict.
        const RowState local = state(200, "A", "ra", R"({"id":"p1","name":"A","price":1})",
                                     R"({"id":1,"name":200,"price":1})", "r0");
        const RowState incoming = state(300, "B", "rb", R"({"id":"p1","name":"x","price":2})",
                                        R"({"id":1,"name":1,"price":300})", "r0");
        const auto merged = mergeStates(local, incoming, true);
        QVERIFY(merged);
        QVERIFY(!merged->conflict);
        QCOMPARE(merged->state.data.toJsonText(), QStringLiteral(R"({"id":"p1","name":"A","price":2})"));
        QCOMPARE(merged->state.clocks.toJsonText(), QStringLiteral(R"({"id":1,"name":200,"price":300})"));
        // The newer version gives the row its identity.
        QCOMPARE(merged->state.revision, QStringLiteral("rb"));
        QCOMPARE(merged->state.clock, qint64(300));
    }

    void mergeSameColumnConflictsOnlyWhereOverwritten()
    {
        // Both states descend from r0 and both set price, at 200 and at 300, so the later value 2
        // wins whichever side is local. What differs between the two calls is whether the local
        // row has to change.
        const RowState older = state(200, "A", "ra", R"({"id":"p1","price":1})", R"({"id":1,"price":200})", "r0");
        const RowState newer = state(300, "B", "rb", R"({"id":"p1","price":2})", R"({"id":1,"price":300})", "r0");
        // Here the older one is local: its value is overwritten and noted.
        const auto overwritten = mergeStates(older, newer, true);
        QVERIFY(overwritten);
        QVERIFY(overwritten->conflict);
        QCOMPARE(member(overwritten->state.data, u"price").toInteger(), qint64(2));
        // Where the newer one is local the older changes nothing: no result at all.
        QVERIFY(!mergeStates(newer, older, true));
    }

    void mergeEqualClocksFallBackToTheRowOrder()
    {
        // Row clocks and price clocks all tie at 300, so the source decides: B is greater than A
        // and price becomes 2.
        const RowState a = state(300, "A", "ra", R"({"id":"p1","price":1})", R"({"id":1,"price":300})");
        const RowState b = state(300, "B", "rb", R"({"id":"p1","price":2})", R"({"id":1,"price":300})");
        const auto bWins = mergeStates(a, b, false);
        QVERIFY(bWins);
        QCOMPARE(member(bWins->state.data, u"price").toInteger(), qint64(2));
        // The same pair seen from the other computer: the local row already holds the winner, so
        // there is nothing to write. Both computers thus settle on 2 without further exchange.
        QVERIFY(!mergeStates(b, a, false));
    }

    void mergeTakesIncomingColumnsTheLocalLacks()
    {
        // The local row is newer as a whole, 500 against 100, but has no extra column at all. The
        // incoming 7 is taken all the same, and the row keeps the revision ra because the newer
        // state gives the identity.
        const RowState local = state(500, "A", "ra", R"({"id":"p1"})", R"({"id":1})");
        const RowState incoming = state(100, "B", "rb", R"({"id":"p1","extra":7})", R"({"id":1,"extra":100})");
        const auto merged = mergeStates(local, incoming, false);
        QVERIFY(merged);
        QCOMPARE(merged->state.data.toJsonText(), QStringLiteral(R"({"id":"p1","extra":7})"));
        QCOMPARE(merged->state.revision, QStringLiteral("ra"));
    }

    void normalizeBringsOldRowsUpToDate_data()
    {
        QTest::addColumn<qint64>("schema");
        QTest::addColumn<QString>("table");
        QTest::addColumn<JsonValue>("data");
        QTest::addColumn<QString>("expected");
        const JsonValue barcode = json(R"({"id":"b1","barcode":"1234"})");
        const JsonValue item = json(R"({"id":"i1","quantity_milli":2500})");
        // Each fill depends on the sender's schema: a barcode from 11 gains quantity_milli 1000
        // and expires_at null, one from 12 only expires_at, and one from 13 nothing.
        QTest::newRow("barcode, schema 11") << qint64(11) << "product_barcodes" << barcode
                                           << R"({"id":"b1","barcode":"1234","quantity_milli":1000,"expires_at":null})";
        QTest::newRow("barcode, schema 12") << qint64(12) << "product_barcodes" << barcode
                                           << R"({"id":"b1","barcode":"1234","expires_at":null})";
        QTest::newRow("barcode, schema 13") << qint64(13) << "product_barcodes" << barcode
                                           << R"({"id":"b1","barcode":"1234"})";
        // Here the fill is derived from the row itself: the delivered quantity copies
        // quantity_milli, 2500, instead of taking a constant.
        QTest::newRow("sale item, schema 14")
            << qint64(14) << "sale_items" << item
            << R"({"id":"i1","quantity_milli":2500,"delivered_quantity_milli":2500,"delivered_at":null})";
        QTest::newRow("sale item, schema 15") << qint64(15) << "sale_items" << item
                                             << R"({"id":"i1","quantity_milli":2500})";
        // Filling only adds members that are absent, so 5 and 9 survive where the defaults would
        // be 1000 and null.
        QTest::newRow("present members stay")
            << qint64(11) << "product_barcodes" << json(R"({"id":"b1","quantity_milli":5,"expires_at":9})")
            << R"({"id":"b1","quantity_milli":5,"expires_at":9})";
    }

    void normalizeBringsOldRowsUpToDate()
    {
        QFETCH(qint64, schema);
        QFETCH(QString, table);
        QFETCH(JsonValue, data);
        QFETCH(QString, expected);
        const JsonValue change(JsonObject{{key::table, table}, {key::data, data}});
        // Compared as text, so the added members must also come after the existing ones and in
        // this order.
        QCOMPARE(member(normalizeChange(change, schema), key::data).toJsonText(), expected);
        // A tombstone has nothing to fill.
        const JsonValue tomb(JsonObject{{key::table, table}, {key::data, JsonValue()}});
        // A deleted row has null data; normalising must leave it null and not build an object out
        // of the defaults.
        QCOMPARE(normalizeChange(tomb, schema).toJsonText(), tomb.toJsonText());
    }

    void validateRefusesWhatDoesNotFit_data()
    {
        QTest::addColumn<JsonValue>("change");
        QTest::addColumn<QString>("message");
        // The messages tell the three kinds of refusal apart: a malformed change, a key that does
        // not match the table's key columns, and data that does not fit the table or the shop.
        const QString invalid = QStringLiteral("Pacote de sincronização inválido.");
        const QString badKey = QStringLiteral("Identificador de sincronização inválido.");
        const QString foreign = QStringLiteral("Os dados recebidos não correspondem à loja.");
        const JsonValue good = customerChange(JsonValue(customerData()));

        // An empty message means that validateChange() must not throw.
        QTest::newRow("valid") << good << QString();
        QTest::newRow("valid tombstone") << withMember(good, key::data, JsonValue()) << QString();
        QTest::newRow("unknown table") << withMember(good, key::table, QStringLiteral("app_settings")) << invalid;
        QTest::newRow("clock as text") << withMember(good, key::clock, QStringLiteral("5")) << invalid;
        QTest::newRow("clock with a fraction") << withMember(good, key::clock, 5.5) << invalid;
        QTest::newRow("revision missing") << withMember(good, key::revision, JsonValue()) << invalid;
        QTest::newRow("clocks not integers") << withMember(good, key::clocks, json(R"({"name":"x"})")) << invalid;
        QTest::newRow("pk not an object") << withMember(good, key::pk, QStringLiteral("k1")) << invalid;
        QTest::newRow("pk of other columns") << withMember(good, key::pk, json(R"({"name":"k1"})")) << badKey;
        QTest::newRow("pk with null") << withMember(good, key::pk, json(R"({"id":null})")) << badKey;
        QTest::newRow("pk with an extra column") << withMember(good, key::pk, json(R"({"id":"k1","x":1})")) << badKey;

        // The data must hold the table's columns exactly: one too few is refused here, one too
        // many below.
        JsonObject missing = customerData();
        missing.pop_back();
        QTest::newRow("column missing") << customerChange(JsonValue(missing)) << foreign;
        JsonObject extra = customerData();
        extra.emplace_back(QStringLiteral("hacked"), 1);
        QTest::newRow("unknown column") << customerChange(JsonValue(extra)) << foreign;
        QTest::newRow("pk differs from data")
            << customerChange(withMember(JsonValue(customerData()), QStringLiteral("id"), QStringLiteral("k2")))
            << foreign;
        QTest::newRow("another company")
            << customerChange(withMember(JsonValue(customerData()), QStringLiteral("company_id"), QStringLiteral("c2")))
            << foreign;
        // A column can hold only a plain value, so an object is refused even under a known column
        // name.
        QTest::newRow("value that is an object")
            << customerChange(withMember(JsonValue(customerData()), QStringLiteral("name"), json(R"({"a":1})")))
            << foreign;
    }

    void validateRefusesWhatDoesNotFit()
    {
        QFETCH(JsonValue, change);
        QFETCH(QString, message);
        // Stays empty when nothing is thrown, which matches the rows expecting no message. An
        // exception of another type is not caught here and fails the test.
        QString caught;
        try {
            validateChange(change, kCompany);
        } catch (const DriveFormatError &e) {
            caught = e.message();
        }
        QCOMPARE(caught, message);
    }

    void validateRefusesAnotherShopsCompanyRow()
    {
        JsonObject company;
        // The columns come from the table list, so the row stays complete when a column is added.
        // Apart from id each is simply 1.
        for (const QString &column : ReplicaTables::instance().find(u"companies")->columns)
            company.emplace_back(column, column == QLatin1String("id") ? JsonValue(QStringLiteral("c2")) : JsonValue(1));
        const JsonValue change(JsonObject{{key::table, QStringLiteral("companies")},
                                          {key::pk, json(R"({"id":"c2"})")},
                                          {key::data, JsonValue(company)},
                                          {key::clock, qint64(1)},
                                          {key::source, QStringLiteral("s")},
                                          {key::revision, QStringLiteral("r")}});
        // A companies row has its own id as the shop's identity. The same change is refused for c1
        // and accepted for c2, so the refusal can only come from the company, not from a flaw in
        // the row.
        QVERIFY_THROWS_EXCEPTION(DriveFormatError, validateChange(change, kCompany));
        QVERIFY_THROWS_NO_EXCEPTION(validateChange(change, QStringLiteral("c2")));
    }

    void rowKeyIsTheCompactArrayOfTheKey()
    {
        const ReplicaTable *links = ReplicaTables::instance().find(u"role_permissions");
        QVERIFY(links);
        // The key columns follow the table's order, not that of the JSON: permission_code is given
        // first, yet role_id leads. Otherwise one row could have two keys.
        QCOMPARE(rowKeyOf(*links, json(R"({"permission_code":"sales.create","role_id":"r1"})")),
                 QStringLiteral(R"(["r1","sales.create"])"));
    }

    void replicatedTablesInOrder()
    {
        const auto &tables = ReplicaTables::instance().all();
        // Count and positions are fixed on purpose: adding, removing or moving a table changes
        // them, and these numbers then have to be changed along with the list.
        QCOMPARE(int(tables.size()), 43);
        QCOMPARE(tables.front().name, QStringLiteral("companies"));
        QCOMPARE(tables[39].name, QStringLiteral("sale_returns"));
        QCOMPARE(tables[41].name, QStringLiteral("inventory_movements"));
        QCOMPARE(tables.back().name, QStringLiteral("audit_logs"));
        int appendOnly = 0;
        for (const auto &t : tables)
            appendOnly += t.appendOnly ? 1 : 0;
        QCOMPARE(appendOnly, 11);
        // Not every table is keyed by id, so code that handles rows must ask the table for its key
        // columns.
        QCOMPARE(ReplicaTables::instance().find(u"permissions")->primaryKeyNames, QStringList{QStringLiteral("code")});
    }

    void objectStreamReassemblesAcrossPieces() { checkObjectStreamAtEveryCut(); }

    void objectStreamRefusesBrokenText_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Everything up to the cut is valid and more could still follow, so only finish() can tell
        // that the object was never closed. The same goes for the empty text.
        QTest::newRow("cut short") << QByteArrayLiteral(R"({"changes":[{"a":1})");
        QTest::newRow("no object") << QByteArrayLiteral(R"([1,2])");
        QTest::newRow("missing colon") << QByteArrayLiteral(R"({"a" 1})");
        QTest::newRow("trailing comma") << QByteArrayLiteral(R"({"a":1,})");
        QTest::newRow("text after the end") << QByteArrayLiteral(R"({"a":1} x)");
        QTest::newRow("empty") << QByteArray();
    }

    void objectStreamRefusesBrokenText()
    {
        QFETCH(QByteArray, text);
        JsonObjectStream reader([](const QString &, const QByteArray &) {},
                                [](const QString &k) { return k == QLatin1String("changes"); },
                                [](const QString &, const QByteArray &) {});
        // Both calls stand inside the check because the error may surface in either, depending on
        // whether the text is wrong or merely incomplete.
        QVERIFY_THROWS_EXCEPTION(DriveFormatError, {
            reader.feed(text);
            reader.finish();
        });
    }

    void gzipRoundTripsAndRefusesDamage()
    {
        // Several blocks of the writer, fed in uneven pieces, come back whole.
        QByteArray plain;
        // The numbers vary but use few distinct characters, so the text is not trivially
        // repetitive and still shrinks to under half, as checked below.
        for (int i = 0; plain.size() < 3 * 1024 * 1024 + 12345; ++i)
            plain += QByteArray::number(qint64(i) * 7919 % 100003) + (i % 17 ? "," : "\n");
        QByteArray packed;
        GzipWriter writer([&](const QByteArray &piece) { packed += piece; });
        for (qsizetype at = 0; at < plain.size();) {
            // The sizes jump about: the first pieces are 1, 32, 1024 and 32768 bytes, later ones
            // up to 700000. The last is cut to what remains.
            const qsizetype n = std::min<qsizetype>(plain.size() - at, 1 + (at * 31) % 700000);
            writer.write(plain.constData() + at, n);
            at += n;
        }
        writer.finish();
        QVERIFY(packed.size() < plain.size() / 2);
        QCOMPARE(quint8(packed[0]), quint8(0x1f)); // one gzip member
        QCOMPARE(quint8(packed[1]), quint8(0x8b));
        QCOMPARE(gunzipAll(packed), plain);
        // No input at all must still give a stream that unpacks to nothing.
        QCOMPARE(gunzipAll(gzipAll(QByteArray())), QByteArray());

        // A gzip member ends with eight bytes of checksum and length. Removing nine also takes the
        // last byte of the compressed data.
        QVERIFY_THROWS_EXCEPTION(DriveFormatError, gunzipAll(packed.left(packed.size() - 9)));
        // A single byte after the member is refused too, so trailing data cannot pass unnoticed.
        QVERIFY_THROWS_EXCEPTION(DriveFormatError, gunzipAll(packed + "x"));
        QByteArray flipped = packed;
        // Changing bits in the middle either breaks the compressed data or gives other bytes whose
        // checksum no longer matches; both must end in the same exception type.
        flipped[packed.size() / 2] = char(flipped[packed.size() / 2] ^ 0x55);
        QVERIFY_THROWS_EXCEPTION(DriveFormatError, gunzipAll(flipped));
    }
};

// Creates a QCoreApplication, so no display is needed. The .moc include after it is required
// because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestReplicaState)
#include "test_replica_state.moc"
