// Every page writes a moment with one formatter, in the shop's time zone,
// whatever zone the computer is in.
#include "core/utils/date_text.h"

#include <QTest>

using namespace korvane;

class TestDateText : public QObject {
    Q_OBJECT

private slots:
    void momentsReadInTheShopsZone_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("dateTime");
        QTest::addColumn<QString>("date");
        // 23:30 UTC on 15 December is already the 16th in Maputo.
        QTest::newRow("Maputo, after midnight") << qint64(1797377400) << QByteArray("Africa/Maputo")
                                                << QStringLiteral("16/12/2026 01:30") << QStringLiteral("16/12/2026");
        QTest::newRow("UTC, before midnight") << qint64(1797377400) << QByteArray("UTC")
                                              << QStringLiteral("15/12/2026 23:30") << QStringLiteral("15/12/2026");
        // Seconds never show.
        QTest::newRow("seconds left out") << qint64(1797377459) << QByteArray("Africa/Maputo")
                                          << QStringLiteral("16/12/2026 01:30") << QStringLiteral("16/12/2026");
        QTest::newRow("Lisbon in summer") << qint64(1782819000) << QByteArray("Europe/Lisbon")
                                          << QStringLiteral("30/06/2026 12:30") << QStringLiteral("30/06/2026");
    }

    void momentsReadInTheShopsZone()
    {
        QFETCH(qint64, seconds);
        QFETCH(QByteArray, zone);
        QFETCH(QString, dateTime);
        QFETCH(QString, date);
        const QTimeZone shop(zone);
        QVERIFY(shop.isValid());
        QCOMPARE(formatDateTime(Timestamp::fromSeconds(seconds), shop), dateTime);
        QCOMPARE(formatDate(Timestamp::fromSeconds(seconds), shop), date);
        // The day the debts and reports count the moment in.
        QCOMPARE(localDateOf(Timestamp::fromSeconds(seconds), shop).toString(QStringLiteral("dd/MM/yyyy")), date);
    }
};

QTEST_GUILESS_MAIN(TestDateText)
#include "test_date_text.moc"
