/*
 * Slows down PIN guessing per user through a small JSON record in app_settings that holds a
 * failure count and the time of the last failure. check drives the rest: it asks secondsLeft
 * first, verifies the PIN only when no wait is left, then either adds a failure or removes the
 * record. The remaining wait is never stored; it is worked out from the record and the clock on
 * each call.
 */
#include "core/security/services/pin_attempts.h"

#include "core/security/pin_hasher.h"
#include "core/security/services/user_rows.h"
#include "core/utils/json.h"

#include <algorithm>

namespace korvane {

PinAttemptGuard::PinAttemptGuard(AppDatabase &db, const Clock &clock) : db_(db), clock_(clock) {}

QString PinAttemptGuard::settingKey(const QString &userId)
{
    return QStringLiteral("security.pin_attempts.") + userId;
}

qint64 PinAttemptGuard::waitAfter(int failures)
{
    if (failures < kFreeFailures)
        return 0;
    // 3 failures give 30 seconds, 4 give 60, 7 give 480; 8 would give 960 and is cut to 900. The
    // limit of 16 keeps the shift within the 64-bit type, since the count itself can reach 1000.
    const int doublings = std::min(failures - kFreeFailures, 16);
    return std::min(kFirstWaitSeconds << doublings, kLongestWaitSeconds);
}

ValidationFailure PinAttemptGuard::waitFailure(qint64 seconds)
{
    const QString code = QString::fromLatin1(kWaitCode);
    if (seconds >= 120) {
        // Rounded up, so the user is never told to come back too early: 120 seconds read as 2
        // minutes, 121 as 3.
        const qint64 minutes = (seconds + 59) / 60;
        return ValidationFailure(code, QStringLiteral("Demasiadas tentativas. Tente novamente dentro de %1 minutos."),
                                 {QString::number(minutes)});
    }
    if (seconds <= 1)
        return ValidationFailure(code, QStringLiteral("Demasiadas tentativas. Tente novamente dentro de 1 segundo."));
    return ValidationFailure(code, QStringLiteral("Demasiadas tentativas. Tente novamente dentro de %1 segundos."),
                             {QString::number(seconds)});
}

PinAttemptGuard::Record PinAttemptGuard::read(const QString &userId) const
{
    Record record;
    const auto row = db_.selectFirst(QStringLiteral("SELECT value_json FROM app_settings WHERE key = ?"),
                                     {settingKey(userId)});
    if (!row)
        return record;
    QString error;
    const JsonValue value = parseJson(row->at(0).toText(), &error);
    if (!error.isEmpty() || !value.isObject())
        return record;
    // Clamped while still 64 bits wide, so a huge or negative stored number cannot wrap when
    // narrowed to int.
    record.failures = int(std::clamp<qint64>(value.value(u"failures").toInteger(), 0, 1000));
    record.lastFailureAt = value.value(u"lastFailureAt").toInteger();
    return record;
}

qint64 PinAttemptGuard::secondsLeft(const QString &userId) const
{
    const Record record = read(userId);
    const qint64 wait = waitAfter(record.failures);
    if (wait == 0)
        return 0;
    // With 4 failures, the last at 1000, the wait is 60: at 1020 there are 40 seconds left, at
    // 1060 none. A clock back at 900 would give 160, which the clamp cuts to 60.
    const qint64 now = clock_.nowUtc().sqlSeconds();
    // A clock set back must not turn the wait into days.
    return std::clamp<qint64>(record.lastFailureAt + wait - now, 0, wait);
}

void PinAttemptGuard::recordFailure(const QString &userId)
{
    // Reading and writing share one transaction, so the count that is raised is the one still
    // stored.
    db_.transaction([&] {
        const Record record = read(userId);
        const Timestamp now = clock_.nowUtc();
        const JsonValue value(JsonObject{{QStringLiteral("failures"), qint64(std::min(record.failures + 1, 1000))},
                                         {QStringLiteral("lastFailureAt"), now.sqlSeconds()}});
        db_.insert(db_.appSettings(), AppSettingsCompanion::insert(settingKey(userId), value.toJsonText(), now),
                   InsertMode::InsertOrReplace);
    });
}

void PinAttemptGuard::clear(const QString &userId)
{
    db_.execute(QStringLiteral("DELETE FROM app_settings WHERE key = ?"), {settingKey(userId)});
}

Result<void> PinAttemptGuard::check(const User &user, const QString &typed)
{
    if (const qint64 left = secondsLeft(user.id); left > 0)
        return waitFailure(left);
    const auto digest = storedPinDigest(user);
    if (!digest || !PinHasher().verify(typed, *digest)) {
        recordFailure(user.id);
        return ValidationFailure(QString::fromLatin1(kWrongPinCode), QString::fromUtf8(kWrongPin));
    }
    // Looked up first, so a right PIN with no earlier failures costs no write.
    if (read(user.id).failures > 0)
        clear(user.id);
    return Result<void>::success();
}

} // namespace korvane
