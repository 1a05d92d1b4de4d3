/*
 * Drives the sign-in page. start has decideStartup run on the database worker and turns its answer
 * into a state, a route or the card's users. From the card, unlock, setFirstPin and biometric each
 * produce a SignInAttempt, which followAttempt and applyAttempt turn into a session, a request for
 * a PIN, a wait or an alert; recoverPin resets the PIN and then opens the session itself. Database
 * work runs on the worker and its answers are applied back on the page, with busy set meanwhile
 * for attempts. Waits are kept per user id as end moments, and followWait must run after a change
 * to them.
 */
#include "features/onboarding/presentation/startup_page_model.h"

#include "core/controls/shell_services.h"
#include "core/security/services/session_providers.h"
#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/security/services/biometric_owner.h"
#include "core/security/services/pin_attempts.h"
#include "core/security/services/pin_recovery_service.h"
#include "core/security/services/user_rows.h"
#include "features/onboarding/domain/startup_sign_in.h"
#include "l10n/localized_text.h"

#include <QDesktopServices>
#include "core/utils/log_categories.h"

#include <algorithm>

namespace korvane {

namespace {

// A function-local static, created at first use and shared by all page models; it is empty until a
// factory is set.
StartupPageModel::BiometricPlatformFactory &platformFactory()
{
    static StartupPageModel::BiometricPlatformFactory factory;
    return factory;
}

std::vector<ResultRow> userRows(const std::vector<User> &users)
{
    std::vector<ResultRow> rows;
    for (const User &user : users) {
        // The label puts the username beside the name, as in "Ana (ana1)", so users with one name
        // can be told apart. The two-argument arg() fills both places in one pass, so a name that
        // contains "%2" stays as typed.
        rows.push_back(ResultRow::fromPairs({{QStringLiteral("id"), user.id},
                                             {QStringLiteral("name"), user.name},
                                             {QStringLiteral("username"), user.username},
                                             {QStringLiteral("label"), QStringLiteral("%1 (%2)").arg(user.name, user.username)},
                                             {QStringLiteral("hasPin"), userHasPin(user)}}));
    }
    return rows;
}

} // namespace

// Set it before a page is built, because the constructor already asks the platform whether
// biometrics are available. An empty factory brings back the system platform.
void StartupPageModel::setBiometricPlatformFactory(BiometricPlatformFactory factory)
{
    platformFactory() = std::move(factory);
}

// Builds a new platform on each call when the system one is used; the caller owns what it gets and
// hands it to a gate.
std::unique_ptr<BiometricPlatform> StartupPageModel::makeBiometricPlatform()
{
    if (platformFactory())
        return platformFactory()();
    return makeSystemBiometricPlatform();
}

StartupPageModel::StartupPageModel(QObject *parent)
    : PageViewModel(parent),
      settings_(InstallationSettings::load(InstallationSettings::defaultFilePath())),
      usersModel_({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("username"), QStringLiteral("label"),
                   QStringLiteral("hasPin")})
{
    // The list model is refilled only through this signal, so code that changes users_ must emit
    // usersChanged.
    connect(this, &StartupPageModel::usersChanged, this, [this] { usersModel_.setRows(userRows(users_)); });
    // Asked through a temporary gate while the page is built, before there is a user to sign in.
    biometricAvailable_ = SystemBiometricGate(makeBiometricPlatform()).isAvailable();
    // The wait is told in words and counted down while it runs.
    waitTicker_.setInterval(1000);
    connect(&waitTicker_, &QTimer::timeout, this, [this] { followWait(); });
    // The wait belongs to a user, so another selection may start or stop the countdown.
    connect(this, &StartupPageModel::selectionChanged, this, [this] { followWait(); });
    // waitText is translated when it is read, so a new language has to announce it as changed.
    connect(this, &PageViewModel::languageChanged, this, &StartupPageModel::waitChanged);
}

// start needs the services and the database, which is why it runs here and not in the constructor.
void StartupPageModel::servicesReady()
{
    start();
}

bool StartupPageModel::selectedMustSetPin() const
{
    const auto user = selectedUser();
    return user && mustSetPin_.contains(user->id);
}

// Worked out from the stored end moment at each read, so no counter can drift. With an end of 1000
// and a clock at 970 it gives 30; at 1005 the difference is -5 and it gives 0, so an expired entry
// may stay in the map.
qint64 StartupPageModel::waitSeconds() const
{
    const auto user = selectedUser();
    if (!user || !handle())
        return 0;
    const auto until = waitUntil_.constFind(user->id);
    if (until == waitUntil_.cend())
        return 0;
    return std::max<qint64>(0, *until - clock().nowUtc().sqlSeconds());
}

QString StartupPageModel::waitText() const
{
    const qint64 left = waitSeconds();
    if (left <= 0)
        return {};
    // The wording is the guard's own wait failure, so the card and a refusal by the guard say the
    // same.
    return translateFailure(language(), PinAttemptGuard::waitFailure(left));
}

// Runs on each tick as well as after a change, so the timer stops itself once the wait is over,
// and the last waitChanged clears the words.
void StartupPageModel::followWait()
{
    if (waiting()) {
        // start() on a running QTimer begins the interval anew; without this test a call from
        // elsewhere would delay the next tick.
        if (!waitTicker_.isActive())
            waitTicker_.start();
    } else {
        waitTicker_.stop();
    }
    emit waitChanged();
}

// Returns a copy, so a caller can keep the user even if users_ is replaced. No selection (-1) or
// an index past the end gives nullopt.
std::optional<User> StartupPageModel::selectedUser() const
{
    if (selected_ < 0 || selected_ >= static_cast<int>(users_.size()))
        return std::nullopt;
    return users_[static_cast<size_t>(selected_)];
}

QString StartupPageModel::selectedName() const
{
    const auto user = selectedUser();
    return user ? user->name : QString();
}

bool StartupPageModel::selectedHasPin() const
{
    const auto user = selectedUser();
    return user && userHasPin(*user);
}

void StartupPageModel::setBiometricPrompt(const QString &reason)
{
    if (biometricPrompt_ == reason)
        return;
    biometricPrompt_ = reason;
    // The prompt is announced through busyChanged, so whatever shows it has to listen to that
    // signal.
    emit busyChanged();
}

void StartupPageModel::setState(State state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged();
}

void StartupPageModel::start()
{
    // Without services or a database no decision can be made, and the page shows the failed state.
    if (!services() || !db()) {
        setState(Failed);
        return;
    }
    setState(Checking);
    const DefaultSellerAccount seller = DefaultSellerAccount::withDefaults(settings_);
    // The lock is read here, on the page's side, and passed by value; the worker does not touch
    // the session state.
    const bool locked = services()->session()->sessionLockedProvider().value();
    const Clock *clock = &this->clock();
    async::onOwner(db()->run([seller, locked, clock, uuids = &uuids()](AppDatabase &db) {
           return decideStartup(db, seller, locked, *uuids, *clock);
       }),
        this, [this](QFuture<StartupDecision> done) {
            StartupDecision decision;
            try {
                decision = done.result();
            } catch (const std::exception &e) {
                // Only logged and shown as the failed state; no user or selection is changed.
                qCWarning(lcStartup) << "start decision failed:" << e.what();
                setState(Failed);
                return;
            }
            switch (decision.kind) {
            case StartupDecision::Kind::Onboarding:
                setState(NoCompany);
                services()->go(QStringLiteral("/onboarding"));
                return;
            case StartupDecision::Kind::NoActiveUser:
                users_.clear();
                // With -1 the readers of the selection return their empty values instead of a user
                // of an earlier card.
                selected_ = -1;
                emit usersChanged();
                emit selectionChanged();
                setState(NoActiveUser);
                return;
            case StartupDecision::Kind::AutoOpen:
                // The stored session is left as it is; the frame's gate decides what the user may see.
                setState(Opened);
                // decideStartup must fill selected for this kind, since it is read without a test.
                services()->session()->sessionUserIdProvider().set(decision.selected->id);
                services()->go(QStringLiteral("/dashboard"));
                return;
            case StartupDecision::Kind::SignInCard:
                break;
            }
            // The three lists are replaced before the signals below, because the slots read them:
            // usersChanged rebuilds the rows and selectionChanged runs followWait on waitUntil_.
            users_ = std::move(decision.users);
            mustSetPin_ = std::move(decision.mustSetPin);
            waitUntil_ = std::move(decision.waitUntil);
            selected_ = 0;
            for (size_t i = 0; i < users_.size(); ++i) {
                // When the decision names no user, or one who is not in the list, the first user
                // stays selected.
                if (decision.selected && users_[i].id == decision.selected->id)
                    selected_ = static_cast<int>(i);
            }
            emit usersChanged();
            emit selectionChanged();
            // Set last, so the card appears with its users, selection and wait already in place.
            setState(SignIn);
        });
}

// An index outside the list or the current one is ignored. Busy is not tested: a running attempt
// carries its own user id, so a new selection cannot move its result to another user.
void StartupPageModel::select(int index)
{
    if (index < 0 || index >= static_cast<int>(users_.size()) || index == selected_)
        return;
    selected_ = index;
    emit selectionChanged();
}

void StartupPageModel::unlock(const QString &typed)
{
    const auto user = selectedUser();
    // While a wait runs the try ends here and the typed PIN is not sent to the worker.
    if (!user || busy() || !db() || waiting())
        return;
    setBusy(true);
    // A copy for the worker, which runs after this method has returned.
    const User chosen = *user;
    const Clock *clock = &this->clock();
    // The PIN derivation is slow: it runs on the worker with the session write.
    followAttempt(chosen.id, db()->run([chosen, typed, clock](AppDatabase &db) {
        return signInWithPin(db, chosen, typed, *clock);
    }));
}

void StartupPageModel::setFirstPin(const QString &pin, const QString &confirmation)
{
    const auto user = selectedUser();
    if (!user || busy() || !db())
        return;
    // Both entries go to setFirstPinAndSignIn unchecked. recoverPin differs: it compares them
    // first, because the fingerprint reader comes next.
    setBusy(true);
    const User chosen = *user;
    const Clock *clock = &this->clock();
    followAttempt(chosen.id, db()->run([chosen, pin, confirmation, clock](AppDatabase &db) {
        return setFirstPinAndSignIn(db, chosen, pin, confirmation, *clock);
    }));
}

// The common end of the PIN, first PIN and fingerprint attempts. It lifts the busy flag that the
// caller set, before the result is read, so an exception frees the card too.
void StartupPageModel::followAttempt(const QString &userId, QFuture<SignInAttempt> attempt)
{
    async::onOwner(attempt, this, [this, userId](QFuture<SignInAttempt> done) {
        setBusy(false);
        try {
            applyAttempt(userId, done.result());
        } catch (const std::exception &e) {
            services()->alerts()->showAppError(this, QStringLiteral("Não foi possível iniciar a sessão."),
                                               errorMessage(e));
        }
    });
}

// The order matters: an opened session ends the matter, then a missing PIN, and only then are a
// wait and a refusal looked at.
void StartupPageModel::applyAttempt(const QString &userId, const SignInAttempt &attempt)
{
    if (attempt.opened) {
        finishSession(*attempt.opened);
        return;
    }
    if (attempt.needsNewPin) {
        emit pinSetupRequested();
        return;
    }
    // The duration becomes an end moment: 30 seconds at 5000 are stored as 5030. The key is the
    // user of the attempt, who may no longer be the selected one.
    if (attempt.waitSeconds > 0)
        waitUntil_.insert(userId, clock().nowUtc().sqlSeconds() + attempt.waitSeconds);
    followWait();
    // A try during the wait is told by the words on the card, not by an alert.
    if (attempt.refused && attempt.refused->code() != QLatin1String(PinAttemptGuard::kWaitCode))
        services()->alerts()->showAppFailure(this, *attempt.refused);
}

// Three steps in a row: ask the worker whether the user may use the reader, ask the reader, then
// open the session on the worker. Busy stays set throughout.
void StartupPageModel::biometric()
{
    const auto user = selectedUser();
    // Offered only to users with a PIN: a user who must set one does so first.
    if (!user || busy() || !db() || !userHasPin(*user))
        return;
    const User chosen = *user;
    whenBiometricAllowed(chosen, BiometricUse::SignIn, [this, chosen] {
        SystemBiometricGate gate(makeBiometricPlatform());
        setBiometricPrompt(QString::fromUtf8(signin::kBiometricReason));
        async::onOwner(gate.authenticate(QString::fromUtf8(signin::kBiometricReason)),
            this, [this, chosen](QFuture<bool> answer) {
                setBiometricPrompt({});
                bool confirmed = false;
                try {
                    confirmed = answer.result();
                } catch (const std::exception &) {
                    // An error from the reader counts as not confirmed, so only a clear yes goes
                    // on to the session.
                    confirmed = false;
                }
                if (!confirmed) {
                    // followAttempt would lift the flag, but this path does not reach it.
                    setBusy(false);
                    services()->alerts()->showAppError(this, QString::fromUtf8(signin::kBiometricFailed));
                    return;
                }
                const Clock *clock = &this->clock();
                // signInWithBiometric judges the user again, since the stored state may have
                // changed while the reader was waiting.
                followAttempt(chosen.id, db()->run([chosen, clock](AppDatabase &db) {
                    return signInWithBiometric(db, chosen, *clock);
                }));
            });
    });
}

// Sets busy and leaves it set when it calls next, so next must see that the flag is lifted on each
// of its own paths. On a refusal or an error it lifts the flag itself and next is not called.
void StartupPageModel::whenBiometricAllowed(const User &user, BiometricUse use, std::function<void()> next)
{
    setBusy(true);
    const QString userId = user.id;
    // Asked before the reader so a refused user is not made to touch it.
    async::onOwner(db()->run([userId, use](AppDatabase &db) { return biometricRefusal(db, userId, use); }),
        this, [this, next = std::move(next)](QFuture<std::optional<AppFailure>> done) {
            std::optional<AppFailure> refusal;
            try {
                refusal = done.result();
            } catch (const std::exception &e) {
                setBusy(false);
                services()->alerts()->showAppError(this, QStringLiteral("Não foi possível iniciar a sessão."),
                                                   errorMessage(e));
                return;
            }
            if (refusal) {
                setBusy(false);
                services()->alerts()->showAppFailure(this, *refusal);
                return;
            }
            next();
        });
}

void StartupPageModel::recoverPin(const QString &pin, const QString &confirmation)
{
    const auto user = selectedUser();
    if (!user || busy() || !db() || waiting())
        return;
    // Compared before the reader is asked for, so two different entries cost no fingerprint.
    if (const auto mismatch = pinConfirmationError(pin, confirmation)) {
        services()->alerts()->showAppError(this, *mismatch);
        return;
    }
    const User chosen = *user;
    whenBiometricAllowed(chosen, BiometricUse::PinRecovery, [this, chosen, pin] {
        SystemBiometricGate gate(makeBiometricPlatform());
        PinRecoveryService service(*db(), gate, uuids(), clock());
        // The service's continuation uses the database; keep it alive until the answer is in.
        auto keepAlive = databasePointer();
        setBiometricPrompt(QString::fromUtf8(PinRecoveryService::kReason));
        async::onOwner(service.resetWithBiometrics(pin, chosen), this, [this, chosen, keepAlive](QFuture<Result<void>> done) {
            setBiometricPrompt({});
            // A starting value only: either the service's answer or the failure in the catch
            // replaces it before it is read.
            Result<void> result = Result<void>::success();
            try {
                result = done.result();
            } catch (...) {
                result = StorageFailure(QStringLiteral("Não foi possível recuperar o acesso."), std::current_exception());
            }
            if (result.isFailure()) {
                setBusy(false);
                // Unlike SignInAttempt, this result carries no seconds to wait, so what is left is
                // read from the database.
                refreshWait(chosen.id);
                // A running wait is told by the countdown on the card; other failures get an
                // alert.
                if (result.failure().code() != QLatin1String(PinAttemptGuard::kWaitCode))
                    services()->alerts()->showAppFailure(this, result.failure());
                return;
            }
            // The PIN has been reset, so the old wait is dropped here; otherwise the card would go
            // on counting.
            waitUntil_.remove(chosen.id);
            followWait();
            openSessionFor(chosen);
        });
    });
}

// Brings the page's end moment into line with what PinAttemptGuard reports for this user.
void StartupPageModel::refreshWait(const QString &userId)
{
    const Clock *clock = &this->clock();
    async::onOwner(db()->run([userId, clock](AppDatabase &db) { return PinAttemptGuard(db, *clock).secondsLeft(userId); }),
        this, [this, userId](QFuture<qint64> done) {
            qint64 left = 0;
            try {
                left = done.result();
            } catch (const std::exception &) {
                // A failed read leaves the known wait as it was.
                return;
            }
            // Zero seconds removes the entry, so a wait that no longer applies stops blocking the
            // card.
            if (left > 0)
                waitUntil_.insert(userId, this->clock().nowUtc().sqlSeconds() + left);
            else
                waitUntil_.remove(userId);
            followWait();
        });
}

// Checks neither PIN nor fingerprint, so call it only once the user has been confirmed, as
// recoverPin does after its reset.
void StartupPageModel::openSessionFor(const User &user)
{
    setBusy(true);
    async::onOwner(db()->run([user, &clock = clock()](AppDatabase &db) { return openSession(db, user, clock); }),
        this, [this](QFuture<OpenedSession> done) {
            setBusy(false);
            try {
                finishSession(done.result());
            } catch (const std::exception &e) {
                services()->alerts()->showAppError(this, QStringLiteral("Não foi possível iniciar a sessão."),
                                                   errorMessage(e));
            }
        });
}

// The session is already stored by the worker at this point. signIn comes before go, so the new
// route opens with the user in the session state.
void StartupPageModel::finishSession(const OpenedSession &opened)
{
    setState(Opened);
    services()->session()->signIn(opened.userId);
    services()->go(opened.landingRoute);
}

// False means either that no address is configured or that the desktop could not open it.
bool StartupPageModel::openMakerWebsite() const
{
    const QUrl url = settings_.makerWebsiteUrl();
    if (url.isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace korvane

#include "moc_startup_page_model.cpp"
