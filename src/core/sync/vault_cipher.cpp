/*
 * Seals byte strings into a small JSON envelope with AES-256-GCM and opens them again. Sealing
 * happens either in memory or through a writer that streams to a device. Both lay down the same
 * constants around nonce, tag and data, and leave a gap for the tag because it is known only after
 * the last byte. Opening takes the three members out of the envelope, then parses the key, and
 * hands text back only once the tag has been verified. Recovery keys pass through one normalizer
 * first, and the company id is mixed in as associated data.
 */
#include "core/sync/vault_cipher.h"

#include "core/network/drive_errors.h"
#include "core/utils/json.h"

#include <QIODevice>
#include <QStringDecoder>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace korvane {

namespace {

// Sizes in bytes, before base64: the nonce takes 16 characters in the envelope and the tag 24.
constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
// Identical on every computer of every shop; changing it orphans every vault.
constexpr char kAssociatedLabel[] = "korvane.v2:";
// sizeof counts the terminating zero, hence the minus 1: "korvane.v2:" is 11 characters.
static_assert(sizeof(kAssociatedLabel) - 1 == 11);

// One message for every way a key can be wrong, so the user isn't told which check failed.
const QString kInvalidKey = QStringLiteral("A chave de recuperação é inválida.");

// Both sealing paths write these pieces in this order, with only base64 text between them. Base64
// needs no JSON escaping, so the members can be joined as plain bytes.
constexpr std::string_view kEnvelopeHead = "{\"version\":2,\"nonce\":\"";
constexpr std::string_view kEnvelopeMac = "\",\"mac\":\"";
constexpr std::string_view kEnvelopeData = "\",\"data\":\"";
constexpr std::string_view kEnvelopeTail = "\"}";

// Frees the context on every way out, including the throws between its creation and the end of a
// seal or open.
struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// Wipes the key copy when it goes out of scope.
struct KeyBytes {
    QByteArray bytes;
    ~KeyBytes()
    {
        // A plain memset right before the memory is released may be removed by the optimizer;
        // OPENSSL_cleanse is made to survive that.
        if (!bytes.isEmpty())
            OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    }
};

// data() detaches a shared array, so OpenSSL writes into a buffer of its own. When decrypt passes
// the same array as input and output, both calls give the same address, as decrypting in place
// requires.
unsigned char *u(QByteArray &b)
{
    return reinterpret_cast<unsigned char *>(b.data());
}

// Chosen for const arrays: constData() never detaches, so reading a large plaintext through it
// makes no copy.
const unsigned char *u(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

// For failures of the library itself. A wrong key or altered data is reported as
// VaultAuthenticationError instead.
[[noreturn]] void cipherFailure()
{
    throw std::runtime_error("AES-GCM could not run");
}

QByteArray decodeBase64Member(const QByteArray &text, const char *member)
{
    // Without the abort flag Qt skips characters outside the alphabet, and a damaged member would
    // decode to different bytes instead of failing here.
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding |
                                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw DriveFormatError(QStringLiteral("O membro \"%1\" do envelope não é base64 válido.").arg(QString::fromLatin1(member)));
    return *decoded;
}

QByteArray decodeStandardBase64(const JsonValue &value, const char *member)
{
    if (!value.isString())
        throw DriveFormatError(QStringLiteral("O membro \"%1\" do envelope não é um texto.").arg(QString::fromLatin1(member)));
    return decodeBase64Member(value.toString().toLatin1(), member);
}

bool isBase64Text(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

// Reads literal then a run of base64 characters ended by a quote; the run,
// or nothing when the bytes differ.
std::optional<QByteArrayView> takeMember(QByteArrayView &rest, std::string_view literal)
{
    if (!rest.startsWith(QByteArrayView(literal.data(), qsizetype(literal.size()))))
        return std::nullopt;
    rest = rest.sliced(qsizetype(literal.size()));
    qsizetype end = 0;
    while (end < rest.size() && isBase64Text(rest[end]))
        ++end;
    if (end >= rest.size() || rest[end] != '"')
        return std::nullopt;
    const QByteArrayView text = rest.first(end);
    rest = rest.sliced(end + 1);
    return text;
}

// The layout encrypt writes, read in place; false for any other text, which
// then goes through the JSON parser.
bool readCanonicalEnvelope(const QByteArray &envelope, QByteArray &data, QByteArray &nonce, QByteArray &tag)
{
    QByteArrayView rest(envelope);
    const auto nonceText = takeMember(rest, kEnvelopeHead);
    if (!nonceText)
        return false;
    const auto macText = takeMember(rest, kEnvelopeMac);
    if (!macText)
        return false;
    const auto dataText = takeMember(rest, kEnvelopeData);
    if (!dataText || rest != QByteArrayView("}"))
        return false;
    // Same decoding and order of checks as the general reader.
    data = decodeBase64Member(QByteArray::fromRawData(dataText->data(), dataText->size()), "data");
    nonce = decodeBase64Member(QByteArray::fromRawData(nonceText->data(), nonceText->size()), "nonce");
    tag = decodeBase64Member(QByteArray::fromRawData(macText->data(), macText->size()), "mac");
    return true;
}

// Goes through the JSON parser, so spacing, member order and escapes may differ from what encrypt
// writes. The version is checked before the members are touched, so an unsupported envelope is
// reported as such and not as a bad member.
void readAnyEnvelope(const QByteArray &envelope, QByteArray &data, QByteArray &nonce, QByteArray &tag)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(envelope);
    if (decoder.hasError())
        throw DriveFormatError(QStringLiteral("O envelope cifrado não é UTF-8 válido."));
    QString parseError;
    const JsonValue object = parseJson(text, &parseError);
    if (!parseError.isEmpty())
        throw DriveFormatError(parseError);
    if (!object.isObject())
        throw DriveFormatError(QStringLiteral("O envelope cifrado não é um objeto JSON."));
    const JsonValue version = object.value(u"version");
    // The number may be parsed as an integer or a double, so 2 and 2.0 both pass; the text "2"
    // doesn't.
    const bool isTwo = (version.isInteger() && version.toInteger() == 2) || (version.isDouble() && version.toDouble() == 2.0);
    if (!isTwo)
        throw DriveFormatError(QStringLiteral("Versão de backup não suportada."));
    data = decodeStandardBase64(object.value(u"data"), "data");
    nonce = decodeStandardBase64(object.value(u"nonce"), "nonce");
    tag = decodeStandardBase64(object.value(u"mac"), "mac");
}

} // namespace

QString VaultCipher::newRecoveryKey()
{
    // 32 bytes are ten groups of 3 and 2 bytes over, so the text has 11 groups of 4 characters, 44
    // in all, ending in one "=".
    KeyBytes key{QByteArray(kKeyBytes, Qt::Uninitialized)};
    if (RAND_bytes(u(key.bytes), kKeyBytes) != 1)
        throw std::runtime_error("secure random source failed");
    return QString::fromLatin1(key.bytes.toBase64(QByteArray::Base64UrlEncoding));
}

// Works in three steps: clean the text, decode it strictly, encode the bytes again. Empty input
// gets as far as the length check and fails there, with zero bytes instead of 32.
QString VaultCipher::normalizeKey(const QString &text)
{
    QString key;
    key.reserve(text.size());
    for (const QChar c : text) {
        // "=" is dropped wherever it stands, since the right padding is rebuilt below from the
        // length.
        if (c.isSpace() || c == QLatin1Char('='))
            continue;
        if (c == QLatin1Char('+'))
            key.append(QLatin1Char('-'));
        else if (c == QLatin1Char('/'))
            key.append(QLatin1Char('_'));
        else
            key.append(c);
    }
    // A single character left over carries only 6 bits, less than a byte, so no base64 text has
    // this length.
    if (key.size() % 4 == 1)
        throw DriveFormatError(kInvalidKey);
    // Checked while the text is still QChar, because toLatin1 can't represent characters beyond
    // Latin-1 and might replace or drop them.
    for (const QChar c : key) {
        const bool urlSafe = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                             (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                             (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                             c == QLatin1Char('_');
        if (!urlSafe)
            throw DriveFormatError(kInvalidKey);
    }
    // A 32-byte key has 43 characters here; 43 % 4 is 3, so one "=" brings it to 44.
    while (key.size() % 4 != 0)
        key.append(QLatin1Char('='));
    const auto decoded = QByteArray::fromBase64Encoding(
        key.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw DriveFormatError(kInvalidKey);
    KeyBytes bytes{*decoded};
    if (bytes.bytes.size() != kKeyBytes)
        throw DriveFormatError(kInvalidKey);
    // The 43 characters hold 258 bits for a 256-bit key. Encoding the bytes again sets the 2 spare
    // bits to zero, so one key always gives one text.
    return QString::fromLatin1(bytes.bytes.toBase64(QByteArray::Base64UrlEncoding));
}

// The lenient decoder is enough here: normalizeKey has either thrown or returned canonical text of
// exactly 32 bytes.
QByteArray VaultCipher::parseKey(const QString &text)
{
    return QByteArray::fromBase64(normalizeKey(text).toLatin1(), QByteArray::Base64UrlEncoding);
}

// GCM authenticates these bytes without storing them in the envelope. Sealing and opening must
// therefore build them alike; a company id that differs in one letter, or only in case, makes the
// tag check fail.
QByteArray VaultCipher::associatedData(const QString &companyId)
{
    return QByteArray(kAssociatedLabel) + companyId.toUtf8();
}

// The key is parsed first, so a bad one fails before any encryption. As the nonce is drawn anew on
// each call, sealing the same plaintext twice gives different envelopes.
QByteArray VaultCipher::encrypt(const QByteArray &plaintext, const QString &recoveryKey, const QString &companyId)
{
    KeyBytes key{parseKey(recoveryKey)};
    QByteArray nonce(kNonceBytes, Qt::Uninitialized);
    if (RAND_bytes(u(nonce), kNonceBytes) != 1)
        throw std::runtime_error("secure random source failed");
    return sealEnvelope(plaintext, key.bytes, nonce, associatedData(companyId));
}

QByteArray VaultCipher::sealEnvelope(const QByteArray &plaintext, const QByteArray &key, const QByteArray &nonce,
                                     const QByteArray &aad)
{
    // OpenSSL gets bare pointers and reads 32 and 12 bytes from them, so a shorter array would be
    // read past its end.
    if (key.size() != kKeyBytes || nonce.size() != kNonceBytes)
        throw std::invalid_argument("wrong key or nonce size");
    CipherContext ctx(EVP_CIPHER_CTX_new());
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce loaded, since the nonce is read with the length set before.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u(key), u(nonce)) != 1)
        cipherFailure();
    int length = 0;
    // A null output buffer marks the input as associated data. It has to be fed before the first
    // byte of plaintext.
    if (EVP_EncryptUpdate(ctx.get(), nullptr, &length, u(aad), int(aad.size())) != 1)
        cipherFailure();

    // The envelope is written byte by byte in the one layout every computer
    // writes: {"version":2,"nonce":"..","mac":"..","data":".."}. The data is
    // encrypted and encoded a piece at a time straight into it, so a large
    // file is held once as plaintext and once as envelope, nothing more.
    const qsizetype n = plaintext.size();
    QByteArray out;
    // 16 and 24 are the base64 lengths of nonce and tag. The data term rounds up to whole groups:
    // 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve(kEnvelopeHead.size() + 16 + kEnvelopeMac.size() + 24 + kEnvelopeData.size() + (n + 2) / 3 * 4 +
                kEnvelopeTail.size());
    out.append(kEnvelopeHead.data(), kEnvelopeHead.size());
    out.append(nonce.toBase64());
    out.append(kEnvelopeMac.data(), kEnvelopeMac.size());
    // An offset and not a pointer, so it stays valid if the array reallocates. It is 22 characters
    // of head, 16 of nonce and 9 of the next literal: 47.
    const qsizetype macAt = out.size();
    out.append(QByteArray(24, 'A')); // the tag's place, known only at the end
    out.append(kEnvelopeData.data(), kEnvelopeData.size());

    // A multiple of 3 bytes, so the pieces' base64 joins into the whole's.
    constexpr qsizetype kPiece = 3 * 16 * 1024;
    // Empty plaintext gives an empty piece and no pass through the loop; the envelope then has
    // empty data but still a real tag.
    QByteArray piece(std::min(n, kPiece), Qt::Uninitialized);
    // For 100000 bytes the pieces are 49152, 49152 and 1696, giving 65536 + 65536 + 2264 = 133336
    // characters, the same as encoding the whole at once. Only the last piece may end in "=".
    for (qsizetype at = 0; at < n; at += kPiece) {
        const qsizetype size = std::min(kPiece, n - at);
        int produced = 0;
        // GCM turns each byte into one byte and holds none back, so any other count means failure.
        if (EVP_EncryptUpdate(ctx.get(), u(piece), &produced, u(plaintext) + at, int(size)) != 1 ||
            produced != int(size))
            cipherFailure();
        out.append(QByteArray::fromRawData(piece.constData(), size).toBase64());
    }
    int tail = 0;
    unsigned char last[16];
    QByteArray tag(kTagBytes, Qt::Uninitialized);
    // Final adds no ciphertext in GCM, but it completes the tag, which can't be fetched before it.
    if (EVP_EncryptFinal_ex(ctx.get(), last, &tail) != 1 || tail != 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) != 1)
        cipherFailure();
    const QByteArray tagText = tag.toBase64();
    // 16 tag bytes encode to 24 characters, exactly the room kept for them, so nothing after them
    // moves.
    std::memcpy(out.data() + macAt, tagText.constData(), size_t(tagText.size()));
    out.append(kEnvelopeTail.data(), kEnvelopeTail.size());
    return out;
}

