#pragma once

#include <QtGlobal>

#include <string_view>

namespace korvane::replica {

// Row keys fall into this many buckets (the two bytes of ReplicaKeeping::bucketOf).
inline constexpr int kBucketCount = 65536;

// 128 bits of digest sums; addition wraps, so the order rows come in does
// not matter.
struct DigestSum {
    quint64 a = 0;
    quint64 b = 0;
    void add(const DigestSum &d)
    {
        a += d.a;
        b += d.b;
    }
    bool isZero() const { return a == 0 && b == 0; }
    friend bool operator==(const DigestSum &, const DigestSum &) = default;
};

// 128 bits of a fast hash of the bytes. Only this computer compares these,
// so the function is free to change with a rebuild of the sums (see TableIndex).
DigestSum digestOf(std::string_view bytes);

} // namespace korvane::replica
