/*
 * Checks how PINs are turned into salted PBKDF2 digests and compared again later. The derivation
 * is pinned to fixed vectors first, and the digests made by PinHasher are then checked against
 * that same function. The tests also keep two kinds of bad input apart: a wrong PIN or a stored
 * hash of the wrong length makes verify() answer false, while stored text that is not strict
 * Base64 makes it throw FormatError. Making a digest from an invalid PIN throws
 * std::invalid_argument.
 */
#include "core/security/pin_hasher.h"

#include <QTest>

#include <stdexcept>

using namespace korvane;

class TestPinHasher : public QObject {
    Q_OBJECT

private slots:
    void pbkdf2KnownVector()
    {
        // RFC 7914, section 11.
        const QByteArray expected = QByteArray::fromHex(
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
        // SHA-256 yields 32 bytes a block, so asking for 64 also covers the second block and the
        // counter that sets it apart from the first.
        QCOMPARE(pbkdf2HmacSha256("passwd", "salt", 1, 64), expected);
    }

    void hashGivesStoredForms()
    {
        const PinDigest digest = PinHasher().hash(QStringLiteral("1234"));
        // Base64 writes 4 characters for every 3 bytes begun: the 32-byte hash takes 44 characters
        // and the 16-byte salt 24, padding included.
        QCOMPARE(digest.hash().size(), 44);
        QCOMPARE(digest.salt().size(), 24);
        QCOMPARE(QByteArray::fromBase64(digest.hash().toLatin1()).size(), PinHasher::kHashLength);
        QCOMPARE(QByteArray::fromBase64(digest.salt().toLatin1()).size(), PinHasher::kSaltLength);
        // The stored hash is PBKDF2 of the PIN with its own salt, 210000 rounds.
        const QByteArray salt = QByteArray::fromBase64(digest.salt().toLatin1());
        QCOMPARE(digest.hash(), QString::fromLatin1(pbkdf2HmacSha256("1234", salt, 210000, 32).toBase64()));
    }

    void sameInputGivesNewSaltAndHash()
    {
        const PinHasher hasher;
        const PinDigest a = hasher.hash(QStringLiteral("246810"));
        const PinDigest b = hasher.hash(QStringLiteral("246810"));
        // The salts must differ for the hashes to differ, since the PIN and the round count are
        // the same. Both digests still verify because each carries the salt it was made with.
        QVERIFY(a.salt() != b.salt());
        QVERIFY(a.hash() != b.hash());
        QVERIFY(hasher.verify(QStringLiteral("246810"), a));
        QVERIFY(hasher.verify(QStringLiteral("246810"), b));
    }

    void verify_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("expected");
        QTest::newRow("right") << "482913" << true;
        QTest::newRow("one digit off") << "482914" << false;
        QTest::newRow("extra digit") << "4829130" << false;
        QTest::newRow("one digit short") << "48291" << false;
        // An empty entry is simply a wrong PIN here: verify() answers false, where hash() would
        // throw for the same text.
        QTest::newRow("empty") << "" << false;
    }

    void verify()
    {
        QFETCH(QString, typed);
        QFETCH(bool, expected);
        // Being static, the digest is derived once and shared by all the rows, which spares a slow
        // derivation for each of them.
        static const PinDigest digest = PinHasher().hash(QStringLiteral("482913"));
        QCOMPARE(PinHasher().verify(typed, digest), expected);
    }

    void digestMadeElsewhereVerifies()
    {
        // PBKDF2-HMAC-SHA256("1234", bytes 00..0f, 210000, 32) from another implementation.
        const PinDigest digest(QStringLiteral("lC7thYbwSqjMSxRTfrArtgG2cXSbb5XAei0iYfg+dac="),
                               QStringLiteral("AAECAwQFBgcICQoLDA0ODw=="));
        QVERIFY(PinHasher().verify(QStringLiteral("1234"), digest));
        QVERIFY(!PinHasher().verify(QStringLiteral("1235"), digest));
    }

    void invalidPinRefused_data()
    {
        QTest::addColumn<QString>("pin");
        QTest::newRow("3 digits") << "123";
        QTest::newRow("13 digits") << "1234567890123";
        QTest::newRow("letter") << "12a4";
        QTest::newRow("blank") << "12 34";
        // In a regular expression, $ also matches just before a final line break, so a pattern
        // that relies on it would let this row through.
        QTest::newRow("trailing newline") << "1234\n";
        QTest::newRow("sign") << "-1234";
        QTest::newRow("empty") << "";
        // These four characters are Arabic-Indic digits, which QChar::isDigit accepts. The length
        // is within bounds, so only a check for ASCII digits refuses them.
        QTest::newRow("non-ascii digits") << QStringLiteral("\u0661\u0662\u0663\u0664");
    }

