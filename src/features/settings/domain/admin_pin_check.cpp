/*
 * Finds the one administrator whose PIN counts and checks a typed PIN against it, giving a wrong
 * PIN this feature's own code and message.
 */
#include "features/settings/domain/admin_pin_check.h"

#include "core/security/services/pin_attempts.h"

namespace korvane {

std::optional<User> AdminPinCheck::administrator()
{
    // Users without a stored hash and salt are passed over, since there would be nothing to
    // compare with. Ordering by id after created_at settles ties, so the same user is picked each
    // time.
    const auto rows = db_.selectMapped(
        db_.users(),
        QStringLiteral("SELECT u.* FROM users u JOIN roles r ON r.id = u.role_id WHERE u.active = 1 "
                       "AND u.deleted_at IS NULL AND r.system_role = 1 AND lower(r.name) LIKE '%admin%' "
                       "AND u.pin_hash IS NOT NULL AND u.pin_salt IS NOT NULL ORDER BY u.created_at, u.id LIMIT 1"));
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

Result<void> AdminPinCheck::verify(const QString &typed, const QString &noAdministrator)
{
    const std::optional<User> admin = administrator();
    if (!admin)
        return ValidationFailure(noAdministrator);
    const Result<void> checked = PinAttemptGuard(db_, clock_).check(*admin, typed);
    // Only the wrong-PIN failure is reworded. Success and other failures, such as the wait after
    // wrong tries, pass through unchanged.
    if (checked.isFailure() && checked.failure().code() == QLatin1String(PinAttemptGuard::kWrongPinCode))
        return ValidationFailure(QString::fromLatin1(kWrongCode), kWrongMessage);
    return checked;
}

} // namespace korvane
