/*
 * Derives a salted digest from a PIN with OpenSSL and checks typed PINs by repeating the
 * derivation with the stored salt. Digests travel as Base64 text and are decoded strictly before
 * use. The async forms run the same two methods on the pool, with copies of their arguments.
 */
#include "core/security/pin_hasher.h"

#include "core/network/async.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace korvane {

namespace {

// Standard Base64 with its "=" padding; anything else is a damaged record.
QByteArray decodeStored(const QString &text, const char *what)
{
    const QByteArray ascii = text.toLatin1();
    // Qt's decoder accepts Base64 without its padding, so the length is checked first: 43
    // characters leave a remainder of 3 and are refused.
    if (ascii.size() % 4 != 0 || text.size() != ascii.size())
        throw FormatError(QStringLiteral("Stored PIN %1 is not valid Base64").arg(QLatin1String(what)));
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw FormatError(QStringLiteral("Stored PIN %1 is not valid Base64").arg(QLatin1String(what)));
    return std::move(decoded.decoded);
}

} // namespace

QByteArray pbkdf2HmacSha256(QByteArrayView password, QByteArrayView salt, int iterations, int length)
{
    QByteArray out(length, Qt::Uninitialized);
    const int ok = PKCS5_PBKDF2_HMAC(password.data(), int(password.size()),
                                     reinterpret_cast<const unsigned char *>(salt.data()), int(salt.size()),
                                     iterations, EVP_sha256(), length,
                                     reinterpret_cast<unsigned char *>(out.data()));
    if (ok != 1)
        throw std::runtime_error("PBKDF2 derivation failed");
    return out;
}

bool PinHasher::isValidPin(QStringView pin)
{
    if (pin.size() < 4 || pin.size() > 12)
        return false;
    // Compared with the ASCII range because QChar::isDigit would also accept the digits of other
    // scripts.
    for (QChar c : pin)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

PinDigest PinHasher::hash(const QString &pin) const
{
    if (!isValidPin(pin))
        throw std::invalid_argument("PIN must contain 4 to 12 digits");

    QByteArray salt(kSaltLength, Qt::Uninitialized);
    // The salt buffer starts uninitialized, so a failed fill must stop here, before its content is
    // used. A fresh salt gives two users with the same PIN different digests.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltLength) != 1)
        throw std::runtime_error("No secure random bytes for the PIN salt");

    const QByteArray derived = pbkdf2HmacSha256(pin.toUtf8(), salt, kIterations, kHashLength);
    return PinDigest(QString::fromLatin1(derived.toBase64()), QString::fromLatin1(salt.toBase64()));
}

bool PinHasher::verify(const QString &pin, const PinDigest &digest) const
{
    const QByteArray salt = decodeStored(digest.salt(), "salt");
    const QByteArray stored = decodeStored(digest.hash(), "hash");
    // The comparison below reads kHashLength bytes from both buffers, so a shorter stored hash
    // must not reach it.
    if (stored.size() != kHashLength)
        return false;

    // The iteration count is not part of the digest: changing kIterations makes every PIN stored
    // before the change fail to match.
    const QByteArray derived = pbkdf2HmacSha256(pin.toUtf8(), salt, kIterations, kHashLength);
    // Constant time: every byte is compared whatever the first difference.
    return CRYPTO_memcmp(derived.constData(), stored.constData(), size_t(kHashLength)) == 0;
}

QFuture<PinDigest> PinHasher::hashAsync(const QString &pin) const
{
    // The task may outlive both the caller's string and this object, so it copies the PIN and
    // makes its own PinHasher.
    return async::onPool([pin] { return PinHasher().hash(pin); });
}

QFuture<bool> PinHasher::verifyAsync(const QString &pin, const PinDigest &digest) const
{
    return async::onPool([pin, digest] { return PinHasher().verify(pin, digest); });
}

} // namespace korvane
