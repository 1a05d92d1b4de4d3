#include "core/utils/search_text.h"

#include <QTest>

using namespace korvane;

class TestSearchText : public QObject {
    Q_OBJECT

private slots:
    // Names as shops write them, and as people type them to find them.
    void keys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("accent and capital") << QStringLiteral("José") << QStringLiteral("jose");
        QTest::newRow("all capitals") << QStringLiteral("AÇÚCAR MASCAVADO") << QStringLiteral("acucar mascavado");
        QTest::newRow("tilde") << QStringLiteral("Feijão") << QStringLiteral("feijao");
        QTest::newRow("decomposed already") << QStringLiteral("Jose\u0301") << QStringLiteral("jose");
        QTest::newRow("ligature") << QStringLiteral("\uFB01o dental") << QStringLiteral("fio dental");
        QTest::newRow("dotted capital I") << QStringLiteral("\u0130stanbul") << QStringLiteral("istanbul");
        QTest::newRow("plain ASCII") << QStringLiteral("Arroz 5KG") << QStringLiteral("arroz 5kg");
        QTest::newRow("wildcards kept") << QStringLiteral("50% OFF_") << QStringLiteral("50% off_");
        QTest::newRow("emoji kept") << QStringLiteral("Bolo 😀") << QStringLiteral("bolo 😀");
    }
    void keys()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(searchKey(text), key);
        QCOMPARE(QString::fromStdString(searchKeyUtf8(text.toStdString())), key);
    }

    void patternTakesWildcardsLiterally()
    {
        QCOMPARE(searchKeyPattern(QStringLiteral("  Zé_50%\\ ")), QStringLiteral("%ze\\_50\\%\\\\%"));
    }
};

QTEST_GUILESS_MAIN(TestSearchText)
#include "test_search_text.moc"
