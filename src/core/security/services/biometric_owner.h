#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/utils/timestamp.h"

#include <QString>

#include <optional>

namespace korvane {

// A fingerprint tells who is at this computer, not which shop user they are.
// So it acts only for the user who last signed in here with a PIN, and never
// recovers the PIN of a user who manages users, settings or backups.
namespace biometric_owner {
// The user who last signed in with a PIN on this computer (app_settings stays
// on the computer; a restored backup drops it).
inline constexpr const char *kSetting = "session.pin_user";
inline constexpr const char *kNotOwner =
    "A biometria deste computador só serve para quem entrou nele por último com o PIN. Use o seu PIN.";
inline constexpr const char *kRecoveryNotOwner =
    "A biometria deste computador só serve para quem entrou nele por último com o PIN. "
    "Peça a um administrador que redefina o seu PIN na página de utilizadores.";
inline constexpr const char *kRecoveryManager =
    "O PIN de um administrador não se recupera com a biometria. "
    "Peça a outro administrador que o redefina na página de utilizadores.";
} // namespace biometric_owner

enum class BiometricUse { SignIn, PinRecovery };

// Records userId as the one who signed in with a PIN on this computer.
void rememberPinSignIn(AppDatabase &db, const QString &userId, Timestamp now);

// Why a confirmed fingerprint may not act for userId here; none when it may.
std::optional<AppFailure> biometricRefusal(AppDatabase &db, const QString &userId, BiometricUse use);

} // namespace korvane
