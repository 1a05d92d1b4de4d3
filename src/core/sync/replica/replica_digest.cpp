/*
 * Hashes a byte string into 128 bits by running one loop twice, each time with its own seed and
 * multiplier.
 */
#include "core/sync/replica/replica_digest.h"

#include <cstring>

namespace korvane::replica {

DigestSum digestOf(std::string_view bytes)
{
    // Two 64-bit lanes with their own seeds.
    auto lane = [&](quint64 h, quint64 multiplier) {
        const char *p = bytes.data();
        size_t n = bytes.size();
        // The length is mixed in because the tail is padded with zeros; otherwise "a" and "a"
        // followed by a zero byte would hash alike.
        h ^= n * 0x9e3779b97f4a7c15ull;
        while (n >= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            h ^= w;
            h *= multiplier;
            h ^= h >> 29;
            p += 8;
            n -= 8;
        }
        // Of 11 bytes, the loop takes 8 and this step the last 3.
        quint64 w = 0;
        std::memcpy(&w, p, n);
        h ^= w;
        h *= multiplier;
        // splitmix64's finaliser
        h ^= h >> 30;
        h *= 0xbf58476d1ce4e5b9ull;
        h ^= h >> 27;
        h *= 0x94d049bb133111ebull;
        h ^= h >> 31;
        return h;
    };
    return DigestSum{lane(0x243f6a8885a308d3ull, 0xff51afd7ed558ccdull),
                     lane(0x13198a2e03707344ull, 0xc4ceb9fe1a85ec53ull)};
}

} // namespace korvane::replica