// The envelope is read before the key is parsed: when both are malformed, the error is about the
// envelope.
QByteArray VaultCipher::decrypt(const QByteArray &envelope, const QString &recoveryKey, const QString &companyId)
{
    QByteArray data;
    QByteArray nonce;
    QByteArray tag;
    if (!readCanonicalEnvelope(envelope, data, nonce, tag))
        readAnyEnvelope(envelope, data, nonce, tag);
    KeyBytes key{parseKey(recoveryKey)};
    // A nonce or tag of another size cannot have come from encrypt.
    if (nonce.size() != kNonceBytes || tag.size() != kTagBytes)
        throw VaultAuthenticationError();
    // Built from the caller's company id, as the envelope doesn't name its shop; an envelope of
    // another shop fails at the tag.
    const QByteArray aad = associatedData(companyId);

    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u(key.bytes), u(nonce)) != 1)
        cipherFailure();
    int length = 0;
    if (EVP_DecryptUpdate(ctx.get(), nullptr, &length, u(aad), int(aad.size())) != 1)
        cipherFailure();
    // In place: a large file is not held twice.
    if (!data.isEmpty() && EVP_DecryptUpdate(ctx.get(), u(data), &length, u(data), int(data.size())) != 1)
        cipherFailure();
    // The expected tag must be set before Final, which does the comparison. Until then the
    // decrypted bytes in data are unverified and must not be used.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1)
        cipherFailure();
    int tail = 0;
    unsigned char last[16];
    // A wrong key, another company id and a changed nonce, tag or data byte all end here and can't
    // be told apart. With empty data this is still a full check of key and company id.
    if (EVP_DecryptFinal_ex(ctx.get(), last, &tail) != 1) {
        // Nothing of an unauthenticated text leaves this function.
        OPENSSL_cleanse(data.data(), size_t(data.size()));
        throw VaultAuthenticationError();
    }
    return data;
}

