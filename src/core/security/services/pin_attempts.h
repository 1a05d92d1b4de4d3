#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"

#include <QString>

namespace korvane {

// Wrong PINs, counted per user in app_settings ("security.pin_attempts.<user
// id>") so that a restart does not reset them. After kFreeFailures wrong PINs
// every further try of that user waits: kFirstWaitSeconds, doubled with each
// more failure up to kLongestWaitSeconds. A right PIN clears the count.
//
// check() is the one place that compares a typed PIN with a user's: the start
// page and every action that asks for a PIN call it. Synchronous and slow
// (the PIN derivation): call it on the database worker.
class PinAttemptGuard {
public:
    static constexpr int kFreeFailures = 3;
    static constexpr qint64 kFirstWaitSeconds = 30;
    static constexpr qint64 kLongestWaitSeconds = 900;
    static constexpr const char *kWrongPin = "PIN incorreto.";
    static constexpr const char *kWrongPinCode = "security.wrong_pin";
    static constexpr const char *kWaitCode = "security.pin_wait";

    PinAttemptGuard(AppDatabase &db, const Clock &clock);

    static QString settingKey(const QString &userId);
    // The wait after this many failures in a row; 0 while they are few.
    static qint64 waitAfter(int failures);
    // "Demasiadas tentativas. Tente novamente dentro de 30 segundos." (coded,
    // with the number as its value); minutes from two minutes on.
    static ValidationFailure waitFailure(qint64 seconds);

    // Seconds before the user may try again; 0 when the user may try now.
    qint64 secondsLeft(const QString &userId) const;
    void recordFailure(const QString &userId);
    void clear(const QString &userId);

    // Refuses while the user must wait (waitFailure, the PIN is not even
    // looked at); a wrong PIN, or a user without a stored PIN, is counted
    // and refused with "PIN incorreto." (kWrongPinCode); a right PIN clears
    // the count.
    Result<void> check(const User &user, const QString &typed);

private:
    struct Record {
        int failures = 0;
        qint64 lastFailureAt = 0; // Unix seconds
    };
    Record read(const QString &userId) const;

    AppDatabase &db_;
    const Clock &clock_;
};

} // namespace korvane
