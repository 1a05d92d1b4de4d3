#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace korvane {

// A point in time to the microsecond, with a flag telling whether it is held as
// UTC or as local time. Stored columns keep whole seconds; equality compares
// the instant only, so a value read back (local) equals the UTC value written.
class Timestamp {
public:
    constexpr Timestamp() = default;

    static constexpr Timestamp fromMicros(qint64 micros, bool utc = true) { return Timestamp(micros, utc); }
    static constexpr Timestamp fromMillis(qint64 millis, bool utc = true) { return Timestamp(millis * 1000, utc); }
    static constexpr Timestamp fromSeconds(qint64 seconds, bool utc = true) { return Timestamp(seconds * 1000000, utc); }
    static Timestamp fromDateTime(const QDateTime &dt);
    static Timestamp nowUtc();

    constexpr qint64 micros() const { return micros_; }
    // Milliseconds since the epoch, rounded toward minus infinity.
    constexpr qint64 millis() const { return floorDiv(micros_, 1000); }
    // The stored form: the millisecond count divided by 1000, truncated toward zero.
    constexpr qint64 sqlSeconds() const { return millis() / 1000; }
    constexpr bool isUtc() const { return utc_; }

    constexpr Timestamp toUtc() const { return Timestamp(micros_, true); }
    constexpr Timestamp toLocal() const { return Timestamp(micros_, false); }
    QDateTime toDateTime() const;

    // "YYYY-MM-DD hh:mm:ss.mmm", microseconds only when not zero, "Z" for UTC.
    QString toText() const;

    friend constexpr bool operator==(Timestamp a, Timestamp b) { return a.micros_ == b.micros_; }
    friend constexpr auto operator<=>(Timestamp a, Timestamp b) { return a.micros_ <=> b.micros_; }

private:
    constexpr Timestamp(qint64 micros, bool utc) : micros_(micros), utc_(utc) {}
    static constexpr qint64 floorDiv(qint64 a, qint64 b)
    {
        const qint64 q = a / b;
        return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
    }

    qint64 micros_ = 0;
    bool utc_ = true;
};

inline size_t qHash(Timestamp t, size_t seed = 0) noexcept { return ::qHash(t.micros(), seed); }

} // namespace korvane

template <>
struct std::hash<korvane::Timestamp> {
    size_t operator()(korvane::Timestamp t) const noexcept { return std::hash<qint64>()(t.micros()); }
};
