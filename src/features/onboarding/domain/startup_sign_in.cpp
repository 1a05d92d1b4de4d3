#include "features/onboarding/domain/startup_sign_in.h"

#include "core/security/services/authorization_service.h"
#include "core/security/services/session_state.h"
#include "core/security/services/user_rows.h"
#include "core/utils/log_categories.h"

namespace korvane {

StartupDecision decideStartup(AppDatabase &db, const DefaultSellerAccount &seller, bool sessionLocked,
                              UuidGenerator &uuids, const Clock &clock)
{
    StartupDecision decision;
    if (!readCompany(db)) {
        decision.kind = StartupDecision::Kind::Onboarding;
        return decision;
    }

    try {
        ensureDefaultSeller(db, seller, uuids, clock);
    } catch (const std::exception &e) {
        // The seller account is a convenience; the shop's other users must still get in.
        qCWarning(lcStartup) << "default seller account not ensured:" << e.what();
    }

    decision.users = db.selectRows(db.users(), QStringLiteral("WHERE active = 1 ORDER BY name"));
    if (decision.users.empty()) {
        decision.kind = StartupDecision::Kind::NoActiveUser;
        return decision;
    }

    std::optional<QString> currentId;
    try {
        currentId = currentSessionUser(db).id;
    } catch (const NoActiveUserError &) {
    }
    decision.selected = decision.users.front();
    for (const User &user : decision.users) {
        if (currentId && user.id == *currentId) {
            decision.selected = user;
            break;
        }
    }

    if (!sessionLocked && decision.users.size() == 1 && !userHasPin(decision.users.front())) {
        decision.kind = StartupDecision::Kind::AutoOpen;
        decision.selected = decision.users.front();
        return decision;
    }
    decision.kind = StartupDecision::Kind::SignInCard;
    return decision;
}

QString landingRouteFor(const QSet<QString> &permissions)
{
    return isSellerOnly(permissions) ? QStringLiteral("/pos") : QStringLiteral("/dashboard");
}

OpenedSession openSession(AppDatabase &db, const User &user, const Clock &clock)
{
    setCurrentSessionUser(db, user, clock);
    OpenedSession opened;
    opened.userId = user.id;
    opened.permissions = AuthorizationService(db).permissionsFor(user.id);
    opened.landingRoute = landingRouteFor(opened.permissions);
    return opened;
}

} // namespace korvane
