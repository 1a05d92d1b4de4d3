/*
 * Inserts users and reads their PIN digest, telling apart a user without a PIN, one with a whole
 * digest and one with only half of it.
 */
#include "core/security/services/user_rows.h"

namespace korvane {

void insertUserRow(AppDatabase &db, const UsersCompanion &values)
{
    // The check runs on a copy without the PIN halves because its text goes into the exception;
    // the insert below uses the full values.
    UsersCompanion shown = values;
    shown.pinHash = Value<std::optional<QString>>::absent();
    shown.pinSalt = Value<std::optional<QString>>::absent();
    const ValidationReport report = db.users().validateIntegrity(shown, true);
    if (!report.empty())
        throw InvalidDataError(invalidDataMessage(shown.toString(), report));
    db.insert(db.users(), values);
}

bool userHasPin(const User &user)
{
    return user.pinHash.has_value() || user.pinSalt.has_value();
}

std::optional<PinDigest> storedPinDigest(const User &user)
{
    if (!user.pinHash || !user.pinSalt)
        return std::nullopt;
    return PinDigest(*user.pinHash, *user.pinSalt);
}

bool pinUnlocks(const User &user, const QString &typed)
{
    if (!userHasPin(user))
        return true;
    const auto digest = storedPinDigest(user);
    // At least one half is stored at this point, so no digest means the other is missing, and the
    // account stays closed.
    if (!digest)
        return false;
    return PinHasher().verify(typed, *digest);
}

std::optional<QString> pinConfirmationError(const QString &pin, const QString &confirmation)
{
    if (pin == confirmation)
        return std::nullopt;
    return QStringLiteral("Os PINs informados não são iguais.");
}

} // namespace korvane
