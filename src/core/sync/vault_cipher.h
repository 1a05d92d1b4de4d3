#pragma once

#include <QByteArray>
#include <QString>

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

} // namespace korvane
