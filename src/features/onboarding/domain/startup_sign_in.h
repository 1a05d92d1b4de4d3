#pragma once

#include "core/database/app_database.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"
#include "features/onboarding/domain/setup_company.h"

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
};

// The start decision. ensureDefaultSeller runs first; should it fail, the
// failure is logged and sign-in goes on, so existing users can still sign in.
// Auto-open happens only while the session is not locked.
StartupDecision decideStartup(AppDatabase &db, const DefaultSellerAccount &seller, bool sessionLocked,
                              UuidGenerator &uuids = UuidGenerator::instance(), const Clock &clock = Clock::system());

// The outcome of opening a session on the card.
struct OpenedSession {
    QString userId;
    QSet<QString> permissions;
    // "/pos" for a seller-only set, "/dashboard" for any other.
    QString landingRoute;
};

// Stores the session for user and reads its permissions. The page then
// calls SessionState::signIn(userId) and goes to landingRoute.
OpenedSession openSession(AppDatabase &db, const User &user, const Clock &clock = Clock::system());

QString landingRouteFor(const QSet<QString> &permissions);

// Texts and reasons of the sign-in card.
namespace signin {
inline constexpr const char *kWrongPin = "PIN incorreto.";
inline constexpr const char *kBiometricReason = "Desbloquear o Korvane";
inline constexpr const char *kBiometricFailed =
    "Não foi possível confirmar a biometria. Use o PIN ou verifique as definições do dispositivo.";
inline constexpr const char *kNoActiveUser = "Não há utilizadores ativos.";
} // namespace signin

} // namespace korvane
