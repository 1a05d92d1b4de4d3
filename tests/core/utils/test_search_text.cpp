/*
 * Checks the folding that lets a typed search find a name despite capitals and accents. The
 * QString and UTF-8 forms have to give equal keys, and the pattern builder turns such a key into a
 * wildcard search.
 */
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
        // The accent is a separate combining mark here and must vanish just like the one built
        // into the letter.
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

    // The UTF-8 form takes a text's non-ASCII runs apart and keeps their
    // keys: it must give the whole text's key, the first time and again.
    void utf8KeysAgreeWithTheWholeText()
    {
        // These texts depend on their neighbours or order: sigma has a special form at a word's
        // end, two marks on one letter have a canonical order, and a lone mark follows an emoji.
        const QStringList texts{
            QStringLiteral("Ação AÇÃO ação"),          QStringLiteral("Straße STRASSE"),
            QStringLiteral("ΣΊΣΥΦΟΣ σίσυφος"),         QStringLiteral("e\u0301\u0323 a\u0300x\u0301"),
            QStringLiteral("\uFF21\uFF22\uFF23 123"), QStringLiteral("\u01C4 \u01C5 \u2163 \u00BD"),
            QStringLiteral("Ñandú ÑANDÚ"),             QStringLiteral("😀é😀 \u0301"),
        };
        for (const QString &text : texts) {
            const std::string utf8 = text.toStdString();
            // The second pass meets runs whose keys were kept by the first.
            for (int pass = 0; pass < 2; ++pass)
                QCOMPARE(QString::fromStdString(searchKeyUtf8(utf8)), searchKey(text));
        }
    }

    void patternTakesWildcardsLiterally()
    {
        // The text is trimmed and folded, then %, _ and the backslash each get a backslash, and a
        // bare % on both sides matches the key anywhere.
        QCOMPARE(searchKeyPattern(QStringLiteral("  Zé_50%\\ ")), QStringLiteral("%ze\\_50\\%\\\\%"));
    }
};

QTEST_GUILESS_MAIN(TestSearchText)
#include "test_search_text.moc"
