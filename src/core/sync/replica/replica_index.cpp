/*
 * Turns a TableIndex into JSON and back. Sums and dirty buckets are packed as fixed-size
 * big-endian records and stored as base64 text, so each encoder and its decoder must agree on the
 * layout. The changed flag is not stored: an index that was read back starts as unchanged.
 */
#include "core/sync/replica/replica_index.h"

#include "core/sync/replica/replica_state.h"

#include <QtEndian>

#include <algorithm>
#include <vector>

namespace korvane::replica {

namespace {

QByteArray encodeSums(const QHash<quint16, DigestSum> &sums)
{
    std::vector<quint16> buckets;
    buckets.reserve(size_t(sums.size()));
    // A zero sum is left out, so after a round trip its bucket is simply absent from the map.
    for (auto it = sums.cbegin(); it != sums.cend(); ++it)
        if (!it.value().isZero())
            buckets.push_back(it.key());
    // QHash has no fixed order; sorting makes equal sums give equal text.
    std::sort(buckets.begin(), buckets.end());
    QByteArray out(qsizetype(buckets.size()) * 18, Qt::Uninitialized);
    char *p = out.data();
    for (quint16 b : buckets) {
        const DigestSum &s = sums[b];
        // A record is 18 bytes: the bucket at 0, a at 2 and b at 10. Three buckets make 54 bytes
        // before base64.
        qToBigEndian(b, p);
        qToBigEndian(s.a, p + 2);
        qToBigEndian(s.b, p + 10);
        p += 18;
    }
    return out.toBase64();
}

QHash<quint16, DigestSum> decodeSums(const QString &text)
{
    QHash<quint16, DigestSum> sums;
    const QByteArray raw = QByteArray::fromBase64(text.toLatin1());
    // A length that is no whole number of records gives an empty map instead of a partly read one.
    if (raw.size() % 18 != 0)
        return sums;
    for (const char *p = raw.constData(), *end = p + raw.size(); p < end; p += 18)
        sums.insert(qFromBigEndian<quint16>(p), DigestSum{qFromBigEndian<quint64>(p + 2), qFromBigEndian<quint64>(p + 10)});
    return sums;
}

QByteArray encodeBuckets(const QSet<quint16> &buckets)
{
    std::vector<quint16> sorted(buckets.begin(), buckets.end());
    std::sort(sorted.begin(), sorted.end());
    QByteArray out(qsizetype(sorted.size()) * 2, Qt::Uninitialized);
    for (size_t i = 0; i < sorted.size(); ++i)
        qToBigEndian(sorted[i], out.data() + 2 * i);
    return out.toBase64();
}

QSet<quint16> decodeBuckets(const QString &text)
{
    QSet<quint16> buckets;
    const QByteArray raw = QByteArray::fromBase64(text.toLatin1());
    // The bound i + 1 keeps the two-byte read inside the array: 5 bytes give two buckets and the
    // odd byte is ignored.
    for (qsizetype i = 0; i + 1 < raw.size(); i += 2)
        buckets.insert(qFromBigEndian<quint16>(raw.constData() + i));
    return buckets;
}

} // namespace

JsonValue TableIndex::toJson() const
{
    return JsonValue(JsonObject{
        {QStringLiteral("maxClock"), maxClock},
        {QStringLiteral("complete"), complete},
        {QStringLiteral("sums"), QString::fromLatin1(encodeSums(sums))},
        {QStringLiteral("dirty"), QString::fromLatin1(encodeBuckets(dirty))},
    });
}

TableIndex TableIndex::fromJson(const JsonValue &stored)
{
    TableIndex index;
    if (!stored.isObject())
        return index;
    index.maxClock = member(stored, QStringLiteral("maxClock")).toInteger();
    index.complete = member(stored, QStringLiteral("complete")).toBool();
    index.sums = decodeSums(member(stored, QStringLiteral("sums")).toString());
    index.dirty = decodeBuckets(member(stored, QStringLiteral("dirty")).toString());
    return index;
}

} // namespace korvane::replica
