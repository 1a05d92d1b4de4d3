/*
 * Supplies the real clock: one shared SystemClock that reads Timestamp::nowUtc().
 */
#include "core/utils/clock.h"

namespace korvane {

const Clock &Clock::system()
{
    static const SystemClock clock;
    return clock;
}

Timestamp SystemClock::nowUtc() const
{
    return Timestamp::nowUtc();
}

} // namespace korvane
