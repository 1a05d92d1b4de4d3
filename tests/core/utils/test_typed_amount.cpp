#include "core/utils/typed_amount.h"
#include "core/utils/money.h"

#include <QTest>

using namespace korvane;

class TestTypedAmount : public QObject {
    Q_OBJECT

private slots:
    // Amounts as a shop in Mozambique types them, grouped and with a comma.
    void moneyIsReadExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("minor");
        QTest::newRow("grouped with comma decimals") << "1.250,00" << qint64(125000);
        QTest::newRow("comma decimals") << "150,50" << qint64(15050);
        QTest::newRow("point decimals") << "12.5" << qint64(1250);
        QTest::newRow("whole") << "4000" << qint64(400000);
        QTest::newRow("zero") << "0" << qint64(0);
        QTest::newRow("blanks and symbol") << "  MT 1.000,05 " << qint64(100005);
        QTest::newRow("negative") << "-300" << qint64(-30000);
    }
    void moneyIsReadExactly()
    {
        QFETCH(QString, text);
        QFETCH(qint64, minor);
        const auto read = readTypedMoney(text);
        QVERIFY2(read.isSuccess(), qPrintable(read.isFailure() ? read.failure().message() : QString()));
        QCOMPARE(read.value(), minor);
    }

    // Nothing the parser cannot read may pass as 0.
    void unreadableMoneyIsRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << "" << kTypedAmountEmptyMessage;
        QTest::newRow("blanks") << "   " << "" << kTypedAmountEmptyMessage;
        QTest::newRow("letters") << "abc" << kTypedAmountUnreadableCode << "Não foi possível ler o valor \"abc\".";
        QTest::newRow("a lone sign") << " - " << kTypedAmountUnreadableCode << "Não foi possível ler o valor \"-\".";
        QTest::newRow("a lone comma") << "," << kTypedAmountUnreadableCode << "Não foi possível ler o valor \",\".";
        QTest::newRow("past 64 bits") << "999999999999999999999" << kTypedAmountUnreadableCode
                                      << "Não foi possível ler o valor \"999999999999999999999\".";
    }
    void unreadableMoneyIsRefused()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QFETCH(QString, message);
        const auto read = readTypedMoney(text);
        QVERIFY(read.isFailure());
        QVERIFY(read.failure().isValidation());
        QCOMPARE(read.failure().code(), code);
        QCOMPARE(read.failure().message(), message);
    }

    void quantities_data()
    {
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
    }
    void quantities()
    {
        QFETCH(QString, text);
        QFETCH(int, decimals);
        QFETCH(qint64, milli);
        QFETCH(QString, message);
        const auto read = readQuantityMilli(text, decimals);
        if (message.isEmpty()) {
            QVERIFY(read.isSuccess());
            QCOMPARE(read.value(), milli);
        } else {
            QVERIFY(read.isFailure());
            QCOMPARE(read.failure().message(), message);
        }
    }
};

QTEST_GUILESS_MAIN(TestTypedAmount)
#include "test_typed_amount.moc"
