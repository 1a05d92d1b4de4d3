/*
 * Compares sha256Hex with fixed lower-case hex digests and checks that text is hashed through its
 * UTF-8 bytes.
 */
#include "core/utils/sha256.h"

#include <QTest>

using namespace korvane;

class TestSha256 : public QObject {
    Q_OBJECT

private slots:
    void bytes_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QByteArray() << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        QTest::newRow("abc") << QByteArray("abc") << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        // One zero byte is not empty input; code that stops at a terminator would return the
        // digest of the row above.
        QTest::newRow("one zero byte") << QByteArray(1, '\0')
                                       << "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d";
        // A million bytes fill exactly 15625 blocks of 64, so the padding needs a block of its
        // own.
        QTest::newRow("million a") << QByteArray(1000000, 'a')
                                   << "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    }

    void bytes()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, expected);
        QCOMPARE(sha256Hex(input), expected);
    }

    void textIsHashedAsUtf8()
    {
        // Nine characters become fourteen bytes in UTF-8, so hashing UTF-16 or Latin-1 would give
        // another digest.
        const QString text = QStringLiteral("Pão ção €");
        QCOMPARE(sha256Hex(text), QStringLiteral("1c683af3168176317ba59ff5de6d5566ab527a13b7d321ae1f29913868bf46bc"));
        QCOMPARE(sha256Hex(text), sha256Hex(text.toUtf8()));
    }
};

QTEST_APPLESS_MAIN(TestSha256)
#include "test_sha256.moc"
