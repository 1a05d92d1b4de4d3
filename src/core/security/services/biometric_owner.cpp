/*
 * Ties the computer's fingerprint check to one shop user, the last to sign in with a PIN. The
 * sign-in stores the user's id in the app settings, and biometricRefusal compares against it
 * before a fingerprint may act. Recovering a PIN has the further condition that the user holds no
 * permission that requires one.
 */
#include "core/security/services/biometric_owner.h"

#include "core/database/app_settings_store.h"
#include "core/security/services/authorization_service.h"

namespace korvane {

namespace {

QString ownerKey()
{
    return QString::fromLatin1(biometric_owner::kSetting);
}

} // namespace

void rememberPinSignIn(AppDatabase &db, const QString &userId, Timestamp now)
{
    // Already this user's: nothing to write (a large shop's writes wait for
    // its file's check after the start).
    if (readAppSettingField(db, ownerKey(), QStringLiteral("userId")) == userId)
        return;
    writeAppSettingField(db, ownerKey(), QStringLiteral("userId"), userId, now);
}

std::optional<AppFailure> biometricRefusal(AppDatabase &db, const QString &userId, BiometricUse use)
{
    const bool recovery = use == BiometricUse::PinRecovery;
    const QString owner = readAppSettingField(db, ownerKey(), QStringLiteral("userId")).value_or(QString());
    // With no PIN sign-in recorded the owner is empty, and everyone is refused; testing that first
    // keeps an empty userId from matching it.
    if (owner.isEmpty() || owner != userId)
        return ValidationFailure(
            QString::fromUtf8(recovery ? biometric_owner::kRecoveryNotOwner : biometric_owner::kNotOwner));
    // Permissions are read afresh at each recovery, so a role change counts at once. Plain sign-in
    // skips the query.
    if (recovery && permissionsRequirePin(AuthorizationService(db).permissionsFor(userId)))
        return ValidationFailure(QString::fromUtf8(biometric_owner::kRecoveryManager));
    return std::nullopt;
}

} // namespace korvane
