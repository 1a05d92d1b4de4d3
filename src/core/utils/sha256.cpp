#include "core/utils/sha256.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace korvane {

namespace {
// Fetched once: looking the algorithm up again on every digest cost more
// than hashing an outbox payload.
const EVP_MD *sha256Algorithm()
{
    static const EVP_MD *const md = [] {
        const EVP_MD *fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched ? fetched : EVP_sha256();
    }();
    return md;
}
} // namespace

QString sha256Hex(const QByteArray &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &length, sha256Algorithm(), nullptr) != 1)
        throw std::runtime_error("SHA-256 digest failed");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

QString sha256Hex(const QString &text)
{
    return sha256Hex(text.toUtf8());
}

QString sha256HexOfFile(const QString &path, const ByteProgress &progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 digest failed");
    const qint64 total = file.size();
    qint64 done = 0;
    if (progress)
        progress(0, total);
    // One buffer for the whole file: a fresh one per piece is mapped and
    // faulted in anew each time, which made a large file's sum seven times slower.
    QByteArray buffer(qint64(4) << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        if (read <= 0) {
            if (read < 0 || file.error() != QFileDevice::NoError)
                throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
            break;
        }
        if (EVP_DigestUpdate(context.get(), buffer.constData(), size_t(read)) != 1)
            throw std::runtime_error("SHA-256 digest failed");
        done += read;
        if (progress)
            progress(done, total);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        throw std::runtime_error("SHA-256 digest failed");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

} // namespace korvane
