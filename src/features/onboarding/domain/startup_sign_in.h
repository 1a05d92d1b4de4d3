#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/security/services/pin_attempts.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"
#include "features/onboarding/domain/setup_company.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace korvane {

// What the start page does when it opens. Every function here runs on the
// database worker (AppDatabase::run); the page then applies the outcome to
// the session state and the router.
struct StartupDecision {
    enum class Kind {
        Onboarding,   // no company yet: go to "/onboarding"
        AutoOpen,     // the only active user has no PIN: open without the card
        SignInCard,   // show the card with users, selected preselected
        NoActiveUser, // every user is inactive: nobody can sign in here
    };

    Kind kind = Kind::Onboarding;
    // The active users ordered by name (card); the one user (auto-open).
    std::vector<User> users;
    // The preselected user (card) or the user to open (auto-open).
    std::optional<User> selected;
    // Users without a PIN whose role requires one: they set it before entering.
    QSet<QString> mustSetPin;
    // Users who must wait after wrong PINs: the moment (Unix seconds) they
    // may try again.
    QHash<QString, qint64> waitUntil;
};

// The start decision. ensureDefaultSeller runs first; should it fail, the
// failure is logged and sign-in goes on, so existing users can still sign in.
// Auto-open happens only while the session is not locked, and never for a
// user who must set a PIN; it stores that user as the session.
StartupDecision decideStartup(AppDatabase &db, const DefaultSellerAccount &seller, bool sessionLocked,
                              UuidGenerator &uuids, const Clock &clock);

// The outcome of opening a session on the card.
struct OpenedSession {
    QString userId;
    QSet<QString> permissions;
    // "/pos" for a seller-only set, "/dashboard" for any other.
    QString landingRoute;
};

// Stores the session for user and reads its permissions. The page then
// calls SessionState::signIn(userId) and goes to landingRoute.
OpenedSession openSession(AppDatabase &db, const User &user, const Clock &clock);

// What one try on the sign-in card came to.
struct SignInAttempt {
    std::optional<OpenedSession> opened;
    // Wrong PIN, a wait still running, or a user gone; nothing was opened.
    std::optional<AppFailure> refused;
    // The user holds a right that requires a PIN and has none: it sets one first.
    bool needsNewPin = false;
    // Seconds the user must now wait before the next try.
    qint64 waitSeconds = 0;
};

// "Entrar" on the card: the user as stored now (an inactive or removed user
// is refused), the PIN checked through PinAttemptGuard, then the session. A
// right PIN makes the user the one this computer's fingerprint stands for.
SignInAttempt signInWithPin(AppDatabase &db, const User &user, const QString &typed, const Clock &clock);

// After a confirmed fingerprint: the session, only for the user who last
// signed in here with a PIN (see biometricRefusal); anyone else is refused.
SignInAttempt signInWithBiometric(AppDatabase &db, const User &user, const Clock &clock);

// The PIN a user without one sets before entering, typed twice; then the
// session. Refused when the user has meanwhile got a PIN.
SignInAttempt setFirstPinAndSignIn(AppDatabase &db, const User &user, const QString &pin,
                                   const QString &confirmation, const Clock &clock);

QString landingRouteFor(const QSet<QString> &permissions);

// Texts and reasons of the sign-in card.
namespace signin {
inline constexpr const char *kWrongPin = PinAttemptGuard::kWrongPin;
inline constexpr const char *kUserGone = "Este utilizador já não está ativo.";
inline constexpr const char *kAlreadyHasPin = "Este utilizador já tem um PIN. Entre com ele.";
inline constexpr const char *kBiometricReason = "Desbloquear o Korvane";
inline constexpr const char *kBiometricFailed =
    "Não foi possível confirmar a biometria. Use o PIN ou verifique as definições do dispositivo.";
inline constexpr const char *kNoActiveUser = "Não há utilizadores ativos.";
} // namespace signin

} // namespace korvane
