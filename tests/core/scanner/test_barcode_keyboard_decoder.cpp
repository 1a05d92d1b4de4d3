/*
 * Tests how keystrokes become a barcode by the pauses between them: a scanner types fast and ends
 * with Enter, a person types slowly. The helper type() feeds keys with made-up times to
 * BarcodeKeyboardDecoder::add(), and burst() builds the even rhythm of a scanner. No test waits in
 * real time, because the decoder is given a timestamp with every key. Where a decoder is used for
 * several calls, its buffer and the running clock carry over from one to the next.
 */
#include "core/scanner/barcode_keyboard_decoder.h"
#include "core/utils/clock.h"

#include <QtTest>

using namespace korvane;

namespace {

// Keys and the pause before each one, in milliseconds; "\n" is Enter.
using Keys = QList<QPair<QString, qint64>>;

// The clock is passed by reference and moves on by each pause, so a second call continues where
// the first stopped. Only the answer to the last key is returned, so a code completed earlier in
// the list would be lost; end the list with Enter to get it.
std::optional<QString> type(BarcodeKeyboardDecoder &decoder, const Keys &keys, qint64 &clockMillis)
{
    std::optional<QString> last;
    for (const auto &[key, pause] : keys) {
        clockMillis += pause;
        last = decoder.add(key, Timestamp::fromMillis(clockMillis, false));
    }
    return last;
}

// The gap also comes before the first key and before the closing Enter, so burst("ABCD") is five
// keys and takes 50 ms.
Keys burst(const QString &text, qint64 gap = 10)
{
    Keys keys;
    for (const QChar c : text)
        keys.append({QString(c), gap});
    keys.append({QStringLiteral("\n"), gap});
    return keys;
}

} // namespace

class TestBarcodeKeyboardDecoder : public QObject {
    Q_OBJECT

private slots:
    void decodes_data()
    {
        QTest::addColumn<Keys>("keys");
        QTest::addColumn<QString>("expected"); // empty: no code
        QTest::newRow("fast burst") << burst(QStringLiteral("ABCD")) << QStringLiteral("ABCD");
        QTest::newRow("too short") << burst(QStringLiteral("ABC")) << QString();
        // The 100 ms before C is over the 80 ms limit, so A and B are dropped and C becomes the
        // first character of a new code.
        QTest::newRow("pause restarts the code")
            << Keys{{"A", 10}, {"B", 10}, {"C", 100}, {"D", 10}, {"E", 10}, {"F", 10}, {"\n", 10}}
            << QStringLiteral("CDEF");
        QTest::newRow("exactly 80 ms keeps both")
            << Keys{{"1", 0}, {"2", 80}, {"3", 80}, {"4", 80}, {"\n", 80}} << QStringLiteral("1234");
        // The pause before Enter is measured like the others. At 81 ms the four digits are already
        // dropped when Enter arrives, so it finds nothing to return.
        QTest::newRow("81 ms before Enter loses the code")
            << Keys{{"1", 0}, {"2", 10}, {"3", 10}, {"4", 10}, {"\n", 81}} << QString();
        QTest::newRow("carriage return ends a code")
            << Keys{{"5", 0}, {"6", 5}, {"7", 5}, {"8", 5}, {"\r", 5}} << QStringLiteral("5678");
        // "Shift" is more than one character long, so it adds nothing to the code, and its quick
        // arrival does not break it up.
        QTest::newRow("multi-unit keys are skipped")
            << Keys{{"A", 0}, {"Shift", 5}, {"B", 5}, {"C", 5}, {"D", 5}, {"\n", 5}} << QStringLiteral("ABCD");
        QTest::newRow("person typing slowly")
            << Keys{{"1", 0}, {"2", 200}, {"3", 150}, {"4", 300}, {"5", 120}, {"\n", 100}} << QString();
        QTest::newRow("Enter alone") << Keys{{"\n", 0}} << QString();
    }
    void decodes()
    {
        QFETCH(Keys, keys);
        QFETCH(QString, expected);
        BarcodeKeyboardDecoder decoder;
        qint64 clock = 1'000'000;
        const auto code = type(decoder, keys, clock);
        // No code is compared as an empty string, which is how the data rows write it.
        QCOMPARE(code.value_or(QString()), expected);
        // Enter always leaves an empty buffer behind.
        QVERIFY(decoder.buffer().isEmpty());
    }

    void multiUnitKeyStillMovesTheClock()
    {
        // A slow non-character key empties what came before it.
        BarcodeKeyboardDecoder decoder;
        qint64 clock = 0;
        type(decoder, {{"A", 0}, {"B", 10}}, clock);
        QCOMPARE(decoder.buffer(), QStringLiteral("AB"));
        // The key is an é plus a combining accent, two UTF-16 units. B came at 10 ms and this one
        // comes at 100 ms, a gap of 90, so the buffer is emptied even though the key itself adds
        // nothing.
        type(decoder, {{QStringLiteral("\u00e9\u0301"), 90}}, clock);
        QVERIFY(decoder.buffer().isEmpty());
        // ...and counts as the previous key for the next gap.
        const auto code = type(decoder, {{"C", 70}, {"D", 10}, {"E", 10}, {"F", 10}, {"\n", 10}}, clock);
        QCOMPARE(code.value_or(QString()), QStringLiteral("CDEF"));
    }

    void codesFollowOneAnother()
    {
        // After an Enter the next code starts afresh, however soon.
        BarcodeKeyboardDecoder decoder;
        qint64 clock = 0;
        QCOMPARE(type(decoder, burst(QStringLiteral("1111")), clock).value_or(QString()), QStringLiteral("1111"));
        // Just 5 ms lie between the first Enter and the next digit. The code must still be "2222"
        // and not start with leftovers of the first.
        QCOMPARE(type(decoder, burst(QStringLiteral("2222"), 5), clock).value_or(QString()),
                 QStringLiteral("2222"));
        // A long pause after an Enter does not matter either.
        clock += 10'000;
        QCOMPARE(type(decoder, burst(QStringLiteral("3333")), clock).value_or(QString()), QStringLiteral("3333"));
    }

    void followsTheTimesItIsGiven()
    {
        FixedClock clock(Timestamp::fromMillis(5000));
        BarcodeKeyboardDecoder decoder(80, 4);
        for (const char *key : {"9", "8", "7"}) {
            QVERIFY(!decoder.add(QString::fromLatin1(key), clock.nowUtc()));
            clock.advanceMillis(20);
        }
        // The 7 came at 5040 and the 6 comes at 5260, a gap of 220 ms, so 9, 8 and 7 are dropped.
        // Enter then finds one character, fewer than the minimum of 4. Without the pause the four
        // digits would have made a code.
        clock.advanceMillis(200);
        QVERIFY(!decoder.add(QStringLiteral("6"), clock.nowUtc()));
        clock.advanceMillis(20);
        QVERIFY(!decoder.add(QStringLiteral("\n"), clock.nowUtc()));
        QCOMPARE(decoder.minLength(), 4);
        QCOMPARE(decoder.maxKeyGapMillis(), qint64(80));
    }
};

// No application object is created: the decoder gets its times as arguments, so these tests need
// no event loop.
QTEST_APPLESS_MAIN(TestBarcodeKeyboardDecoder)
#include "test_barcode_keyboard_decoder.moc"
