/*
 * Decides what the program shows at start and carries out the ways to sign in. The start decision
 * leads to onboarding, to a notice that no user is active, straight into the shop, or to a sign-in
 * card with the data it needs. Each sign-in function reads the user again from the database,
 * applies its own checks, and on success goes through the same session opening, which yields the
 * permissions and the first page. Refusals come back as values in the attempt, not as exceptions.
 */
#include "features/onboarding/domain/startup_sign_in.h"

#include "core/shop/shop_context.h"

#include "core/security/pin_hasher.h"
#include "core/security/services/authorization_service.h"
#include "core/security/services/biometric_owner.h"
#include "core/security/services/session_state.h"
#include "core/security/services/user_rows.h"
#include "core/utils/log_categories.h"

namespace korvane {

// Each early return leaves the remaining fields at their defaults, so callers have to look at the
// kind first. Besides deciding, it may write: the seller account, and the session user when it
// opens by itself.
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

    // Read after the seller was ensured, so an account created a moment ago with a PIN is already
    // listed. Inactive accounts, such as a seller without a PIN, are left out.
    decision.users = db.selectRows(db.users(), QStringLiteral("WHERE active = 1 ORDER BY name"));
    if (decision.users.empty()) {
        decision.kind = StartupDecision::Kind::NoActiveUser;
        return decision;
    }

    // Stays empty when no session user is stored, which is normal and not an error at this point.
    std::optional<QString> currentId;
    try {
        currentId = currentSessionUser(db).id;
    } catch (const NoSessionUserError &) {
    }
    // Preselects the first user by name, then prefers the session's user. If that user has been
    // switched off, no entry matches and the first one stays.
    decision.selected = decision.users.front();
    for (const User &user : decision.users) {
        if (currentId && user.id == *currentId) {
            decision.selected = user;
            break;
        }
    }

    const PinAttemptGuard guard(db, clock);
    // Read once so that all waiting times share one base. With now at 1000 and 30 seconds left,
    // the stored end is 1030, an absolute time the card can count down to.
    const qint64 now = clock.nowUtc().sqlSeconds();
    for (const User &user : decision.users) {
        if (!userHasPin(user) && permissionsRequirePin(AuthorizationService(db).permissionsFor(user.id)))
            decision.mustSetPin.insert(user.id);
        if (const qint64 left = guard.secondsLeft(user.id); left > 0)
            decision.waitUntil.insert(user.id, now + left);
    }

    const User &only = decision.users.front();
    // Skips the card only for a single active user without a PIN whose permissions do not demand
    // one, and only when the session was not locked. A second active user is enough to bring the
    // card back.
    if (!sessionLocked && decision.users.size() == 1 && !userHasPin(only) && !decision.mustSetPin.contains(only.id)) {
        decision.kind = StartupDecision::Kind::AutoOpen;
        decision.selected = only;
        // Whatever this user writes is recorded under the stored session.
        if (currentId != only.id)
            setCurrentSessionUser(db, only, clock);
        return decision;
    }
    decision.kind = StartupDecision::Kind::SignInCard;
    return decision;
}

// Someone limited to selling starts at the till; everybody else starts at the dashboard.
QString landingRouteFor(const QSet<QString> &permissions)
{
    return isSellerOnly(permissions) ? QStringLiteral("/pos") : QStringLiteral("/dashboard");
}

namespace {

// Leaves opened unset, so a refused attempt never carries a session.
SignInAttempt refusedWith(const AppFailure &failure)
{
    SignInAttempt attempt;
    attempt.refused = failure;
    return attempt;
}

// The user as stored now, when still active.
std::optional<User> activeUser(AppDatabase &db, const QString &id)
{
    return db.selectRow(db.users(), QStringLiteral("WHERE id = ? AND active = 1"), {id});
}

// The same rule decideStartup uses to mark users, applied again at sign-in because PIN and
// permissions may have changed while the card was open.
bool mustSetPin(AppDatabase &db, const User &user)
{
    return !userHasPin(user) && permissionsRequirePin(AuthorizationService(db).permissionsFor(user.id));
}

} // namespace

