#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

namespace korvane {

// Seals and opens the vault's encrypted files with the shop's recovery key:
// AES-256-GCM, a fresh random 96-bit nonce per file, a 128-bit tag, bound to
// the shop's company id. The envelope is compact JSON:
// {"version":2,"nonce":..,"mac":..,"data":..} (standard base64).
// Every operation is stateless and safe to call from any thread.
class VaultCipher {
public:
    // A fresh 32-byte key as 44 characters of URL-safe base64 with "=".
    static QString newRecoveryKey();
    // The canonical form of a typed or pasted key (blanks dropped, standard
    // alphabet and missing "=" accepted). Throws DriveFormatError
    // "A chave de recuperação é inválida." for anything that is no key.
    static QString normalizeKey(const QString &text);
    // The 32 key bytes (same failure as normalizeKey).
    static QByteArray parseKey(const QString &text);

    static QByteArray encrypt(const QByteArray &plaintext, const QString &recoveryKey, const QString &companyId);
    // encrypt with a given 32-byte key, 12-byte nonce and associated data;
    // encrypt's own nonce is fresh and random. A nonce must never serve two
    // plaintexts under one key.
    static QByteArray sealEnvelope(const QByteArray &plaintext, const QByteArray &key, const QByteArray &nonce,
                                   const QByteArray &aad);
    // Throws DriveFormatError for a malformed envelope or key, and
    // VaultAuthenticationError when the key, the shop or any byte is wrong.
    static QByteArray decrypt(const QByteArray &envelope, const QString &recoveryKey, const QString &companyId);
    // Fails unless the key opens the envelope: format errors pass unchanged,
    // anything else becomes the StateError for a key of another shop.
    static void verifyKey(const QByteArray &envelope, const QString &recoveryKey, const QString &companyId);

    // The associated data: a fixed 11-character label and the company id.
    static QByteArray associatedData(const QString &companyId);
};

// Seals a file written a piece at a time into a device, byte for byte the
// envelope encrypt makes, so a large file is never held whole. The tag's
// place is filled in by finish(), so the device must be seekable. Throws
// StateError when the device refuses a write.
class VaultSealWriter {
public:
    VaultSealWriter(QIODevice &out, const QString &recoveryKey, const QString &companyId);
    // With a given 32-byte key, 12-byte nonce and associated data.
    VaultSealWriter(QIODevice &out, const QByteArray &key, const QByteArray &nonce, const QByteArray &aad);
    ~VaultSealWriter();
    VaultSealWriter(const VaultSealWriter &) = delete;
    VaultSealWriter &operator=(const VaultSealWriter &) = delete;

    void write(const char *data, qsizetype size);
    void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }
    // Ends the envelope; nothing may be written afterwards.
    void finish();

private:
    struct State;
    void start(const QByteArray &key, const QByteArray &nonce, const QByteArray &aad);
    void put(const char *data, qsizetype size);
    void put(const QByteArray &bytes) { put(bytes.constData(), bytes.size()); }
    std::unique_ptr<State> s_;
};

} // namespace korvane
