#include "core/sync/vault_cipher.h"

#include "core/network/drive_errors.h"
#include "core/utils/json.h"

#include <QStringDecoder>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace korvane {

namespace {

constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
// Identical on every computer of every shop; changing it orphans every vault.
constexpr char kAssociatedLabel[] = "korvane.v2:";
static_assert(sizeof(kAssociatedLabel) - 1 == 11);

const QString kInvalidKey = QStringLiteral("A chave de recuperação é inválida.");

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// Wipes the key copy when it goes out of scope.
struct KeyBytes {
    QByteArray bytes;
    ~KeyBytes()
    {
        if (!bytes.isEmpty())
            OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    }
};

unsigned char *u(QByteArray &b)
{
    return reinterpret_cast<unsigned char *>(b.data());
}

const unsigned char *u(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

[[noreturn]] void cipherFailure()
{
    throw std::runtime_error("AES-GCM could not run");
}

QByteArray decodeStandardBase64(const JsonValue &value, const char *member)
{
    if (!value.isString())
        throw FormatError(QStringLiteral("O membro \"%1\" do envelope não é um texto.").arg(QString::fromLatin1(member)));
    const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                        QByteArray::Base64Encoding |
                                                            QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw FormatError(QStringLiteral("O membro \"%1\" do envelope não é base64 válido.").arg(QString::fromLatin1(member)));
    return *decoded;
}

} // namespace

QString VaultCipher::newRecoveryKey()
{
    KeyBytes key{QByteArray(kKeyBytes, Qt::Uninitialized)};
    if (RAND_bytes(u(key.bytes), kKeyBytes) != 1)
        throw std::runtime_error("secure random source failed");
    return QString::fromLatin1(key.bytes.toBase64(QByteArray::Base64UrlEncoding));
}

QString VaultCipher::normalizeKey(const QString &text)
{
    QString key;
    key.reserve(text.size());
    for (const QChar c : text) {
        if (c.isSpace() || c == QLatin1Char('='))
            continue;
        if (c == QLatin1Char('+'))
            key.append(QLatin1Char('-'));
        else if (c == QLatin1Char('/'))
            key.append(QLatin1Char('_'));
        else
            key.append(c);
    }
    if (key.size() % 4 == 1)
        throw FormatError(kInvalidKey);
    for (const QChar c : key) {
        const bool urlSafe = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                             (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                             (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                             c == QLatin1Char('_');
        if (!urlSafe)
            throw FormatError(kInvalidKey);
    }
    while (key.size() % 4 != 0)
        key.append(QLatin1Char('='));
    const auto decoded = QByteArray::fromBase64Encoding(
        key.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw FormatError(kInvalidKey);
    KeyBytes bytes{*decoded};
    if (bytes.bytes.size() != kKeyBytes)
        throw FormatError(kInvalidKey);
    return QString::fromLatin1(bytes.bytes.toBase64(QByteArray::Base64UrlEncoding));
}

QByteArray VaultCipher::parseKey(const QString &text)
{
    return QByteArray::fromBase64(normalizeKey(text).toLatin1(), QByteArray::Base64UrlEncoding);
}

QByteArray VaultCipher::associatedData(const QString &companyId)
{
    return QByteArray(kAssociatedLabel) + companyId.toUtf8();
}

QByteArray VaultCipher::encrypt(const QByteArray &plaintext, const QString &recoveryKey, const QString &companyId)
{
    KeyBytes key{parseKey(recoveryKey)};
    QByteArray nonce(kNonceBytes, Qt::Uninitialized);
    if (RAND_bytes(u(nonce), kNonceBytes) != 1)
        throw std::runtime_error("secure random source failed");
    const QByteArray aad = associatedData(companyId);

    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u(key.bytes), u(nonce)) != 1)
        cipherFailure();
    int length = 0;
    if (EVP_EncryptUpdate(ctx.get(), nullptr, &length, u(aad), int(aad.size())) != 1)
        cipherFailure();
    QByteArray data(plaintext.size(), Qt::Uninitialized);
    if (!plaintext.isEmpty() &&
        EVP_EncryptUpdate(ctx.get(), u(data), &length, u(plaintext), int(plaintext.size())) != 1)
        cipherFailure();
    int tail = 0;
    QByteArray tag(kTagBytes, Qt::Uninitialized);
    if (EVP_EncryptFinal_ex(ctx.get(), u(data) + (plaintext.isEmpty() ? 0 : length), &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) != 1)
        cipherFailure();

    JsonObject envelope{{QStringLiteral("version"), 2},
                        {QStringLiteral("nonce"), QString::fromLatin1(nonce.toBase64())},
                        {QStringLiteral("mac"), QString::fromLatin1(tag.toBase64())},
                        {QStringLiteral("data"), QString::fromLatin1(data.toBase64())}};
    return JsonValue(std::move(envelope)).toJsonText().toUtf8();
}

QByteArray VaultCipher::decrypt(const QByteArray &envelope, const QString &recoveryKey, const QString &companyId)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(envelope);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("O envelope cifrado não é UTF-8 válido."));
    QString parseError;
    const JsonValue object = parseJson(text, &parseError);
    if (!parseError.isEmpty())
        throw FormatError(parseError);
    if (!object.isObject())
        throw FormatError(QStringLiteral("O envelope cifrado não é um objeto JSON."));
    const JsonValue version = object.value(u"version");
    const bool isTwo = (version.isInteger() && version.toInteger() == 2) || (version.isDouble() && version.toDouble() == 2.0);
    if (!isTwo)
        throw FormatError(QStringLiteral("Versão de backup não suportada."));
    QByteArray data = decodeStandardBase64(object.value(u"data"), "data");
    QByteArray nonce = decodeStandardBase64(object.value(u"nonce"), "nonce");
    QByteArray tag = decodeStandardBase64(object.value(u"mac"), "mac");
    KeyBytes key{parseKey(recoveryKey)};
    // A nonce or tag of another size cannot have come from encrypt.
    if (nonce.size() != kNonceBytes || tag.size() != kTagBytes)
        throw VaultAuthenticationError();
    const QByteArray aad = associatedData(companyId);

    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u(key.bytes), u(nonce)) != 1)
        cipherFailure();
    int length = 0;
    if (EVP_DecryptUpdate(ctx.get(), nullptr, &length, u(aad), int(aad.size())) != 1)
        cipherFailure();
    QByteArray plaintext(data.size(), Qt::Uninitialized);
    if (!data.isEmpty() && EVP_DecryptUpdate(ctx.get(), u(plaintext), &length, u(data), int(data.size())) != 1)
        cipherFailure();
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1)
        cipherFailure();
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), u(plaintext) + (data.isEmpty() ? 0 : length), &tail) != 1) {
        // Nothing of an unauthenticated text leaves this function.
        OPENSSL_cleanse(plaintext.data(), size_t(plaintext.size()));
        throw VaultAuthenticationError();
    }
    return plaintext;
}

void VaultCipher::verifyKey(const QByteArray &envelope, const QString &recoveryKey, const QString &companyId)
{
    try {
        (void)decrypt(envelope, recoveryKey, companyId);
    } catch (const FormatError &) {
        throw;
    } catch (...) {
        throw StateError(QStringLiteral("A chave de recuperação não corresponde a esta loja. Confirme a chave "
                                        "guardada no computador principal."));
    }
}

} // namespace korvane
