#pragma once

#include "core/utils/clock.h"

#include <QMutex>
#include <QString>
#include <QStringView>
#include <QUuid>

namespace korvane {

// Makes row ids: 36 lower-case characters with hyphens. Services take a
// UuidGenerator so tests can hand out fixed ids by overriding v4()/v7().
class UuidGenerator {
public:
    // v7 reads the time from clock, which must outlive the generator.
    explicit UuidGenerator(const Clock &clock) : clock_(clock) {}
    virtual ~UuidGenerator() = default;
    UuidGenerator(const UuidGenerator &) = delete;
    UuidGenerator &operator=(const UuidGenerator &) = delete;

    // Random (version 4).
    virtual QString v4();
    // Time-ordered (version 7): 48-bit Unix milliseconds, a 12-bit counter that
    // keeps ids of one millisecond in order, 62 random bits. Ids from one
    // generator always ascend, even if the clock steps back.
    virtual QString v7();

    // Name-based (version 5, SHA-1): the same namespace and name give the same id.
    static QString v5(const QUuid &nameSpace, QStringView name);

    // The generator of the process, on the system clock.
    static UuidGenerator &instance();

private:
    const Clock &clock_;
    QMutex mutex_;
    qint64 lastMillis_ = -1;
    quint32 counter_ = 0;
};

} // namespace korvane
