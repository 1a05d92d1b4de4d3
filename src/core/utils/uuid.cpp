#include "core/utils/uuid.h"

#include <QMutexLocker>
#include <QRandomGenerator>

#include <openssl/rand.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstring>

namespace korvane {

namespace {

constexpr quint32 kCounterMax = 0xFFF;
// A fresh millisecond starts the counter in its lower half, leaving room for
// at least 2048 more ids before it runs out.
constexpr quint32 kCounterSeedMask = 0x7FF;

QString text(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces);
}

// A fork's child must not hand out the bytes its parent still holds.
std::atomic<unsigned> forks{0};
[[maybe_unused]] const int forkWatch = pthread_atfork(nullptr, nullptr, [] { forks.fetch_add(1, std::memory_order_relaxed); });

// Random bytes from OpenSSL's generator, fetched a few kilobytes at a time
// per thread: one call per id costs about a microsecond, as does the
// processor's generator behind QUuid and QRandomGenerator::system(), and a
// shop's first synchronisation makes an id for every row it has.
void randomBytes(quint8 *out, size_t count)
{
    thread_local std::array<quint8, 4096> pool;
    thread_local size_t used = pool.size();
    thread_local unsigned forkSeen = 0;
    const unsigned fork = forks.load(std::memory_order_relaxed);
    if (fork != forkSeen) {
        forkSeen = fork;
        used = pool.size();
    }
    while (count > 0) {
        if (used == pool.size()) {
            if (RAND_bytes(pool.data(), int(pool.size())) != 1)
                QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(pool.data()),
                                                      qsizetype(pool.size() / sizeof(quint32)));
            used = 0;
        }
        const size_t n = std::min(count, pool.size() - used);
        std::memcpy(out, pool.data() + used, n);
        used += n;
        out += n;
        count -= n;
    }
}

quint32 randomCounter()
{
    std::array<quint8, 2> bytes{};
    randomBytes(bytes.data(), bytes.size());
    return ((quint32(bytes[0]) << 8) | bytes[1]) & kCounterSeedMask;
}

} // namespace

QString UuidGenerator::v4()
{
    std::array<quint8, 16> bytes{};
    randomBytes(bytes.data(), bytes.size());
    bytes[6] = quint8(0x40 | (bytes[6] & 0x0F));
    bytes[8] = quint8(0x80 | (bytes[8] & 0x3F));
    return text(QUuid::fromRfc4122(QByteArrayView(bytes.data(), qsizetype(bytes.size()))));
}

QString UuidGenerator::v7()
{
    std::array<quint8, 16> bytes{};
    qint64 millis = 0;
    quint32 counter = 0;
    {
        const QMutexLocker lock(&mutex_);
        millis = std::max<qint64>(clock_.nowUtc().millis(), 0);
        if (millis > lastMillis_) {
            counter_ = randomCounter();
        } else {
            // Same millisecond, or the clock went back: keep counting from the
            // last id; when the counter is used up, borrow the next millisecond.
            millis = lastMillis_;
            if (++counter_ > kCounterMax) {
                ++millis;
                counter_ = randomCounter();
            }
        }
        lastMillis_ = millis;
        counter = counter_;
    }

    for (int i = 0; i < 6; ++i)
        bytes[i] = quint8(quint64(millis) >> (40 - 8 * i));
    bytes[6] = quint8(0x70 | (counter >> 8));
    bytes[7] = quint8(counter);
    randomBytes(bytes.data() + 8, 8);
    bytes[8] = quint8(0x80 | (bytes[8] & 0x3F));

    return text(QUuid::fromRfc4122(QByteArrayView(bytes.data(), qsizetype(bytes.size()))));
}

QString UuidGenerator::v5(const QUuid &nameSpace, QStringView name)
{
    return text(QUuid::createUuidV5(nameSpace, name.toString()));
}

UuidGenerator &UuidGenerator::instance()
{
    static UuidGenerator generator(Clock::system());
    return generator;
}

} // namespace korvane