// Decrypts the whole envelope and drops the result, so its cost grows with the envelope's size.
void VaultCipher::verifyKey(const QByteArray &envelope, const QString &recoveryKey, const QString &companyId)
{
    try {
        (void)decrypt(envelope, recoveryKey, companyId);
    } catch (const DriveFormatError &) {
        // A malformed envelope or key keeps its own message; only the remaining failures get the
        // one about another shop.
        throw;
    } catch (...) {
        throw StateError(QStringLiteral("A chave de recuperação não corresponde a esta loja. Confirme a chave "
                                        "guardada no computador principal."));
    }
}

// ---- VaultSealWriter ----

struct VaultSealWriter::State {
    // Borrowed: the device must stay open and outlive the last call to the writer.
    QIODevice *out = nullptr;
    // Carries the running cipher and tag state from one write to the next, so pieces must arrive
    // in file order.
    CipherContext ctx;
    // The device's own position, not an offset in the envelope, so the envelope may start behind
    // bytes already in the device.
    qint64 macAt = 0;
    // Encrypted bytes not yet encoded: base64 goes 3 bytes at a time.
    QByteArray carry;
    QByteArray piece;
    bool finished = false;
};

// The key is parsed before anything is written, so a bad key leaves the device untouched. The
// cipher context keeps what it needs of the key after this copy goes.
VaultSealWriter::VaultSealWriter(QIODevice &out, const QString &recoveryKey, const QString &companyId)
    : s_(std::make_unique<State>())
{
    s_->out = &out;
    KeyBytes key{VaultCipher::parseKey(recoveryKey)};
    QByteArray nonce(kNonceBytes, Qt::Uninitialized);
    if (RAND_bytes(u(nonce), kNonceBytes) != 1)
        throw std::runtime_error("secure random source failed");
    start(key.bytes, nonce, VaultCipher::associatedData(companyId));
}