// The passed user comes from the card and may be out of date, so only its id is used and the rest
// is read again. The result is a session, a request for a first PIN, or a refusal with the seconds
// to wait.
SignInAttempt signInWithPin(AppDatabase &db, const User &user, const QString &typed, const Clock &clock)
{
    const auto current = activeUser(db, user.id);
    if (!current)
        return refusedWith(ValidationFailure(QString::fromUtf8(signin::kUserGone)));
    SignInAttempt attempt;
    // Without a stored PIN the typed text is ignored: the account either has to choose a PIN first
    // or opens directly.
    if (!userHasPin(*current)) {
        if (mustSetPin(db, *current))
            attempt.needsNewPin = true;
        else
            attempt.opened = openSession(db, *current, clock);
        return attempt;
    }
    PinAttemptGuard guard(db, clock);
    const Result<void> checked = guard.check(*current, typed);
    if (checked.isFailure()) {
        attempt.refused = checked.failure();
        // Asked after the check, so the wait includes the effect of the attempt that just failed.
        attempt.waitSeconds = guard.secondsLeft(current->id);
        return attempt;
    }
    // Recorded only after a PIN was really checked; the path without a PIN above does not get
    // here.
    rememberPinSignIn(db, current->id, clock.nowUtc());
    attempt.opened = openSession(db, *current, clock);
    return attempt;
}

SignInAttempt signInWithBiometric(AppDatabase &db, const User &user, const Clock &clock)
{
    const auto current = activeUser(db, user.id);
    if (!current)
        return refusedWith(ValidationFailure(QString::fromUtf8(signin::kUserGone)));
    // The rules may refuse biometric use for this user even when the account is active, and their
    // reason is passed on unchanged. This path does not call rememberPinSignIn, so it does not
    // count as a PIN sign-in.
    if (const auto refusal = biometricRefusal(db, current->id, BiometricUse::SignIn))
        return refusedWith(*refusal);
    SignInAttempt attempt;
    attempt.opened = openSession(db, *current, clock);
    return attempt;
}

// Checks what was typed before touching the database: first that both entries agree, then the
// length and digits.
SignInAttempt setFirstPinAndSignIn(AppDatabase &db, const User &user, const QString &pin,
                                   const QString &confirmation, const Clock &clock)
{
    if (const auto mismatch = pinConfirmationError(pin, confirmation))
        return refusedWith(ValidationFailure(*mismatch));
    if (!PinHasher::isValidPin(pin))
        return refusedWith(ValidationFailure(QStringLiteral("O PIN deve conter entre 4 e 12 dígitos.")));
    const PinDigest digest = PinHasher().hash(pin);
    // Reading the user, testing for an existing PIN, storing the new one and opening the session
    // form one unit, so an exception at the end also takes back the PIN. The refusals inside
    // return before anything is written.
    return db.transaction([&] {
        const auto current = activeUser(db, user.id);
        if (!current)
            return refusedWith(ValidationFailure(QString::fromUtf8(signin::kUserGone)));
        // Only a PIN-less account may be given one here: it was open anyway.
        if (userHasPin(*current))
            return refusedWith(ValidationFailure(QString::fromUtf8(signin::kAlreadyHasPin)));
        db.execute(QStringLiteral("UPDATE users SET pin_hash = ?, pin_salt = ?, updated_at = ? WHERE id = ?"),
                   {digest.hash(), digest.salt(), clock.nowUtc(), current->id});
        rememberPinSignIn(db, current->id, clock.nowUtc());
        SignInAttempt attempt;
        // The user value was read before the update and still shows no PIN; opening the session
        // here relies on who the user is, not on those fields.
        attempt.opened = openSession(db, *current, clock);
        return attempt;
    });
}

// The shared last step of all three sign-in functions. It checks nothing itself, so callers must
// have settled the PIN or biometric question before. The landing page is worked out from the
// permissions just loaded, so the two agree.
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
