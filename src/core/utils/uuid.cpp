#include "core/utils/uuid.h"

#include <QMutexLocker>
#include <QRandomGenerator>

#include <array>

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

} // namespace

QString UuidGenerator::v4()
{
    return text(QUuid::createUuid());
}

QString UuidGenerator::v7()
{
    QRandomGenerator *random = QRandomGenerator::system();
    std::array<quint8, 16> bytes{};
    qint64 millis = 0;
    quint32 counter = 0;
    {
        const QMutexLocker lock(&mutex_);
        millis = std::max<qint64>(clock_.nowUtc().millis(), 0);
        if (millis > lastMillis_) {
            counter_ = random->generate() & kCounterSeedMask;
        } else {
            // Same millisecond, or the clock went back: keep counting from the
            // last id; when the counter is used up, borrow the next millisecond.
            millis = lastMillis_;
            if (++counter_ > kCounterMax) {
                ++millis;
                counter_ = random->generate() & kCounterSeedMask;
            }
        }
        lastMillis_ = millis;
        counter = counter_;
    }

    for (int i = 0; i < 6; ++i)
        bytes[i] = quint8(quint64(millis) >> (40 - 8 * i));
    bytes[6] = quint8(0x70 | (counter >> 8));
    bytes[7] = quint8(counter);
    const quint64 tail = random->generate64();
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = quint8(tail >> (56 - 8 * i));
    bytes[8] = quint8(0x80 | (bytes[8] & 0x3F));

    return text(QUuid::fromRfc4122(QByteArrayView(bytes.data(), qsizetype(bytes.size()))));
}

QString UuidGenerator::v5(const QUuid &nameSpace, QStringView name)
{
    return text(QUuid::createUuidV5(nameSpace, name.toString()));
}

UuidGenerator &UuidGenerator::instance()
{
    static UuidGenerator generator;
    return generator;
}

} // namespace korvane