VaultSealWriter::VaultSealWriter(QIODevice &out, const QByteArray &key, const QByteArray &nonce, const QByteArray &aad)
    : s_(std::make_unique<State>())
{
    s_->out = &out;
    start(key, nonce, aad);
}

// Writes everything up to the start of the data, so constructing a writer already changes the
// device and can throw StateError.
void VaultSealWriter::start(const QByteArray &key, const QByteArray &nonce, const QByteArray &aad)
{
    if (key.size() != kKeyBytes || nonce.size() != kNonceBytes)
        throw std::invalid_argument("wrong key or nonce size");
    QIODevice &out = *s_->out;
    s_->ctx.reset(EVP_CIPHER_CTX_new());
    EVP_CIPHER_CTX *ctx = s_->ctx.get();
    if (!ctx || EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, u(key), u(nonce)) != 1)
        cipherFailure();
    int length = 0;
    if (EVP_EncryptUpdate(ctx, nullptr, &length, u(aad), int(aad.size())) != 1)
        cipherFailure();
    put(kEnvelopeHead.data(), qsizetype(kEnvelopeHead.size()));
    put(nonce.toBase64());
    put(kEnvelopeMac.data(), qsizetype(kEnvelopeMac.size()));
    s_->macAt = out.pos();
    put(QByteArray(24, 'A')); // the tag's place, known only at the end
    put(kEnvelopeData.data(), qsizetype(kEnvelopeData.size()));
}

