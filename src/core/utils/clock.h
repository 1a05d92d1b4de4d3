#pragma once

#include "core/utils/timestamp.h"

#include <atomic>

namespace korvane {

// The one source of "now". Services take a Clock so tests can fix the time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Timestamp nowUtc() const = 0;

    // The process-wide system clock.
    static const Clock &system();
};

class SystemClock : public Clock {
public:
    Timestamp nowUtc() const override;
};

// A clock that shows a set time until it is moved. Safe to read from other
// threads while a test moves it.
class FixedClock : public Clock {
public:
    explicit FixedClock(Timestamp now = Timestamp()) : micros_(now.micros()) {}

    Timestamp nowUtc() const override { return Timestamp::fromMicros(micros_.load()); }
    void set(Timestamp now) { micros_.store(now.micros()); }
    void advanceMillis(qint64 millis) { micros_.fetch_add(millis * 1000); }

private:
    std::atomic<qint64> micros_;
};

} // namespace korvane