    void invalidPinRefused()
    {
        QFETCH(QString, pin);
        try {
            PinHasher().hash(pin);
            QFAIL("accepted");
        } catch (const std::invalid_argument &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("PIN must contain 4 to 12 digits"));
        }
    }

    void pinLengthBounds()
    {
        // The shortest and longest PINs allowed, 4 and 12 digits; the rows above refuse 3 and 13.
        QVERIFY(PinHasher::isValidPin(u"0000"));
        QVERIFY(PinHasher::isValidPin(u"123456789012"));
        QVERIFY(PinHasher().verify(QStringLiteral("123456789012"), PinHasher().hash(QStringLiteral("123456789012"))));
    }

    void storedHashOfWrongLengthIsFalse()
    {
        const PinDigest good = PinHasher().hash(QStringLiteral("1234"));
        const QByteArray derived = QByteArray::fromBase64(good.hash().toLatin1());
        // Hashes of 31, 32 and 33 bytes all encode to 44 characters, so the length of the stored
        // text cannot tell them apart; the decoded bytes have to be counted. The longer one keeps
        // the right 32 bytes in front, so comparing only a common prefix would wrongly accept it.
        const PinDigest shorter(QString::fromLatin1(derived.left(31).toBase64()), good.salt());
        const PinDigest longer(QString::fromLatin1((derived + '\0').toBase64()), good.salt());
        const PinDigest empty(QString(), good.salt());
        QVERIFY(!PinHasher().verify(QStringLiteral("1234"), shorter));
        QVERIFY(!PinHasher().verify(QStringLiteral("1234"), longer));
        QVERIFY(!PinHasher().verify(QStringLiteral("1234"), empty));
    }

    void malformedStoredValueRaises_data()
    {
        const QString goodHash = QStringLiteral("lC7thYbwSqjMSxRTfrArtgG2cXSbb5XAei0iYfg+dac=");
        const QString goodSalt = QStringLiteral("AAECAwQFBgcICQoLDA0ODw==");
        QTest::addColumn<QString>("hash");
        QTest::addColumn<QString>("salt");
        // QByteArray::fromBase64 skips characters it does not know unless told to stop on errors,
        // so these rows hold only if the decoding is strict. Each row spoils one value and leaves
        // the other good.
        QTest::newRow("salt with bad character") << goodHash << "AAECAwQFBgcICQoLDA0OD*==";
        QTest::newRow("salt without padding") << goodHash << "AAECAwQFBgcICQoLDA0ODw";
        QTest::newRow("salt url-safe alphabet") << goodHash << "AAECAwQFBgcICQoLDA0O_w==";
        QTest::newRow("hash with blank") << "lC7thYbwSqjMSxRTfrArtgG2cXSbb5XAei0iYfg dac=" << goodSalt;
        QTest::newRow("hash non-ascii") << QStringLiteral("lC7thYbwSqjMSxRTfrArtgG2cXSbb5XAei0iYfgédac=") << goodSalt;
        QTest::newRow("hash padding inside") << "lC7t=YbwSqjMSxRTfrArtgG2cXSbb5XAei0iYfg+dac=" << goodSalt;
    }

    void malformedStoredValueRaises()
    {
        QFETCH(QString, hash);
        QFETCH(QString, salt);
        QVERIFY_THROWS_EXCEPTION(FormatError, PinHasher().verify(QStringLiteral("1234"), PinDigest(hash, salt)));
    }

    void asyncForms()
    {
        const PinHasher hasher;
        const PinDigest digest = hasher.hashAsync(QStringLiteral("13579")).result();
        QVERIFY(hasher.verifyAsync(QStringLiteral("13579"), digest).result());
        QVERIFY(!hasher.verifyAsync(QStringLiteral("13578"), digest).result());

        // The call itself does not throw for the short PIN; the exception travels in the future
        // and comes out when it is waited for.
        QFuture<PinDigest> refused = hasher.hashAsync(QStringLiteral("12"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, refused.waitForFinished());
    }
};

QTEST_GUILESS_MAIN(TestPinHasher)
#include "test_pin_hasher.moc"
