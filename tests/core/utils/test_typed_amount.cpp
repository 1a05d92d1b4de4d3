/*
 * Tests the readers behind fields where people type amounts. They return a result that holds
 * either the number, in hundredths for money and thousandths for quantities, or a validation
 * failure with a sentence for the user. The money reader is stricter than parseMoneyMinor: where
 * that one skips stray characters and cuts decimals, this one refuses and says why through a code.
 * Accepted and refused texts have separate tables, followed by fields that take negatives, fields
 * that may stay blank, and quantities.
 */
#include "core/utils/typed_amount.h"
#include "core/utils/money.h"

#include <QTest>

#include <limits>

using namespace korvane;

class TestTypedAmount : public QObject {
    Q_OBJECT

private slots:
    // Amounts as people type them: grouped or not, either decimal mark,
    // blanks, the symbol before or after.
    void moneyIsReadExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("minor");
        QTest::newRow("grouped with comma decimals") << "1.250,00" << qint64(125000);
        QTest::newRow("comma decimals") << "150,50" << qint64(15050);
        // A single point with one or two digits after it is a decimal mark; with exactly three it
        // is refused as ambiguous in the table of refusals.
        QTest::newRow("point decimals") << "12.5" << qint64(1250);
        QTest::newRow("point and two decimals") << "1.50" << qint64(150);
        QTest::newRow("whole") << "4000" << qint64(400000);
        QTest::newRow("zero") << "0" << qint64(0);
        // Two points with three digits after each can only group, so this is 1500000 units, or
        // 150000000 hundredths. Commas work the same way two rows further down.
        QTest::newRow("a million and a half") << "1.500.000" << qint64(150000000);
        QTest::newRow("a million and a half written out") << "1.500.000,00" << qint64(150000000);
        QTest::newRow("commas grouping") << "1,500,000" << qint64(150000000);
        QTest::newRow("English grouping") << "1,234.56" << qint64(123456);
        QTest::newRow("blank grouping") << "1 500,00" << qint64(150000);
        QTest::newRow("no-break blank grouping") << QStringLiteral("1\u00a0500,5") << qint64(150050);
        QTest::newRow("blanks and symbol") << "  MT 1.000,05 " << qint64(100005);
        QTest::newRow("symbol after") << "50 MT" << qint64(5000);
        QTest::newRow("symbol without blank") << "MT50" << qint64(5000);
        QTest::newRow("symbol in small letters") << "50 mt" << qint64(5000);
        QTest::newRow("as the program shows it") << "1.234.567,89 MT" << qint64(123456789);
        // Either side of the mark may be missing, but not both: the lone comma is among the
        // refusals.
        QTest::newRow("decimals only") << ",5" << qint64(50);
        QTest::newRow("separator without decimals") << "5," << qint64(500);
        // The reader's own upper limit, 999999999999999 hundredths, which is far below what a
        // qint64 can hold.
        QTest::newRow("largest") << "9.999.999.999.999,99" << qint64(999999999999999);
    }
    void moneyIsReadExactly()
    {
        QFETCH(QString, text);
        QFETCH(qint64, minor);
        const auto read = readTypedMoney(text);
        // The inner condition keeps failure() from being asked of a successful result when the
        // message is built.
        QVERIFY2(read.isSuccess(), qPrintable(read.isFailure() ? read.failure().message() : QString()));
        QCOMPARE(read.value(), minor);
    }

    // Nothing is guessed: a stray letter or sign, a broken group, a third
    // decimal is refused with a sentence that shows the form to type.
    void unreadableMoneyIsRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        // Builds the expected sentence around the typed text. The reader quotes it without
        // surrounding blanks, so the row " - " expects "-".
        const auto unreadable = [](const char *typed) {
            return QStringLiteral("Não foi possível ler o valor \"%1\". Escreva-o assim: 1.500,00.")
                .arg(QString::fromUtf8(typed));
        };
        const auto decimals = [](const char *typed) {
            return QStringLiteral("O valor \"%1\" tem mais de duas casas decimais. Escreva-o assim: 1.500,00.")
                .arg(QString::fromUtf8(typed));
        };
        const QString ambiguous =
            QStringLiteral("Use a vírgula antes dos cêntimos: mil e quinhentos escreve-se 1.500,00.");
        const QString un = kTypedAmountUnreadableCode;
        // Blank text has a message of its own and an empty code, so a caller that looks at codes
        // sees no reading error.
        QTest::newRow("empty") << "" << "" << kTypedAmountEmptyMessage;
        QTest::newRow("blanks") << "   " << "" << kTypedAmountEmptyMessage;
        QTest::newRow("letters") << "abc" << un << unreadable("abc");
        QTest::newRow("a letter inside") << "12a5" << un << unreadable("12a5");
        QTest::newRow("letter O for zero") << "1O0" << un << unreadable("1O0");
        QTest::newRow("a times sign") << "2x3" << un << unreadable("2x3");
        QTest::newRow("a minus inside") << "12-5" << un << unreadable("12-5");
        // parseMoneyMinor reads the same text as 500; here a minus after the digits is not
        // skipped.
        QTest::newRow("a minus after") << "5-" << un << unreadable("5-");
        QTest::newRow("a plus") << "+5" << un << unreadable("+5");
        // With the point as decimal mark the comma would have to group, but just one digit stands
        // between them.
        QTest::newRow("two decimal marks") << "0,5.5" << un << unreadable("0,5.5");
        QTest::newRow("broken group") << "1.50.000" << un << unreadable("1.50.000");
        // Once a group mark is used, the first group may have at most three digits.
        QTest::newRow("first group too long") << "1500.000,00" << un << unreadable("1500.000,00");
        // Blanks and points each group on their own, but not mixed in one number.
        QTest::newRow("blank and point grouping") << "1 500.000,00" << un << unreadable("1 500.000,00");
        QTest::newRow("two blanks") << "1  500" << un << unreadable("1  500");
        QTest::newRow("a lone sign") << " - " << un << unreadable("-");
        QTest::newRow("a lone comma") << "," << un << unreadable(",");
        QTest::newRow("symbol only") << "MT" << un << unreadable("MT");
        QTest::newRow("symbol twice") << "MT 5 MT" << un << unreadable("MT 5 MT");
        // Amounts a till or an account could not add up: a float that large
        // left a till whose expected cash read negative and that never closed.
        const auto tooLarge = [](const char *typed) {
            return QStringLiteral("O valor \"%1\" é demasiado grande.").arg(QString::fromUtf8(typed));
        };
        const QString large = kTypedAmountTooLargeCode;
        QTest::newRow("past 64 bits") << "999999999999999999999" << large << tooLarge("999999999999999999999");
        // This would still fit in 64 bits; it is refused for exceeding the reader's own limit.
        QTest::newRow("the largest 64-bit amount") << "92.233.720.368.547.758,07" << large
                                                   << tooLarge("92.233.720.368.547.758,07");
        // In hundredths this is 1000000000000000, one more than the largest amount accepted.
        QTest::newRow("one cent past the largest") << "10.000.000.000.000,00" << large
                                                   << tooLarge("10.000.000.000.000,00");
        QTest::newRow("whole units past the largest") << "10000000000000" << large << tooLarge("10000000000000");
        // A comma with three digits counts as too many decimals, not as ambiguous, because the
        // ambiguity concerns the point.
        QTest::newRow("a third decimal") << "1,999" << kTypedAmountDecimalsCode << decimals("1,999");
        // Four digits cannot form a group, so the point is decimal and the amount has two decimals
        // too many.
        QTest::newRow("four decimals") << "12.3456" << kTypedAmountDecimalsCode << decimals("12.3456");
        // The extra decimal is refused even though it is a zero and cutting it would lose nothing.
        QTest::newRow("grouped with a third decimal") << "1.500,000" << kTypedAmountDecimalsCode
                                                      << decimals("1.500,000");
        // No locale is passed, and still a point with three digits is refused, unlike in
        // parseMoneyMinor without a locale.
        QTest::newRow("a thousand or one and a half") << "1.500" << kTypedAmountAmbiguousCode << ambiguous;
        QTest::newRow("with symbol and sign") << "-MT 12.345" << kTypedAmountAmbiguousCode << ambiguous;
        QTest::newRow("negative") << "-300" << kTypedAmountNegativeCode << "O valor não pode ser negativo.";
        // The sign may stand on either side of the symbol, and both places lead to the same
        // refusal.
        QTest::newRow("negative after the symbol") << "MT -3" << kTypedAmountNegativeCode
                                                   << "O valor não pode ser negativo.";
    }
    void unreadableMoneyIsRefused()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QFETCH(QString, message);
        const auto read = readTypedMoney(text);
        QVERIFY2(read.isFailure(), qPrintable(read.isSuccess() ? QString::number(read.value()) : QString()));
        QVERIFY(read.failure().isValidation());
        // Code and sentence are compared separately, as programs go by the first and people read
        // the second.
        QCOMPARE(read.failure().code(), code);
        QCOMPARE(read.failure().message(), message);
    }

    // Only a field that takes negatives reads a leading minus.
    void signedFields()
    {
        QCOMPARE(readTypedMoney(u"-300", AmountSign::anySign).value(), qint64(-30000));
        QCOMPARE(readTypedMoney(u"-MT 1.500,50", AmountSign::anySign).value(), qint64(-150050));
        QCOMPARE(readTypedMoney(u"MT -0,05", AmountSign::anySign).value(), qint64(-5));
        // The limit is the same on both sides of zero; the next call goes past it and is refused
        // as too large.
        QCOMPARE(readTypedMoney(u"-9.999.999.999.999,99", AmountSign::anySign).value(), qint64(-999999999999999));
        QCOMPARE(readTypedMoney(u"-10.000.000.000.000", AmountSign::anySign).failure().code(), kTypedAmountTooLargeCode);
        // Minus zero passes even in a field without negatives, so the refusal depends on the value
        // and not on the sign typed.
        QCOMPARE(readTypedMoney(u"-0").value(), qint64(0));
        // Allowing a sign allows one of them; a second makes the text unreadable.
        QCOMPARE(readTypedMoney(u"--5", AmountSign::anySign).failure().code(), kTypedAmountUnreadableCode);
    }

    void blankOptionalFields()
    {
        // Blank text is a success without a value here, where readTypedMoney refuses it. Text that
        // is not blank follows the strict rules, as the last call shows.
        QVERIFY(!readOptionalTypedMoney(u"  ").value().has_value());
        QCOMPARE(readOptionalTypedMoney(u"7,5").value(), std::optional<qint64>(750));
        QCOMPARE(readOptionalTypedMoney(u"7a").failure().code(), kTypedAmountUnreadableCode);
    }

    void quantities_data()
    {
        // A row with an empty message expects success. In the others the milli column is a mere
        // filler of 0 and is not compared.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<qint64>("milli");   // when read
        QTest::addColumn<QString>("message"); // when refused
        QTest::newRow("comma decimals") << "2,5" << 3 << qint64(2500) << QString();
        QTest::newRow("whole units") << "10" << 0 << qint64(10000) << QString();
        QTest::newRow("fraction of a whole-unit product") << "2,5" << 0 << qint64(0)
                                                          << "Esta unidade aceita apenas quantidades inteiras.";
        QTest::newRow("letters") << "dez" << 3 << qint64(0) << "Quantidade inválida.";
        QTest::newRow("empty") << "" << 3 << qint64(0) << "Quantidade inválida.";
        QTest::newRow("a thousand or one and a half") << "1.500" << 3 << qint64(0)
                                                      << QString::fromUtf8(kAmbiguousQuantityMessage);
    }
    void quantities()
    {
        QFETCH(QString, text);
        QFETCH(int, decimals);
        QFETCH(qint64, milli);
        QFETCH(QString, message);
        const auto read = readQuantityMilli(text, decimals);
        // The message column chooses the branch, so a new row that is to be refused must carry its
        // sentence.
        if (message.isEmpty()) {
            QVERIFY(read.isSuccess());
            QCOMPARE(read.value(), milli);
        } else {
            QVERIFY(read.isFailure());
            QCOMPARE(read.failure().message(), message);
        }
    }
};

// Generates main with a QCoreApplication but without any GUI.
QTEST_GUILESS_MAIN(TestTypedAmount)
#include "test_typed_amount.moc"
