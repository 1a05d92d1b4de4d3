#include "core/security/services/biometric_owner.h"

#include "core/database/app_settings_store.h"
#include "core/security/services/authorization_service.h"
#include "core/utils/json.h"

namespace korvane {

namespace {

QString ownerKey()
{
    return QString::fromLatin1(biometric_owner::kSetting);
}

// The stored user id; empty when none or unreadable.
QString storedOwner(AppDatabase &db)
{
    const auto setting = readAppSetting(db, ownerKey());
    if (!setting)
        return {};
    QString error;
    const JsonValue value = parseJson(*setting, &error);
    if (!error.isEmpty() || !value.isObject())
        return {};
    const JsonValue id = value.value(u"userId");
    return id.isString() ? id.toString() : QString();
}

} // namespace

void rememberPinSignIn(AppDatabase &db, const QString &userId, Timestamp now)
{
    writeAppSetting(db, ownerKey(), JsonValue(JsonObject{{QStringLiteral("userId"), userId}}).toJsonText(), now);
}

std::optional<AppFailure> biometricRefusal(AppDatabase &db, const QString &userId, BiometricUse use)
{
    const bool recovery = use == BiometricUse::PinRecovery;
    const QString owner = storedOwner(db);
    if (owner.isEmpty() || owner != userId)
        return ValidationFailure(
            QString::fromUtf8(recovery ? biometric_owner::kRecoveryNotOwner : biometric_owner::kNotOwner));
    if (recovery && permissionsRequirePin(AuthorizationService(db).permissionsFor(userId)))
        return ValidationFailure(QString::fromUtf8(biometric_owner::kRecoveryManager));
    return std::nullopt;
}

} // namespace korvane
