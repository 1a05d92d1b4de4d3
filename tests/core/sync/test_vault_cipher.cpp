/*
 * Checks the encrypted envelope that VaultCipher and VaultSealWriter produce: a JSON text with a
 * version, nonce, mac and data, sealed with AES-256-GCM under the shop's key and bound to the
 * company id. Round trips use fresh keys, while a fixed key and nonce make the output repeatable,
 * so that it can be compared byte for byte with an envelope built directly on OpenSSL. Other tests
 * alter, cut or rearrange envelopes and tell two failures apart: DriveFormatError for text that
 * cannot be read as an envelope, and VaultAuthenticationError for one that reads well but does not
 * match key, shop or tag. The last tests cover the forms in which a recovery key may be typed.
 */
#include "core/network/drive_errors.h"
#include "core/sync/vault_cipher.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryFile>
#include <QtTest>

#include "core/utils/json.h"

#include <openssl/evp.h>

using namespace korvane;

namespace {

// The two ids differ only in their last character, 7 against 8, so a refusal shows that even the
// end of the id counts.
const QString kCompany = QStringLiteral("0190a6e2-7c1d-7b3e-9a41-2f6c8d0e5b17");
const QString kOtherCompany = QStringLiteral("0190a6e2-7c1d-7b3e-9a41-2f6c8d0e5b18");

// Text that is not a JSON object gives an empty object here and no error, so use it only on
// envelopes known to parse.
QJsonObject envelopeObject(const QByteArray &envelope)
{
    return QJsonDocument::fromJson(envelope).object();
}

// Replaces one member with the base64 of the given bytes and leaves the others as they were.
// QJsonObject keeps its keys sorted, so the result reads data, mac, nonce, version, which is not
// the order in which envelopes are written.
QByteArray withMember(const QByteArray &envelope, const QString &member, const QByteArray &bytes)
{
    QJsonObject o = envelopeObject(envelope);
    o.insert(member, QString::fromLatin1(bytes.toBase64()));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Returns the text of an expected exception E, or a marker starting with '<' when another
// std::exception or nothing was thrown. A comparison with the expected text then fails and shows
// what happened. E is named by the caller and F is deduced; the handler for E must come first, or
// the general one would take its exceptions.
template <typename E, typename F>
QString thrownMessage(F &&f)
{
    try {
        f();
    } catch (const E &e) {
        return QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        return QStringLiteral("<other error: %1>").arg(QString::fromUtf8(e.what()));
    }
    return QStringLiteral("<no error>");
}

// The envelope as the JSON writer makes it from a one-shot encryption: the
// layout every computer has always written.
QByteArray referenceEnvelope(const QByteArray &plaintext, const QByteArray &key, const QByteArray &nonce,
                             const QByteArray &aad)
{
    // No nonce length is set, so OpenSSL takes its GCM default of 12 bytes, and the nonce passed
    // in must have that size. GCM ciphertext is as long as the plaintext, which is why data can be
    // sized up front.
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    QByteArray data(plaintext.size(), '\0');
    QByteArray tag(16, '\0');
    int len = 0;
    unsigned char tail[16];
    // The order is fixed by GCM: key and nonce, then the associated data (marked by a null
    // output), then the plaintext, and the tag only after the final call. The && chain stops at
    // the first step that fails, and an empty plaintext skips its update.
    const bool ok =
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char *>(key.data()),
                           reinterpret_cast<const unsigned char *>(nonce.data())) == 1 &&
        EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char *>(aad.data()), int(aad.size())) == 1 &&
        (plaintext.isEmpty() ||
         EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(data.data()), &len,
                           reinterpret_cast<const unsigned char *>(plaintext.data()), int(plaintext.size())) == 1) &&
        EVP_EncryptFinal_ex(ctx, tail, &len) == 1 && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data()) == 1;
    // Freed before the result is looked at, so both outcomes release the context.
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        qFatal("reference encryption failed");
    // The members are listed in the order the envelope is compared in: version, nonce, mac, data.
    // Moving one breaks the byte-for-byte tests.
    JsonObject envelope{{QStringLiteral("version"), 2},
                        {QStringLiteral("nonce"), QString::fromLatin1(nonce.toBase64())},
                        {QStringLiteral("mac"), QString::fromLatin1(tag.toBase64())},
                        {QStringLiteral("data"), QString::fromLatin1(data.toBase64())}};
    return JsonValue(std::move(envelope)).toJsonText().toUtf8();
}

