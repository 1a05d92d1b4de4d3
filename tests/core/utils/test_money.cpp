/*
 * Pins down how money, held as whole hundredths, and quantities, held as whole thousandths, turn
 * into text and back, both in qint64. A slot whose name ends in _data fills a table, and Qt Test
 * then calls the slot of the same name once per row; QFETCH finds a column by name and type, so
 * both slots must agree on them. Refusals reach the tests in three shapes, depending on the
 * function called: a thrown exception, an optional, or a result holding a failure. Many rows sit
 * exactly on the qint64 limits or one step past them, so a change of integer width or of the order
 * of scaling and checking shows up here.
 */
#include "core/utils/money.h"

#include <QTest>

#include <limits>
#include <optional>

using namespace korvane;

namespace {

// As money this is 92.233.720.368.547.758,07 and as a quantity 9223372036854775,807; the limit
// rows below spell out these digits.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
// Its magnitude is one more than kMax, so it cannot be negated within qint64. Rows that use it
// catch code that drops the sign first and works on the positive value.
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Carries the two members a unit needs for quantityPrecision. It is local to this file, so the
// pointer and optional forms of that function have to accept a unit type they do not know by name.
struct Unit {
    QString code;
    qint64 decimalPlaces;
};

} // namespace

// Makes the optional known to Qt's meta-type system so that lineTotal_data can use it as a column
// type. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestMoney : public QObject {
    Q_OBJECT

