/*
 * Tests which texts parseJson accepts, which values they become, and that writing a value gives
 * back the expected text. Success must leave the error text empty; failure must fill it and return
 * a null value. Whole numbers stay exact 64-bit integers, apart from doubles, and objects keep
 * their keys in the order written. The tables feed small texts to one check each, with no state
 * shared between tests.
 */
#include "core/utils/json.h"

#include <QTest>

#include <limits>

using namespace korvane;

namespace {

// The error starts out filled, so a parser that forgot to clear it on success is noticed. An error
// is only printed: the caller's own comparisons fail the test, and the warning tells why.
JsonValue parseOk(QStringView text)
{
    QString error = QStringLiteral("not cleared");
    JsonValue value = parseJson(text, &error);
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return value;
}

} // namespace

class TestJson : public QObject {
    Q_OBJECT

private slots:
    void integersStayExact_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("expected");
        // This is 2^53 + 1. A double would round it to 9007199254740992, so the row fails if
        // integers ever pass through one.
        QTest::newRow("above 2^53") << "9007199254740993" << qint64(9007199254740993);
        QTest::newRow("largest") << "9223372036854775807" << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest") << "-9223372036854775808" << std::numeric_limits<qint64>::min();
        QTest::newRow("zero") << "0" << qint64(0);
        // Without a point or exponent this is an integer, and integers have no negative zero.
        QTest::newRow("minus zero") << "-0" << qint64(0);
    }

    void integersStayExact()
    {
        QFETCH(QString, text);
        QFETCH(qint64, expected);
        QString error;
        const JsonValue value = parseJson(text, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(value.isInteger());
        QCOMPARE(value.toInteger(), expected);
    }

    void numberRoundTrip()
    {
        // Written just as the writer prints it, without blanks, because the result is compared as
        // text.
        const QString text = QStringLiteral("{\"a\":9007199254740993,\"b\":[-9223372036854775808,1.5,-0.25]}");
        const JsonValue value = parseOk(text);
        QCOMPARE(value.value(u"a").toInteger(), qint64(9007199254740993));
        QCOMPARE(value.toJsonText(), text);
    }

    void fractionsAndExponentsAreDoubles_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("fraction") << "1.5" << 1.5;
        // The way a number is written decides its kind: a point or an exponent makes a double,
        // even where the value is whole, as with 1e3 and 2.0.
        QTest::newRow("exponent") << "1e3" << 1000.0;
        QTest::newRow("negative exponent") << "-25E-1" << -2.5;
        QTest::newRow("whole with point") << "2.0" << 2.0;
        // One above the largest qint64. It is not refused but becomes a double, which holds 2^63
        // exactly.
        QTest::newRow("integer beyond 64 bits") << "9223372036854775808" << 9223372036854775808.0;
        // Too small for a double and accepted as zero, while 1e400, too large, is refused in the
        // table of malformed texts.
        QTest::newRow("underflow to zero") << "1e-400" << 0.0;
        // The exponent itself does not fit into 64 bits, so reading it must not overflow on the
        // way to zero.
        QTest::newRow("underflow with long exponent") << "-12.5e-99999999999999999999" << -0.0;
    }

    void fractionsAndExponentsAreDoubles()
    {
        QFETCH(QString, text);
        QFETCH(double, expected);
        QString error;
        const JsonValue value = parseJson(text, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(value.isDouble());
        QCOMPARE(value.toDouble(), expected);
    }

    void keyOrderIsKept()
    {
        const JsonValue value = parseOk(u"{\"z\":1,\"a\":2,\"m\":{\"y\":true,\"b\":null}}");
        // An object is a sequence of key and value pairs, so the order can be checked by position.
        const JsonObject &object = value.object();
        QCOMPARE(object.size(), size_t(3));
        QCOMPARE(object[0].first, QStringLiteral("z"));
        QCOMPARE(object[1].first, QStringLiteral("a"));
        QCOMPARE(object[2].first, QStringLiteral("m"));
        QCOMPARE(object[2].second.object()[0].first, QStringLiteral("y"));
        QCOMPARE(value.toJsonText(), QStringLiteral("{\"z\":1,\"a\":2,\"m\":{\"y\":true,\"b\":null}}"));
    }

    void escapes()
    {
        const JsonValue value =
            parseOk(QStringLiteral("[\"a\\\"b\\\\c\\/d\", \"\\b\\f\\n\\r\\t\", \"\\u00e9\\u20AC\", "
                                   "\"\\ud83d\\ude00\", \"Pão\"]"));
        const JsonArray &items = value.array();
        QCOMPARE(items.size(), size_t(5));
        QCOMPARE(items[0].toString(), QStringLiteral("a\"b\\c/d"));
        QCOMPARE(items[1].toString(), QStringLiteral("\b\f\n\r\t"));
        QCOMPARE(items[2].toString(), QStringLiteral("é€"));
        QCOMPARE(items[3].toString(), QString::fromUcs4(U"\U0001F600"));
        QCOMPARE(items[4].toString(), QStringLiteral("Pão"));
        // And back through the writer.
        QCOMPARE(parseOk(value.toJsonText()), value);
    }

    // The UTF-8 writer gives the very bytes of the text writer's literal for
    // the same text, whatever the bytes: a replica compares them byte by byte.
    void utf8WriterMatchesTheTextWriter_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("plain") << QByteArray("Produto 1");
        QTest::newRow("quote and backslash") << QByteArray("a\"b\\c/d");
        QTest::newRow("control characters") << QByteArray("\x01\t\n\r\b\f\x1f\x7f", 8);
        // The length is given because the constructor would otherwise stop at the zero byte.
        QTest::newRow("zero byte") << QByteArray("a\0b", 3);
        QTest::newRow("two and three bytes") << QByteArray("Pão — açúcar");
        QTest::newRow("runs between escapes") << QByteArray("Loja \"Sol\"\tPão\\fim\n");
        QTest::newRow("four bytes") << QByteArray("caixa \xF0\x9F\x93\xA6 ok");
        QTest::newRow("largest code point") << QByteArray("\xF4\x8F\xBF\xBF");
        // The literal is split because the letter a is also a hex digit and would be read as part
        // of the last escape.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF" "a");
        // From here on the bytes are not valid UTF-8. The text side goes through
        // QString::fromUtf8, which puts replacement characters in their place, so the byte writer
        // has to put in the same ones, and as many.
        QTest::newRow("lone continuation") << QByteArray("a\x80");
        QTest::newRow("overlong") << QByteArray("\xC0\xAF");
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80");
        QTest::newRow("cut short") << QByteArray("a\xE2\x82");
        QTest::newRow("above the range") << QByteArray("\xF4\x90\x80\x80");
    }

    void utf8WriterMatchesTheTextWriter()
    {
        QFETCH(QByteArray, bytes);
        // Both outputs start with a bracket, so a writer that replaced its target and did not
        // append would fail. Closing the bracket later makes the result a document that can be
        // parsed back.
        QString text = QStringLiteral("[");
        writeJsonString(text, QString::fromUtf8(bytes));
        QByteArray out("[");
        writeJsonString(out, bytes);
        QCOMPARE(out, text.toUtf8());
        QCOMPARE(parseOk(QString::fromUtf8(out + ']')).array().at(0).toString(), QString::fromUtf8(bytes));
    }

    void nestedValues()
    {
        const JsonValue value = parseOk(u" { \"list\" : [ 1 , [ ] , { } , [ [ false ] ] ] , \"s\" : \"\" } ");
        const JsonArray &list = value.value(u"list").array();
        QCOMPARE(list.size(), size_t(4));
        // The blanks inside the brackets must not count as items or change the values around them.
        QCOMPARE(list[0], JsonValue(1));
        QVERIFY(list[1].isArray() && list[1].array().empty());
        QVERIFY(list[2].isObject() && list[2].object().empty());
        QCOMPARE(list[3].array()[0].array()[0], JsonValue(false));
        QVERIFY(value.value(u"s").isString());
        QCOMPARE(value.toJsonText(), QStringLiteral("{\"list\":[1,[],{},[[false]]],\"s\":\"\"}"));
    }

    void literals()
    {
        // Null is also what a failed parse returns, so only the cleared error shows that the text
        // was accepted.
        QString error = QStringLiteral("x");
        QVERIFY(parseJson(u"null", &error).isNull());
        QVERIFY(error.isEmpty());
        QCOMPARE(parseOk(u"true"), JsonValue(true));
        QCOMPARE(parseOk(u"false"), JsonValue(false));
    }

    void malformedIsRejected_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "  ";
        QTest::newRow("open object") << "{";
        QTest::newRow("open array") << "[1,2";
        QTest::newRow("trailing comma array") << "[1,]";
        QTest::newRow("trailing comma object") << "{\"a\":1,}";
        QTest::newRow("missing comma") << "[1 2]";
        QTest::newRow("missing colon") << "{\"a\" 1}";
        QTest::newRow("bare key") << "{a:1}";
        QTest::newRow("single quotes") << "['a']";
        QTest::newRow("two values") << "1 2";
        QTest::newRow("trailing garbage") << "{}x";
        QTest::newRow("leading zero") << "01";
        QTest::newRow("point without digits") << "1.";
        QTest::newRow("leading point") << ".5";
        QTest::newRow("plus sign") << "+1";
        QTest::newRow("lone minus") << "-";
        QTest::newRow("empty exponent") << "1e";
        QTest::newRow("signed empty exponent") << "1e+";
        QTest::newRow("beyond double") << "1e400";
        QTest::newRow("NaN") << "NaN";
        QTest::newRow("Infinity") << "Infinity";
        QTest::newRow("short true") << "tru";
        QTest::newRow("capital null") << "Null";
        QTest::newRow("unterminated string") << "\"abc";
        QTest::newRow("bad escape") << "\"\\x\"";
        QTest::newRow("short unicode escape") << "\"\\u12\"";
        QTest::newRow("bad hex") << "\"\\u12G4\"";
        QTest::newRow("raw tab in string") << "\"a\tb\"";
        QTest::newRow("raw newline in string") << "\"a\nb\"";
        QTest::newRow("duplicate key") << "{\"a\":1,\"a\":2}";
        {
            // Past the keys searched in place: the first key again, last.
            QString many = QStringLiteral("{");
            // Writes k0 to k39, each followed by a comma, which leaves room for a second k0 at the
            // end.
            for (int i = 0; i < 40; ++i)
                many += QStringLiteral("\"k%1\":%1,").arg(i);
            QTest::newRow("duplicate key in a big object") << many + QStringLiteral("\"k0\":0}");
        }
        // 100000 open brackets have to end in an error and not in an exhausted stack.
        QTest::newRow("too deep") << QString(100000, u'[') + QString(100000, u']');
    }

    void malformedIsRejected()
    {
        QFETCH(QString, text);
        QString error;
        const JsonValue value = parseJson(text, &error);
        // Shows the accepted value in the failure message, which tells how the bad text was
        // understood.
        QVERIFY2(!error.isEmpty(), qPrintable(QStringLiteral("accepted: ") + value.toJsonText()));
        QVERIFY(value.isNull());
    }

    // Together with the row "too deep" this places the nesting limit somewhere from 500 to below
    // 100000 levels.
    void moderateNestingIsAccepted()
    {
        const QString text = QString(500, u'[') + QString(500, u']');
        QCOMPARE(parseOk(text).toJsonText(), text);
    }

    void doubleToIntegerSaturates()
    {
        // 1e300 is far outside qint64, where a plain C++ cast is undefined, so the conversion
        // stops at the nearest limit.
        QCOMPARE(parseOk(u"1e300").toInteger(), std::numeric_limits<qint64>::max());
        QCOMPARE(parseOk(u"-1e300").toInteger(), std::numeric_limits<qint64>::min());
        // Cut towards zero: -2.9 gives -2, where rounding down would give -3.
        QCOMPARE(parseOk(u"-2.9").toInteger(), qint64(-2));
    }
};

// Creates no application object; nothing in these tests needs an event loop.
QTEST_APPLESS_MAIN(TestJson)
#include "test_json.moc"
