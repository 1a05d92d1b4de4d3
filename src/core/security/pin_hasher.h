#pragma once

#include "core/utils/money.h" // FormatError

#include <QByteArray>
#include <QByteArrayView>
#include <QFuture>
#include <QString>

#include <utility>

namespace korvane {

// A stored PIN: Base64 of the 32 derived bytes (44 characters) and of the
// 16 salt bytes (24 characters).
class PinDigest {
public:
    PinDigest() = default;
    PinDigest(QString hash, QString salt) : hash_(std::move(hash)), salt_(std::move(salt)) {}

    const QString &hash() const { return hash_; }
    const QString &salt() const { return salt_; }

    friend bool operator==(const PinDigest &, const PinDigest &) = default;

private:
    QString hash_;
    QString salt_;
};

// Turns PINs into salted PBKDF2-HMAC-SHA256 digests and checks typed PINs
// against them. A derivation is deliberately slow: call hash/verify off the UI
// thread, or use the Async forms.
class PinHasher {
public:
    static constexpr int kIterations = 210000;
    static constexpr int kHashLength = 32;
    static constexpr int kSaltLength = 16;

    // 4 to 12 ASCII digits and nothing else.
    static bool isValidPin(QStringView pin);

    // Throws std::invalid_argument("PIN must contain 4 to 12 digits") for an
    // invalid PIN.
    PinDigest hash(const QString &pin) const;
    // True when pin matches. The typed PIN's format is not checked; a wrong PIN
    // or a stored hash of the wrong length gives false. Throws FormatError when
    // the stored hash or salt is not standard Base64.
    bool verify(const QString &pin, const PinDigest &digest) const;

    // The same, run on the global thread pool; errors arrive through the future.
    QFuture<PinDigest> hashAsync(const QString &pin) const;
    QFuture<bool> verifyAsync(const QString &pin, const PinDigest &digest) const;
};

// PBKDF2-HMAC-SHA256 of password and salt. Throws std::runtime_error if the
// crypto library fails.
QByteArray pbkdf2HmacSha256(QByteArrayView password, QByteArrayView salt, int iterations, int length);

} // namespace korvane