// Makes repeatable bytes with a xorshift generator. The same size gives the same bytes on each
// call, which the tests rely on when they call it again for the expected plaintext, and a shorter
// pattern is the start of a longer one.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The seed must not be zero, because xorshift turns zero into zero and the bytes would all be
    // the same.
    quint32 x = 2463534242u;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

// A fixed key and nonce make sealing repeatable, which byte comparison needs. That is for tests
// only: under one GCM key, two messages with the same nonce reveal how their plaintexts differ.
const QByteArray kFixedKey(32, '\x42');
const QByteArray kFixedNonce = QByteArray::fromHex("000102030405060708090a0b");

// decrypt takes the key as text while sealEnvelope takes the raw 32 bytes, so this gives the same
// key in URL-safe base64.
QString fixedKeyText()
{
    return QString::fromLatin1(kFixedKey.toBase64(QByteArray::Base64UrlEncoding));
}

} // namespace

// The class has no fields and no setup or cleanup, so the tests do not depend on their order. A
// slot with a _data partner runs once for each row of it.
class TestVaultCipher : public QObject {
    Q_OBJECT

private slots:
    void sealThenOpenRoundTrips_data()
    {
        QTest::addColumn<QByteArray>("plaintext");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte") << QByteArray("x");
        QTest::newRow("text") << QStringLiteral("Loja Três Irmãos, Maputo").toUtf8();
        // 1 shifted by 20 is 1048576 bytes. bounded(256) yields 0 to 255, so zero bytes and bytes
        // that are not valid text can occur; the content differs between runs.
        QByteArray big(1 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char(QRandomGenerator::global()->bounded(256));
        QTest::newRow("1 MiB binary") << big;
    }

    void sealThenOpenRoundTrips()
    {
        QFETCH(QByteArray, plaintext);
        const QString key = VaultCipher::newRecoveryKey();
        const QByteArray sealed = VaultCipher::encrypt(plaintext, key, kCompany);
        QCOMPARE(VaultCipher::decrypt(sealed, key, kCompany), plaintext);
        // There is no result to compare: verifyKey reports a mismatch by throwing, and an uncaught
        // exception fails the test.
        VaultCipher::verifyKey(sealed, key, kCompany);
    }

    void envelopeHasExactlyTheFourMembersInOrder()
    {
        const QString key = VaultCipher::newRecoveryKey();
        const QByteArray plaintext("abcdefghij");
        const QByteArray sealed = VaultCipher::encrypt(plaintext, key, kCompany);
        const QJsonObject o = envelopeObject(sealed);
        // The expected text is rebuilt from the parsed values, so an extra member, a blank or
        // another order makes it differ from the sealed bytes.
        const QByteArray expected = "{\"version\":2,\"nonce\":\"" + o.value("nonce").toString().toLatin1() +
                                    "\",\"mac\":\"" + o.value("mac").toString().toLatin1() + "\",\"data\":\"" +
                                    o.value("data").toString().toLatin1() + "\"}";
        QCOMPARE(sealed, expected);
        QCOMPARE(QByteArray::fromBase64(o.value("nonce").toString().toLatin1()).size(), 12);
        QCOMPARE(QByteArray::fromBase64(o.value("mac").toString().toLatin1()).size(), 16);
        // The ten plaintext bytes give ten data bytes: GCM adds no padding, and the tag travels
        // apart in mac.
        QCOMPARE(QByteArray::fromBase64(o.value("data").toString().toLatin1()).size(), plaintext.size());
    }

    void emptyPlaintextHasEmptyData()
    {
        const QByteArray sealed = VaultCipher::encrypt({}, VaultCipher::newRecoveryKey(), kCompany);
        // An empty and a null QString compare equal, so QString() matches the empty text.
        QCOMPARE(envelopeObject(sealed).value("data").toString(), QString());
    }

    // An envelope made with the same label and layout by another program opens.
    void opensAnEnvelopeSealedIndependently()
    {
        const QByteArray key(32, '\x42');
        const QByteArray nonce = QByteArray::fromHex("000102030405060708090a0b");
        const QByteArray plaintext("vault file body");
        // The label is spelled out here and not taken from associatedData, so a change of the
        // label in VaultCipher makes this test fail. Existing envelopes would stop opening after
        // such a change.
        const QByteArray aad = "korvane.v2:" + kCompany.toUtf8();
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        QByteArray data(plaintext.size(), '\0');
        QByteArray tag(16, '\0');
        int len = 0;
        QVERIFY(EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char *>(key.data()),
                                   reinterpret_cast<const unsigned char *>(nonce.data())) == 1);
        QVERIFY(EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char *>(aad.data()), int(aad.size())) == 1);
        QVERIFY(EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(data.data()), &len,
                                  reinterpret_cast<const unsigned char *>(plaintext.data()), int(plaintext.size())) == 1);
        unsigned char tail[16];
        QVERIFY(EVP_EncryptFinal_ex(ctx, tail, &len) == 1);
        QVERIFY(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data()) == 1);
        EVP_CIPHER_CTX_free(ctx);
        const QByteArray envelope = "{\"version\":2,\"nonce\":\"" + nonce.toBase64() + "\",\"mac\":\"" + tag.toBase64() +
                                    "\",\"data\":\"" + data.toBase64() + "\"}";
        const QString keyText = QString::fromLatin1(key.toBase64(QByteArray::Base64UrlEncoding));
        QCOMPARE(VaultCipher::decrypt(envelope, keyText, kCompany), plaintext);
    }

    void sealingTwiceGivesDifferentEnvelopes()
    {
        const QString key = VaultCipher::newRecoveryKey();
        const QByteArray a = VaultCipher::encrypt("same", key, kCompany);
        const QByteArray b = VaultCipher::encrypt("same", key, kCompany);
        // Key, shop and plaintext are the same, so the difference has to come from a new nonce for
        // each call.
        QVERIFY(a != b);
        QCOMPARE(VaultCipher::decrypt(a, key, kCompany), QByteArray("same"));
        QCOMPARE(VaultCipher::decrypt(b, key, kCompany), QByteArray("same"));
    }

    void tenThousandSealsNeverRepeatANonce()
    {
        const QString key = VaultCipher::newRecoveryKey();
        QSet<QString> nonces;
        for (int i = 0; i < 10000; ++i)
            nonces.insert(envelopeObject(VaultCipher::encrypt("x", key, kCompany)).value("nonce").toString());
        // A set drops duplicates, so a single repeated nonce would leave at most 9999 entries.
        QCOMPARE(nonces.size(), 10000);
    }

    void flippedBitIsRefused_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("bit");
        for (const char *member : {"nonce", "mac", "data"}) {
            // The last valid index in each member: 11 for the 12-byte nonce, 15 for the 16-byte
            // tag, and 9 for data because the test seals ten characters. With first, middle and
            // last byte and two bits each, that makes 18 rows; for data the bytes are 0, 4 and 9.
            // A change to the sealed text must keep this 9 in step.
            const int last = QByteArray(member) == "nonce" ? 11 : QByteArray(member) == "mac" ? 15 : 9;
            for (int byte : {0, last / 2, last}) {
                for (int bit : {0, 7})
                    QTest::addRow("%s byte %d bit %d", member, byte, bit) << QString::fromLatin1(member) << byte << bit;
            }
        }
    }

    void flippedBitIsRefused()
    {
        QFETCH(QString, member);
        QFETCH(int, byte);
        QFETCH(int, bit);
        const QString key = VaultCipher::newRecoveryKey();
        const QByteArray sealed = VaultCipher::encrypt("0123456789", key, kCompany);
        QByteArray bytes = QByteArray::fromBase64(envelopeObject(sealed).value(member).toString().toLatin1());
        // XOR with a single bit changes the byte whatever it held; bit 7 is 128 and bit 0 is 1.
        bytes[byte] = char(bytes[byte] ^ (1 << bit));
        const QByteArray tampered = withMember(sealed, member, bytes);
        QVERIFY_THROWS_EXCEPTION(VaultAuthenticationError, VaultCipher::decrypt(tampered, key, kCompany));
        // The same tampering surfaces in two ways: decrypt throws the authentication error, while
        // verifyKey reports a StateError whose text is meant for the user.
        QCOMPARE(thrownMessage<StateError>([&] { VaultCipher::verifyKey(tampered, key, kCompany); }),
                 QStringLiteral("A chave de recuperação não corresponde a esta loja. Confirme a chave guardada no "
                                "computador principal."));
    }

    void wrongKeyOrShopIsRefused()
    {
        const QString key = VaultCipher::newRecoveryKey();
        const QByteArray sealed = VaultCipher::encrypt("secret rows", key, kCompany);
        QVERIFY_THROWS_EXCEPTION(VaultAuthenticationError,
                                 VaultCipher::decrypt(sealed, VaultCipher::newRecoveryKey(), kCompany));
        // The key is right here and only the shop differs. The company id is part of the
        // associated data, so the tag no longer matches.
        QVERIFY_THROWS_EXCEPTION(VaultAuthenticationError, VaultCipher::decrypt(sealed, key, kOtherCompany));
        QCOMPARE(thrownMessage<StateError>([&] { VaultCipher::verifyKey(sealed, VaultCipher::newRecoveryKey(), kCompany); }),
                 QStringLiteral("A chave de recuperação não corresponde a esta loja. Confirme a chave guardada no "
                                "computador principal."));
    }

    void shortenedNonceOrTagIsRefused()
    {
        const QString key = VaultCipher::newRecoveryKey();
        const QByteArray sealed = VaultCipher::encrypt("rows", key, kCompany);
        // GCM as such also works with other nonce lengths and shorter tags, and a 4-byte tag would
        // be far easier to hit by chance. Wrong lengths must end as an authentication error and
        // not as a format error.
        QVERIFY_THROWS_EXCEPTION(VaultAuthenticationError,
                                 VaultCipher::decrypt(withMember(sealed, "nonce", QByteArray(8, 'n')), key, kCompany));
        QVERIFY_THROWS_EXCEPTION(VaultAuthenticationError,
                                 VaultCipher::decrypt(withMember(sealed, "mac", QByteArray(4, 'm')), key, kCompany));
    }

    // The envelope is written in pieces; its bytes must not depend on where
    // the pieces end.
    void sealedBytesAreTheJsonWritersBytes_data()
    {
        QTest::addColumn<int>("size");
        // 0 to 4 run through the base64 endings: 1 byte ends in two '=', 2 in one, 3 in none.
        // 49152 is divisible by 3 and encodes to exactly 65536 characters, so its neighbours test
        // one byte on either side; 98305 is twice that plus one, and 300001 leaves a remainder of
        // 5089 after six such blocks.
        for (int size : {0, 1, 2, 3, 4, 49151, 49152, 49153, 98305, 300001})
            QTest::addRow("%d bytes", size) << size;
    }

    void sealedBytesAreTheJsonWritersBytes()
    {
        QFETCH(int, size);
        const QByteArray plaintext = pattern(size);
        const QByteArray aad = VaultCipher::associatedData(kCompany);
        const QByteArray reference = referenceEnvelope(plaintext, kFixedKey, kFixedNonce, aad);
        // Both directions are checked: the code under test must write the reference bytes, and on
        // the next line it must open an envelope it did not write.
        QCOMPARE(VaultCipher::sealEnvelope(plaintext, kFixedKey, kFixedNonce, aad), reference);
        QCOMPARE(VaultCipher::decrypt(reference, fixedKeyText(), kCompany), plaintext);
    }

    // Sealed into a file in pieces of any size, the envelope has the very
    // bytes of the one sealed whole, and opens as such.
    void sealedIntoAFilePieceByPieceIsTheSameEnvelope_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("piece");
        // With size 0 the write loop does not run at all, so finish alone has to produce a
        // complete envelope.
        QTest::newRow("empty") << 0 << 1;
        QTest::newRow("one byte at a time") << 7 << 1;
        // Base64 works on groups of three bytes, so pieces of 2 end in the middle of a group and
        // the writer must carry the rest over to the next write. 1001 bytes make 500 full pieces
        // and a last one of 1.
        QTest::newRow("two bytes at a time") << 1001 << 2;
        QTest::newRow("pieces of 7") << 49153 << 7;
        // Each full piece is larger than 49152 bytes: four pieces of 65537 make 262148, and the
        // fifth write carries the remaining 37853.
        QTest::newRow("pieces past the encoding block") << 300001 << 65537;
        QTest::newRow("one piece") << 98305 << 98305;
    }

    void sealedIntoAFilePieceByPieceIsTheSameEnvelope()
    {
        QFETCH(int, size);
        QFETCH(int, piece);
        const QByteArray plaintext = pattern(size);
        const QByteArray aad = VaultCipher::associatedData(kCompany);
        QTemporaryFile file;
        QVERIFY(file.open());
        VaultSealWriter sealer(file, kFixedKey, kFixedNonce, aad);
        // The last piece is cut to what is left: for 49153 in pieces of 7 it starts at 49147 and
        // holds 6 bytes. The template argument is needed because piece is an int and the
        // difference a qsizetype.
        for (qsizetype at = 0; at < plaintext.size(); at += piece)
            sealer.write(plaintext.constData() + at, std::min<qsizetype>(piece, plaintext.size() - at));
        // finish must follow the last write. The tag is known only after all plaintext has been
        // encrypted, although mac stands before data in the envelope.
        sealer.finish();
        QVERIFY(file.flush());
        // Writing has moved the file position, so without going back to the start readAll would
        // not return the whole envelope.
        QVERIFY(file.seek(0));
        const QByteArray written = file.readAll();
        QCOMPARE(written, VaultCipher::sealEnvelope(plaintext, kFixedKey, kFixedNonce, aad));
        QCOMPARE(VaultCipher::decrypt(written, fixedKeyText(), kCompany), plaintext);
    }

    // With the shop's key and a fresh nonce, what the writer seals opens
    // under that key and shop only.
    void sealedIntoAFileOpensWithTheShopsKey()
    {
        const QString key = VaultCipher::newRecoveryKey();
        const QByteArray plaintext = pattern(70000);
        QTemporaryFile file;
        QVERIFY(file.open());
        // This constructor takes the key as text and the company id, and the nonce is left to the
        // writer. The bytes therefore cannot be compared with a fixed envelope, only opened.
        VaultSealWriter sealer(file, key, kCompany);
        sealer.write(plaintext);
        sealer.finish();
        QVERIFY(file.flush());
        QVERIFY(file.seek(0));
        const QByteArray written = file.readAll();
        QCOMPARE(VaultCipher::decrypt(written, key, kCompany), plaintext);
        QVERIFY_THROWS_EXCEPTION(VaultAuthenticationError, VaultCipher::decrypt(written, key, kOtherCompany));
    }

    // Any JSON text of the same members opens, not only the layout written here.
    void opensTheEnvelopeInAnyJsonLayout_data()
    {
        QTest::addColumn<QByteArray>("envelope");
        const QByteArray plaintext = pattern(600);
        const QByteArray canonical =
            referenceEnvelope(plaintext, kFixedKey, kFixedNonce, VaultCipher::associatedData(kCompany));
        const QJsonObject o = envelopeObject(canonical);
        // The rows reuse the members of one sealed envelope, so only the JSON text around them
        // varies and a failure points to the parsing.
        auto b64 = [&](const char *m) { return o.value(QLatin1String(m)).toString().toLatin1(); };
        QTest::newRow("written here") << canonical;
        QTest::newRow("members reordered")
            << "{\"data\":\"" + b64("data") + "\",\"mac\":\"" + b64("mac") + "\",\"nonce\":\"" + b64("nonce") +
                   "\",\"version\":2}";
        QTest::newRow("blanks") << "{ \"version\" : 2 ,\n \"nonce\" : \"" + b64("nonce") + "\", \"mac\":\"" + b64("mac") +
                                       "\",\"data\":\"" + b64("data") + "\" }\n";
        QByteArray escaped = canonical;
        // JSON allows a slash to be written with a backslash before it, and standard base64 uses
        // the slash, so the reader has to undo the escape before decoding.
        escaped.replace("/", "\\/");
        QTest::newRow("escaped slashes") << escaped;
        QByteArray real = canonical;
        // 2.0 is the same number as 2 and must be accepted, whereas the text "2" is refused as an
        // unsupported version in malformedEnvelopeIsAFormatError.
        real.replace("\"version\":2,", "\"version\":2.0,");
        QTest::newRow("version as 2.0") << real;
    }

    void opensTheEnvelopeInAnyJsonLayout()
    {
        QFETCH(QByteArray, envelope);
        QCOMPARE(VaultCipher::decrypt(envelope, fixedKeyText(), kCompany), pattern(600));
    }

    // Cut or altered inside the written layout: refused, never half-opened.
    void damagedEnvelopeIsRefused_data()
    {
        QTest::addColumn<QByteArray>("envelope");
        QTest::addColumn<bool>("formatError"); // else an authentication error
        const QByteArray sealed =
            referenceEnvelope(pattern(1000), kFixedKey, kFixedNonce, VaultCipher::associatedData(kCompany));
        QTest::newRow("last byte cut") << sealed.chopped(1) << true;
        QTest::newRow("cut in the data") << sealed.left(sealed.size() / 2) << true;
        // The first 22 characters are {"version":2,"nonce":" so the cut falls right after the
        // quote that opens the nonce.
        QTest::newRow("cut after the head") << sealed.left(22) << true;
        QTest::newRow("trailing bytes") << sealed + "x" << true;
        QByteArray shorter = sealed;
        // 1000 bytes encode to 1336 characters, and the envelope ends with a quote and a brace.
        // The last ten characters are thus two base64 groups and those two; removing the first
        // group leaves 1332 valid characters, or 997 bytes. The text still parses, so only the tag
        // can tell.
        shorter.remove(shorter.size() - 10, 4); // four base64 characters less
        QTest::newRow("data shortened") << shorter << false;
        QByteArray swapped = sealed;
        // The searched text is 8 characters long, so 12 lands on the fifth base64 character, the
        // start of the second group. Choosing B when it is already A guarantees a real change that
        // is still valid base64.
        const qsizetype at = swapped.indexOf("\"data\":\"") + 12;
        swapped[at] = swapped[at] == 'A' ? 'B' : 'A';
        QTest::newRow("data changed") << swapped << false;
        QByteArray badPadding = sealed;
        // Four characters keep the length a multiple of 4, so a length check alone would let this
        // pass; the '=' in the middle is what makes it a format error.
        badPadding.insert(badPadding.indexOf("\"data\":\"") + 8, "A=A=");
        QTest::newRow("padding inside the data") << badPadding << true;
    }

    void damagedEnvelopeIsRefused()
    {
        QFETCH(QByteArray, envelope);
        QFETCH(bool, formatError);
        if (formatError)
            QVERIFY_THROWS_EXCEPTION(DriveFormatError, VaultCipher::decrypt(envelope, fixedKeyText(), kCompany));
        else
            QVERIFY_THROWS_EXCEPTION(VaultAuthenticationError, VaultCipher::decrypt(envelope, fixedKeyText(), kCompany));
    }

    void malformedEnvelopeIsAFormatError_data()
    {
        QTest::addColumn<QByteArray>("envelope");
        QTest::addColumn<QString>("message"); // empty: any parser text
        // The version rows have an empty nonce and mac yet expect the version message, so the
        // version must be judged before the other members are.
        QTest::newRow("version 3") << QByteArray("{\"version\":3,\"nonce\":\"\",\"mac\":\"\",\"data\":\"\"}")
                                   << QStringLiteral("Versão de backup não suportada.");
        QTest::newRow("no version") << QByteArray("{\"nonce\":\"\",\"mac\":\"\",\"data\":\"\"}")
                                    << QStringLiteral("Versão de backup não suportada.");
        QTest::newRow("version as text") << QByteArray("{\"version\":\"2\",\"nonce\":\"\",\"mac\":\"\",\"data\":\"\"}")
                                         << QStringLiteral("Versão de backup não suportada.");
        // The bytes 0xff and 0xfe do not occur in valid UTF-8.
        QTest::newRow("not UTF-8") << QByteArray("{\"version\":2,\"data\":\"\xff\xfe\"}") << QString();
        QTest::newRow("not JSON") << QByteArray("version=2") << QString();
        QTest::newRow("array") << QByteArray("[2]") << QString();
        QTest::newRow("data not text") << QByteArray("{\"version\":2,\"nonce\":\"AAAAAAAAAAAAAAAA\",\"mac\":\"AAAAAAAAAAAAAAAAAAAAAA==\",\"data\":5}")
                                       << QString();
        QTest::newRow("bad base64") << QByteArray("{\"version\":2,\"nonce\":\"!!!!\",\"mac\":\"AAAAAAAAAAAAAAAAAAAAAA==\",\"data\":\"\"}")
                                    << QString();
    }

    void malformedEnvelopeIsAFormatError()
    {
        QFETCH(QByteArray, envelope);
        QFETCH(QString, message);
        const QString key = VaultCipher::newRecoveryKey();
        const QString thrown = thrownMessage<DriveFormatError>([&] { VaultCipher::decrypt(envelope, key, kCompany); });
        // The leading '<' marks thrownMessage's own answers for a wrong exception type or none, so
        // this also checks the type in rows that leave the text open.
        QVERIFY2(!thrown.startsWith(QLatin1Char('<')), qPrintable(thrown));
        if (!message.isEmpty())
            QCOMPARE(thrown, message);
        // verifyKey passes format errors on unchanged.
        QCOMPARE(thrownMessage<DriveFormatError>([&] { VaultCipher::verifyKey(envelope, key, kCompany); }), thrown);
    }

    void typedKeyNormalisesToTheCleanForm_data()
    {
        QTest::addColumn<QString>("typed");
        // The first three bytes, fb ff 00, encode to -_8A in the URL-safe alphabet and to +/8A in
        // the standard one, so this key shows the difference between the two.
        const QByteArray bytes = QByteArray::fromHex("fbff00e3b5a17c0d9e8f3a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7eff");
        const QString clean = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
        // Guards the row with the standard alphabet: without either character it would equal the
        // clean key and test nothing.
        QVERIFY(clean.contains(QLatin1Char('-')) || clean.contains(QLatin1Char('_')));
        QString spaced;
        for (qsizetype i = 0; i < clean.size(); ++i) {
            spaced.append(clean[i]);
            // A break follows every fourth character: blank and tab after the 4th, a line break
            // after the 8th, and so on in turn. The 44 characters get 11 breaks, the last one at
            // the very end.
            if (i % 4 == 3)
                spaced.append(i % 8 == 7 ? QStringLiteral("\r\n") : QStringLiteral(" \t"));
        }
        QString standard = clean;
        standard.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
        QTest::newRow("clean") << clean;
        QTest::newRow("blanks and line breaks") << spaced;
        // Only the padding is dropped, which leaves 43 characters; normalising has to put the '='
        // back.
        QTest::newRow("without =") << QString(clean).remove(QLatin1Char('='));
        QTest::newRow("standard alphabet") << standard;
        QTest::newRow("surrounding blanks") << QStringLiteral("  ") + clean + QStringLiteral("\n");
    }

    void typedKeyNormalisesToTheCleanForm()
    {
        QFETCH(QString, typed);
        const QByteArray bytes = QByteArray::fromHex("fbff00e3b5a17c0d9e8f3a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7eff");
        const QString clean = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
        QCOMPARE(VaultCipher::normalizeKey(typed), clean);
        QCOMPARE(VaultCipher::parseKey(typed), bytes);
    }

    void notAKeyIsRejected_data()
    {
        QTest::addColumn<QString>("typed");
        const QString key44 = QString::fromLatin1(QByteArray(32, 'k').toBase64(QByteArray::Base64UrlEncoding));
        QTest::newRow("empty") << QString();
        // Five characters leave one over after a group of four. One base64 character holds just 6
        // bits, less than a byte, so no input encodes to such a length.
        QTest::newRow("length leaves 1") << QStringLiteral("AAAAA");
        // 31, 32 and 33 bytes all encode to 44 characters and differ only in padding: two '=',
        // one, and none. The length of the typed text cannot decide, so the decoded bytes must be
        // counted.
        QTest::newRow("31 bytes") << QString::fromLatin1(QByteArray(31, 'k').toBase64(QByteArray::Base64UrlEncoding));
        QTest::newRow("33 bytes") << QString::fromLatin1(QByteArray(33, 'k').toBase64(QByteArray::Base64UrlEncoding));
        QTest::newRow("foreign character") << QString(key44).replace(3, 1, QStringLiteral("*"));
        QTest::newRow("accented letter") << QString(key44).replace(3, 1, QStringLiteral("é"));
    }

    void notAKeyIsRejected()
    {
        QFETCH(QString, typed);
        QCOMPARE(thrownMessage<DriveFormatError>([&] { VaultCipher::normalizeKey(typed); }),
                 QStringLiteral("A chave de recuperação é inválida."));
        // An invalid key fails before anything is sealed.
        QCOMPARE(thrownMessage<DriveFormatError>([&] { VaultCipher::encrypt("x", typed, kCompany); }),
                 QStringLiteral("A chave de recuperação é inválida."));
    }

    void newRecoveryKeyIsCanonical()
    {
        const QString a = VaultCipher::newRecoveryKey();
        const QString b = VaultCipher::newRecoveryKey();
        QVERIFY(a != b);
        for (const QString &key : {a, b}) {
            // 32 bytes need 11 groups of four characters, which makes 44, and the last group holds
            // two bytes and so ends in one '='.
            QCOMPARE(key.size(), 44);
            QVERIFY(key.endsWith(QLatin1Char('=')));
            QVERIFY(!key.contains(QLatin1Char('+')) && !key.contains(QLatin1Char('/')));
            // A new key is already in the clean form, so normalising must return it unchanged.
            QCOMPARE(VaultCipher::normalizeKey(key), key);
            QCOMPARE(VaultCipher::parseKey(key).size(), 32);
        }
    }
};

QTEST_GUILESS_MAIN(TestVaultCipher)
#include "test_vault_cipher.moc"