private slots:
    // The last two digits are the cents and a point groups the rest by three: 99999 is 999,99 with
    // no mark, while 100000 is the first amount that needs one, 1.000,00.
    void formatMoneyPt_data()
    {
        QTest::addColumn<qint64>("minor");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << "pt_MZ" << "0,00 MT";
        QTest::newRow("five cents") << qint64(5) << "pt_MZ" << "0,05 MT";
        QTest::newRow("ten cents") << qint64(10) << "pt_MZ" << "0,10 MT";
        QTest::newRow("no group below 1000") << qint64(99999) << "pt_MZ" << "999,99 MT";
        QTest::newRow("one thousand") << qint64(100000) << "pt_MZ" << "1.000,00 MT";
        QTest::newRow("negative millions") << qint64(-123456789) << "pt_MZ" << "-1.234.567,89 MT";
        // The whole part of -5 divided by 100 is 0, which has no sign, so the minus must be
        // written from the amount itself and not from its whole part.
        QTest::newRow("negative cents") << qint64(-5) << "pt_MZ" << "-0,05 MT";
        QTest::newRow("pt_PT same path") << qint64(100000) << "pt_PT" << "1.000,00 MT";
        QTest::newRow("pt same path") << qint64(123456789) << "pt" << "1.234.567,89 MT";
        QTest::newRow("largest") << kMax << "pt_MZ" << "92.233.720.368.547.758,07 MT";
        // The cents end in 08 where the largest amount ends in 07, so a result made by clamping or
        // by negating in 64 bits would differ.
        QTest::newRow("smallest") << kMin << "pt_MZ" << "-92.233.720.368.547.758,08 MT";
    }

    void formatMoneyPt()
    {
        QFETCH(qint64, minor);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QCOMPARE(formatMoneyMinor(minor, locale), expected);
    }

    void formatMoneyDefaultsAndSymbol()
    {
        // With locale and symbol left out the result has the Portuguese layout and MT.
        QCOMPARE(formatMoneyMinor(123456), QStringLiteral("1.234,56 MT"));
        // The third argument replaces the symbol and leaves grouping and decimal mark to the
        // locale.
        QCOMPARE(formatMoneyMinor(123456, u"pt_MZ", u"USD"), QStringLiteral("1.234,56 USD"));
    }

    // Outside Portuguese the locale decides where the symbol goes: before the digits in English,
    // with the minus ahead of it, and after them in German.
    void formatMoneyOtherLocale_data()
    {
        QTest::addColumn<qint64>("minor");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en") << qint64(123456) << "en" << "MT1,234.56";
        QTest::newRow("en negative") << qint64(-123456) << "en" << "-MT1,234.56";
        QTest::newRow("en cents") << qint64(7) << "en" << "MT0.07";
        // Beyond what a double carries to the cent.
        QTest::newRow("en largest") << kMax << "en" << "MT92,233,720,368,547,758.07";
        QTest::newRow("en smallest") << kMin << "en" << "-MT92,233,720,368,547,758.08";
        // The blank before the symbol is a no-break one, U+00A0.
        QTest::newRow("de symbol after") << qint64(123456789) << "de_DE" << QStringLiteral("1.234.567,89\u00a0MT");
    }

    void formatMoneyOtherLocale()
    {
        QFETCH(qint64, minor);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QString actual = formatMoneyMinor(minor, locale);
        // Some CLDR versions use a plain blank before the symbol.
        actual.replace(u' ', QChar(0xa0));
        // Both sides get the same replacement, so an expected text may be written with either
        // blank and still match.
        expected.replace(u' ', QChar(0xa0));
        QCOMPARE(actual, expected);
    }

    // No locale is passed here, so the last point or comma is the decimal mark and earlier ones
    // merely group. Digits past the second decimal are cut, not rounded: "1.2345" is 1 unit and 23
    // cents, thus 123.
    void parseMoney_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("pt grouping") << "1.234,56" << qint64(123456);
        QTest::newRow("en grouping") << "1,234.56" << qint64(123456);
        QTest::newRow("last separator is decimal") << "1.23" << qint64(123);
        QTest::newRow("point and four digits") << "1.2345" << qint64(123);
        // Three digits after a comma are still decimals: 1 unit and 50 cents, with the last 0 cut,
        // give 150 and not 150000.
        QTest::newRow("comma and three digits") << "1,500" << qint64(150);
        QTest::newRow("one decimal") << "12,5" << qint64(1250);
        QTest::newRow("with symbol") << "MT 50" << qint64(5000);
        // A minus counts when it stands before the digits; after them it is skipped like the
        // letters of a symbol.
        QTest::newRow("trailing minus ignored") << "5-" << qint64(500);
        QTest::newRow("leading minus") << "-5" << qint64(-500);
        QTest::newRow("third decimal cut") << "12,345" << qint64(1234);
        // Cutting goes toward zero and the sign survives a whole part of 0: 99 cents remain of
        // 0,999, so the result is -99 and not -100.
        QTest::newRow("negative decimal cut") << "-0,999" << qint64(-99);
        // A separator alone is enough to be read as zero, whereas text with neither digit nor
        // separator is refused in parseMoneyRefused_data.
        QTest::newRow("lone comma") << "," << qint64(0);
        QTest::newRow("blanks around") << "  7,01  " << qint64(701);
        QTest::newRow("formatted text back") << "-1.234.567,89 MT" << qint64(-123456789);
        // Overflow must be judged by value and not by the count of digits, as leading zeros add
        // nothing.
        QTest::newRow("leading zeros") << "000000000000000000000000012,00" << qint64(1200);
        QTest::newRow("largest") << "92.233.720.368.547.758,07" << kMax;
        // The negative range reaches one cent further than the positive one, so the limit check
        // has to know the sign.
        QTest::newRow("smallest") << "-92.233.720.368.547.758,08" << kMin;
    }

    void parseMoney()
    {
        QFETCH(QString, text);
        QFETCH(qint64, expected);
        QCOMPARE(parseMoneyMinor(text), expected);
    }

    void parseMoneyRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("letters only") << "abc";
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "   ";
        // In hundredths this is 9223372036854775808, one more than kMax. The same digits with a
        // minus are accepted in parseMoney_data.
        QTest::newRow("one cent above largest") << "92.233.720.368.547.758,08";
        QTest::newRow("one cent below smallest") << "-92.233.720.368.547.758,09";
        // The whole part fits in 64 bits by itself; it is the step to hundredths that exceeds
        // them, so a check made before scaling would let this through.
        QTest::newRow("one whole digit too many") << "922337203685477580,70";
        // Twenty nines exceed even an unsigned 64-bit number, and the forty in the next row exceed
        // 128 bits, so a wider accumulator alone does not replace the check.
        QTest::newRow("twenty digits") << "99999999999999999999";
        QTest::newRow("forty digits") << "9999999999999999999999999999999999999999";
    }

    void parseMoneyRefused()
    {
        QFETCH(QString, text);
        try {
            const qint64 value = parseMoneyMinor(text);
            // Reached when nothing was thrown; the wrongly accepted number goes into the failure
            // text.
            QFAIL(qPrintable(QStringLiteral("accepted as %1").arg(value)));
        } catch (const FormatError &e) {
            // Overflow is reported with the same words as blank text, so callers cannot tell the
            // two apart by the message.
            QCOMPARE(e.message(), QStringLiteral("empty amount"));
        }
    }

    // A screen in Portuguese shows a thousand and five hundred as "1.500";
    // typed back the same way it must not become 15,00.
    void parseMoneyPointAndThreeDigits_data()
    {
        // Passing a Portuguese locale adds one refusal to the rules of parseMoney_data: a single
        // point followed by exactly three digits, with no comma. The symbol, the sign and a
        // leading zero do not lift it.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<qint64>("expected"); // -1: refused
        QTest::newRow("pt thousand") << "1.500" << "pt_MZ" << qint64(-1);
        QTest::newRow("pt with symbol and sign") << "-MT 12.345" << "pt" << qint64(-1);
        QTest::newRow("pt leading zero") << "0.500" << "pt_PT" << qint64(-1);
        // The comma settles the question: it is the decimal mark, so the point can only group.
        QTest::newRow("pt written in full") << "1.500,00" << "pt_MZ" << qint64(150000);
        QTest::newRow("pt two decimals") << "1.50" << "pt_MZ" << qint64(150);
        // The refusal is for a single point. With two, the last one is taken as the decimal mark:
        // 1500 units and the decimals 000, cut to two, give 150000 hundredths.
        QTest::newRow("pt two points") << "1.500.000" << "pt_MZ" << qint64(150000);
        // In English a point is the usual decimal mark, so nothing is ambiguous: 1 unit and 23
        // cents, with the 4 cut.
        QTest::newRow("en reads it as decimals") << "1.234" << "en" << qint64(123);
    }
    void parseMoneyPointAndThreeDigits()
    {
        QFETCH(QString, text);
        QFETCH(QString, locale);
        QFETCH(qint64, expected);
        try {
            const qint64 value = parseMoneyMinor(text, locale);
            // This also catches a missing refusal: a row that expects -1 fails here whatever
            // number came back, because none of those texts reads as minus one cent.
            QCOMPARE(value, expected);
        } catch (const AmbiguousAmountError &e) {
            // A refusal is right just for the rows marked -1; for the others the message is shown
            // as the reason for the failure.
            QVERIFY2(expected == -1, qPrintable(e.message()));
            QCOMPARE(e.message(), QStringLiteral("Use a vírgula antes dos cêntimos: mil e quinhentos escreve-se 1.500,00."));
        }
    }

    void moneyRoundTrip_data()
    {
        QTest::addColumn<qint64>("minor");
        // Picks values around the places where signs and marks appear: 1 and -1 have no whole
        // part, 99 and 100 lie on either side of one unit, and -100001 needs a sign, a group mark
        // and a zero in the cents.
        for (qint64 v : {qint64(0), qint64(1), qint64(-1), qint64(99), qint64(100), qint64(-100001),
                         qint64(123456789012), kMax, kMin})
            QTest::newRow(qPrintable(QString::number(v))) << v;
    }

    void moneyRoundTrip()
    {
        QFETCH(qint64, minor);
        QCOMPARE(parseMoneyMinor(formatMoneyMinor(minor)), minor);
    }

    // An edit field shows the amount so that saving it back keeps the sign
    // of amounts under one unit.
    void moneyInputText_data()
    {
        // The edit form has a comma and two decimals but neither symbol nor group marks, unlike
        // formatMoneyMinor.
        QTest::addColumn<qint64>("minor");
        QTest::addColumn<QString>("expected");
        // -50 divided by 100 is 0 in integers, so a sign taken from the whole part would turn a
        // debt of fifty cents into a credit on saving.
        QTest::newRow("minus fifty cents") << qint64(-50) << "-0,50";
        QTest::newRow("minus five cents") << qint64(-5) << "-0,05";
        QTest::newRow("minus one and a half") << qint64(-150) << "-1,50";
        QTest::newRow("zero") << qint64(0) << "0,00";
        QTest::newRow("five cents") << qint64(5) << "0,05";
        QTest::newRow("no grouping") << qint64(123456789) << "1234567,89";
        QTest::newRow("smallest") << kMin << "-92233720368547758,08";
    }

    void moneyInputText()
    {
        QFETCH(qint64, minor);
        QFETCH(QString, expected);
        QCOMPARE(formatMoneyInput(minor), expected);
        // Checks the way back as well as the text, since a field that is opened and saved
        // untouched must store the same amount.
        QCOMPARE(parseMoneyMinor(formatMoneyInput(minor)), minor);
    }

    // Quantities are thousandths, with a comma and without trailing zeros: 1500 is "1,5", and 2000
    // loses the comma too. Zeros directly after the comma carry value and stay, so 1 is "0,001".
    void formatQuantity_data()
    {
        QTest::addColumn<qint64>("milli");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one and a half") << qint64(1500) << "1,5";
        QTest::newRow("whole") << qint64(2000) << "2";
        QTest::newRow("zero") << qint64(0) << "0";
        QTest::newRow("negative fraction") << qint64(-250) << "-0,25";
        QTest::newRow("one thousandth") << qint64(1) << "0,001";
        QTest::newRow("no grouping") << qint64(1234567) << "1234,567";
        QTest::newRow("largest") << kMax << "9223372036854775,807";
        QTest::newRow("smallest") << kMin << "-9223372036854775,808";
    }

    void formatQuantity()
    {
        QFETCH(qint64, milli);
        QFETCH(QString, expected);
        // The namespace is spelled out because this slot has the same name and would hide the
        // function inside the class.
        QCOMPARE(korvane::formatQuantity(milli), expected);
    }

    // The second argument limits how many decimals may be typed; it does not change the scale of
    // the result, so "7" with 0 places is still 7000 thousandths.
    void parseQuantity_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("places");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("comma") << "2,5" << 3 << qint64(2500);
        QTest::newRow("point") << "2.5" << 3 << qint64(2500);
        QTest::newRow("one thousandth") << "0,001" << 3 << qint64(1);
        QTest::newRow("whole") << "7" << 0 << qint64(7000);
        QTest::newRow("trimmed") << " 3,25 " << 2 << qint64(3250);
        QTest::newRow("largest") << "9223372036854775,807" << 3 << kMax;
        // The largest whole part that fits: times 1000 it ends in 000, which leaves room for a
        // fraction of up to 807, as in the row above.
        QTest::newRow("largest whole") << "9223372036854775" << 0 << qint64(9223372036854775000);
        // A comma is never a thousands mark in a quantity.
        QTest::newRow("comma and three digits") << "1,500" << 3 << qint64(1500);
        // A group mark would leave at most three digits in front of it, so four digits before the
        // point make it a decimal mark beyond doubt.
        QTest::newRow("point, four whole digits") << "1234.567" << 3 << qint64(1234567);
        QTest::newRow("point and two digits") << "1.50" << 3 << qint64(1500);
    }

    void parseQuantity()
    {
        QFETCH(QString, text);
        QFETCH(int, places);
        QFETCH(qint64, expected);
        QCOMPARE(parseQuantityMilli(text, places), expected);
    }

    // The message column matters as much as the refusal, because the parser tells apart too many
    // decimals, a form it cannot read and an ambiguous point.
    void parseQuantityRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("places");
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("Quantidade inválida.");
        QTest::newRow("four decimals") << "1.2345" << 3 << "Informe até 3 casas decimais.";
        // One permitted place has its own singular wording, and none at all has a sentence of its
        // own in the next row.
        QTest::newRow("two decimals of one") << "1,25" << 1 << "Informe até 1 casa decimal.";
        QTest::newRow("whole units only") << "1,5" << 0 << "Esta unidade aceita apenas quantidades inteiras.";
        QTest::newRow("negative") << "-1" << 3 << invalid;
        QTest::newRow("empty") << "" << 3 << invalid;
        QTest::newRow("lone point") << "." << 3 << invalid;
        // Digits are required on both sides of the mark, so neither ",5" nor "5," is completed
        // with a zero.
        QTest::newRow("no whole part") << ",5" << 3 << invalid;
        QTest::newRow("no fraction digits") << "5," << 3 << invalid;
        QTest::newRow("inner blank") << "1 000" << 3 << invalid;
        // Group marks are not accepted in quantities, even where a comma makes the meaning clear.
        QTest::newRow("grouping") << "1.000,5" << 3 << invalid;
        QTest::newRow("plus sign") << "+1" << 3 << invalid;
        // These are Arabic-Indic digits, which a general Unicode digit test would accept; the
        // parser must take 0 to 9 alone.
        QTest::newRow("non-ascii digits") << QStringLiteral("\u0661\u0662") << 3 << invalid;
        QTest::newRow("one thousandth too many") << "9223372036854775,808" << 3 << invalid;
        // The digits fit in 64 bits until they are multiplied by 1000, so the limit has to cover
        // the scaled value.
        QTest::newRow("one whole digit too many") << "92233720368547758" << 3 << invalid;
        QTest::newRow("thirty digits") << "999999999999999999999999999999" << 3 << invalid;
        // Where the amount fields refuse "1.500" as ambiguous, so do quantities.
        const QString ambiguous = QString::fromUtf8(kAmbiguousQuantityMessage);
        QTest::newRow("point and three digits") << "1.500" << 3 << ambiguous;
        // With 0 places the text also breaks the whole-units rule, yet the ambiguity is what gets
        // reported, so that check has to win over the count of decimals.
        QTest::newRow("point and three digits, whole units") << "1.500" << 0 << ambiguous;
        // Surrounding blanks are dropped before the form is judged, and up to three digits before
        // the point keep it ambiguous.
        QTest::newRow("three digits, point, three digits") << " 250.125 " << 3 << ambiguous;
    }

    void parseQuantityRefused()
    {
        QFETCH(QString, text);
        QFETCH(int, places);
        QFETCH(QString, message);
        try {
            const qint64 value = parseQuantityMilli(text, places);
            QFAIL(qPrintable(QStringLiteral("accepted as %1").arg(value)));
        } catch (const FormatError &e) {
            // Compares the full sentence, so changed wording in the parser has to be changed here
            // too.
            QCOMPARE(e.message(), message);
        }
    }

    // A stored quantity checked against a unit, in the parser's words.
    void quantityFinerThanItsUnit_data()
    {
        // A unit with n places accepts multiples of 10 to the power 3 - n thousandths. One place
        // means steps of 100: 1200 fits, while 1250 leaves 50 over and is refused.
        QTest::addColumn<qint64>("milli");
        QTest::addColumn<int>("places");
        QTest::addColumn<QString>("refusal"); // empty: it fits
        const QString whole = QStringLiteral("Esta unidade aceita apenas quantidades inteiras.");
        QTest::newRow("whole units") << qint64(12000) << 0 << "";
        QTest::newRow("one and a half pieces") << qint64(1500) << 0 << whole;
        // The sign makes no difference: stock going out has to fit the unit as well.
        QTest::newRow("half a piece out") << qint64(-500) << 0 << whole;
        QTest::newRow("one decimal") << qint64(1200) << 1 << "";
        QTest::newRow("two decimals of one") << qint64(1250) << 1 << "Informe até 1 casa decimal.";
        // Steps are 10 thousandths here and 1255 leaves 5 over; with three places, as in the next
        // row, every stored value fits.
        QTest::newRow("three decimals of two") << qint64(1255) << 2 << "Informe até 2 casas decimais.";
        QTest::newRow("kilograms") << qint64(1255) << 3 << "";
    }
    void quantityFinerThanItsUnit()
    {
        QFETCH(qint64, milli);
        QFETCH(int, places);
        QFETCH(QString, refusal);
        // A missing refusal becomes an empty text, which is how the table marks a quantity that
        // fits.
        QCOMPARE(quantityPrecisionRefusal(milli, places).value_or(QString()), refusal);
    }

    // A typed field gets the parser's sentence as a refusal, never a number
    // read some other way (1,0005 is not 1).
    void readQuantityRefusesWhatTheParserRefuses()
    {
        // Without a second argument up to three decimals are allowed, so the fourth is refused and
        // not cut.
        const auto fourDecimals = readQuantityMilli(u"1,0005");
        QVERIFY(fourDecimals.isFailure());
        QVERIFY(fourDecimals.failure().isValidation());
        QCOMPARE(fourDecimals.failure().message(), QStringLiteral("Informe até 3 casas decimais."));
        QCOMPARE(readQuantityMilli(u"doze").failure().message(), QStringLiteral("Quantidade inválida."));
        // The limit of 0 is passed through to the parser, whose whole-units sentence comes back
        // unchanged.
        QCOMPARE(readQuantityMilli(u"1,5", 0).failure().message(),
                 QStringLiteral("Esta unidade aceita apenas quantidades inteiras."));
        QCOMPARE(readQuantityMilli(u" 1,5 ").value(), qint64(1500));
    }

    void parseQuantityPlacesOutOfRange()
    {
        // More than three places would misplace the digits; three is the most.
        QVERIFY_THROWS_EXCEPTION(FormatError, parseQuantityMilli(u"1.2345", 5));
        // A limit of 5 works like 3: three decimals are read at their usual scale, so "1,234" is
        // 1234 thousandths.
        QCOMPARE(parseQuantityMilli(u"1,234", 5), qint64(1234));
        // A negative limit permits no decimals, so even a single one is refused.
        QVERIFY_THROWS_EXCEPTION(FormatError, parseQuantityMilli(u"1.5", -1));
    }

    // This reader is more lenient than parseQuantityMilli: it takes a sign, group marks and a mark
    // at the end, and cuts decimals past the third. When both marks occur the last one is decimal:
    // "1,234.5" is 1234 and a half, thus 1234500.
    void writtenQuantity_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("whole") << "12" << qint64(12000);
        QTest::newRow("comma") << "12,5" << qint64(12500);
        // A single point is a decimal mark here, even with three digits after it, where
        // parseQuantityMilli would call the text ambiguous.
        QTest::newRow("point") << "0.125" << qint64(125);
        QTest::newRow("fourth decimal cut") << "2,3456" << qint64(2345);
        QTest::newRow("negative") << "-1,5" << qint64(-1500);
        QTest::newRow("negative below one") << "-0,5" << qint64(-500);
        QTest::newRow("mark at the end") << "5." << qint64(5000);
        QTest::newRow("point groups, comma decimal") << "1.234,5" << qint64(1234500);
        QTest::newRow("comma groups, point decimal") << "1,234.5" << qint64(1234500);
        // A mark that occurs more than once cannot be decimal, so both points group and the number
        // is whole.
        QTest::newRow("points only group") << "1.234.567" << qint64(1234567000);
        QTest::newRow("trimmed") << " 3 " << qint64(3000);
        QTest::newRow("zero with decimals") << "0,000" << qint64(0);
        // Accepted with the minus but refused without it in writtenQuantityRefused_data, since
        // kMax ends in 807.
        QTest::newRow("largest negative") << "-9223372036854775.808" << std::numeric_limits<qint64>::min();
    }

    void writtenQuantity()
    {
        QFETCH(QString, text);
        QFETCH(qint64, expected);
        // The expected number is wrapped so that both sides have one type; a refusal then shows up
        // as an empty optional that does not match.
        QCOMPARE(parseWrittenQuantityMilli(text), std::optional<qint64>(expected));
    }

    void writtenQuantityRefused_data()
    {
        QTest::addColumn<QString>("text");
        // The text doubles as the row name. Being lenient has limits: a digit must come before the
        // mark, and a plus, an inner blank, an exponent, a unit or a second minus refuses the
        // whole text.
        for (const char *text : {"", "-", "abc", "12kg", ".5", "+3", "1 000", "1e3", "--1", "9223372036854775.808"})
            QTest::newRow(text) << QString::fromLatin1(text);
    }

    void writtenQuantityRefused()
    {
        QFETCH(QString, text);
        QCOMPARE(parseWrittenQuantityMilli(text), std::optional<qint64>());
    }

    // The codes kg and L give three places whatever the unit has stored, here 0 and 1. For other
    // codes the stored number counts, held within 0 to 3: 5 becomes 3 and -1 becomes 0.
    void quantityPrecision_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<qint64>("places");
        QTest::addColumn<int>("expected");
        QTest::newRow("kg lower case") << "kg" << qint64(0) << 3;
        QTest::newRow("L") << "L" << qint64(1) << 3;
        QTest::newRow("un") << "UN" << qint64(0) << 0;
        QTest::newRow("two places") << "CX" << qint64(2) << 2;
        QTest::newRow("five places") << "M" << qint64(5) << 3;
        QTest::newRow("negative places") << "M" << qint64(-1) << 0;
    }

    void quantityPrecision()
    {
        QFETCH(QString, code);
        QFETCH(qint64, places);
        QFETCH(int, expected);
        // The three calls have to agree, so that callers may hold a code and a number, a pointer
        // or an optional. The namespace is named because this slot hides the function.
        QCOMPARE(korvane::quantityPrecision(code, places), expected);
        const Unit unit{code, places};
        QCOMPARE(korvane::quantityPrecision(&unit), expected);
        QCOMPARE(korvane::quantityPrecision(std::optional<Unit>(unit)), expected);
    }

    void quantityPrecisionNoUnit()
    {
        // No unit means whole quantities. The cast gives the null pointer a type, without which
        // the call would not say which unit type is meant.
        QCOMPARE(korvane::quantityPrecision(static_cast<const Unit *>(nullptr)), 0);
        QCOMPARE(korvane::quantityPrecision(std::optional<Unit>()), 0);
    }

    // The total is quantity times price divided by 1000, cut toward zero: 1500 times 19999 is
    // 29998500, which gives 29998,5 and so 29998 cents. A total outside qint64 is an empty
    // optional.
    void lineTotal_data()
    {
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<qint64>("price");
        QTest::addColumn<std::optional<qint64>>("expected");
        using O = std::optional<qint64>;
        QTest::newRow("1,5 kg at 199,99") << qint64(1500) << qint64(19999) << O(29998);
        QTest::newRow("1500 at 333") << qint64(1500) << qint64(333) << O(499);
        QTest::newRow("whole units") << qint64(2000) << qint64(5000) << O(10000);
        // The exact result is -499,5. Rounding down would give -500, so a return and its sale
        // would no longer cancel out.
        QTest::newRow("negative truncates toward zero") << qint64(-1500) << qint64(333) << O(-499);
        QTest::newRow("zero price") << qint64(1500) << qint64(0) << O(0);
        QTest::newRow("total beyond 64 bits") << qint64(1000000) << qint64(9000000000000000000) << O();
        // A quantity of 1000 is one unit, so the total equals the price even at the limit.
        QTest::newRow("large but fits") << qint64(1000) << kMax << O(kMax);
        // The product is beyond 64 bits, the total is not.
        QTest::newRow("wide intermediate") << qint64(4000) << qint64(2000000000000000000) << O(8000000000000000000);
        // One thousandth above a whole unit is enough to push the total past kMax.
        QTest::newRow("too large") << qint64(1001) << kMax << O();
        QTest::newRow("too small") << qint64(-2000) << kMax << O();
        QTest::newRow("smallest fits") << qint64(1000) << kMin << O(kMin);
        // Minus one times kMin is one more than kMax, so the sign of the result, not of the
        // factors, decides which limit applies.
        QTest::newRow("minus smallest does not") << qint64(-1000) << kMin << O();
    }

    void lineTotal()
    {
        QFETCH(qint64, quantity);
        QFETCH(qint64, price);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(lineTotalMinor(quantity, price), expected);
    }
};

// Generates main without creating an application object. The .moc include has to follow the class,
// because a Q_OBJECT class defined in a .cpp file needs its generated code in the same unit.
QTEST_APPLESS_MAIN(TestMoney)
#include "test_money.moc"