// Defined here because State is complete only in this file. It doesn't call finish(): a writer
// dropped early leaves the filler tag and no closing brace.
VaultSealWriter::~VaultSealWriter() = default;

void VaultSealWriter::put(const char *data, qsizetype size)
{
    // A short write counts as a failure too, since a gap would shift everything behind it.
    if (s_->out->write(data, size) != size)
        throw StateError(QStringLiteral("Não foi possível escrever o ficheiro cifrado: %1").arg(s_->out->errorString()));
}

// May be called with any sizes: the splits don't show in the output. After 5 bytes, 3 are encoded
// and 2 wait in carry; 4 more make 6, and all are encoded.
void VaultSealWriter::write(const char *data, qsizetype size)
{
    constexpr qsizetype kPiece = 3 * 16 * 1024;
    // Pieces keep each length within OpenSSL's int and carry at no more than 49154 bytes, 2 left
    // over plus one piece.
    for (qsizetype at = 0; at < size; at += kPiece) {
        const qsizetype n = std::min(kPiece, size - at);
        const qsizetype kept = s_->carry.size();
        // The new ciphertext goes straight behind the kept bytes, which are already encrypted and
        // must not pass through the cipher again.
        s_->carry.resize(kept + n);
        int produced = 0;
        if (EVP_EncryptUpdate(s_->ctx.get(), reinterpret_cast<unsigned char *>(s_->carry.data()) + kept, &produced,
                              reinterpret_cast<const unsigned char *>(data) + at, int(n)) != 1 ||
            produced != int(n))
            cipherFailure();
        // Whole groups of 3 now; the rest waits for the next piece.
        const qsizetype whole = s_->carry.size() / 3 * 3;
        put(QByteArray::fromRawData(s_->carry.constData(), whole).toBase64());
        s_->carry.remove(0, whole);
    }
}

void VaultSealWriter::finish()
{
    if (s_->finished)
        return;
    // Set before any step that can throw, so a later call returns without doing anything, even
    // after a failure. The first exception is the only sign that the file is incomplete.
    s_->finished = true;
    // The 0 to 2 bytes left over; only here can the data gain its "=" padding.
    put(s_->carry.toBase64());
    s_->carry.clear();
    int tail = 0;
    unsigned char last[16];
    QByteArray tag(kTagBytes, Qt::Uninitialized);
    if (EVP_EncryptFinal_ex(s_->ctx.get(), last, &tail) != 1 || tail != 0 ||
        EVP_CIPHER_CTX_ctrl(s_->ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) != 1)
        cipherFailure();
    put(kEnvelopeTail.data(), qsizetype(kEnvelopeTail.size()));
    // The end is remembered so that the device is left behind the envelope and not just behind the
    // tag.
    const qint64 end = s_->out->pos();
    if (!s_->out->seek(s_->macAt))
        throw StateError(QStringLiteral("Não foi possível escrever o ficheiro cifrado: %1").arg(s_->out->errorString()));
    // Overwrites the 24 filler characters with the 24 of the real tag.
    put(tag.toBase64());
    if (!s_->out->seek(end))
        throw StateError(QStringLiteral("Não foi possível escrever o ficheiro cifrado: %1").arg(s_->out->errorString()));
}

} // namespace korvane
