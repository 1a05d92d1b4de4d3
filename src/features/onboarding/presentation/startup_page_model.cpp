#include "features/onboarding/presentation/startup_page_model.h"

#include "app/provider_container.h"
#include "core/security/services/pin_recovery_service.h"
#include "core/security/services/user_rows.h"
#include "features/onboarding/domain/startup_sign_in.h"

#include <QDesktopServices>
#include "core/utils/log_categories.h"

namespace korvane {

namespace {

StartupPageModel::BiometricPlatformFactory &platformFactory()
{
    static StartupPageModel::BiometricPlatformFactory factory;
    return factory;
}

// What a PIN check hands back: the session when the PIN opened the account.
struct UnlockOutcome {
    std::optional<OpenedSession> opened;
};

std::vector<ResultRow> userRows(const std::vector<User> &users)
{
    std::vector<ResultRow> rows;
    for (const User &user : users) {
        rows.push_back(ResultRow::fromPairs({{QStringLiteral("id"), user.id},
                                             {QStringLiteral("name"), user.name},
                                             {QStringLiteral("username"), user.username},
                                             {QStringLiteral("label"), QStringLiteral("%1 (%2)").arg(user.name, user.username)},
                                             {QStringLiteral("hasPin"), userHasPin(user)}}));
    }
    return rows;
}

} // namespace

void StartupPageModel::setBiometricPlatformFactory(BiometricPlatformFactory factory)
{
    platformFactory() = std::move(factory);
}

std::unique_ptr<BiometricPlatform> StartupPageModel::makeBiometricPlatform()
{
    if (platformFactory())
        return platformFactory()();
    return makeSystemBiometricPlatform();
}

StartupPageModel::StartupPageModel(QObject *parent)
    : QObject(parent),
      settings_(InstallationSettings::load(InstallationSettings::defaultFilePath())),
      usersModel_({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("username"), QStringLiteral("label"),
                   QStringLiteral("hasPin")})
{
    connect(this, &StartupPageModel::usersChanged, this, [this] { usersModel_.setRows(userRows(users_)); });
    container_ = ProviderContainer::current();
    if (container_)
        db_ = container_->databasePointer();
    biometricAvailable_ = SystemBiometricGate(makeBiometricPlatform()).isAvailable();
    start();
}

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

void StartupPageModel::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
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
    if (!container_ || !db_) {
        setState(Failed);
        return;
    }
    setState(Checking);
    const DefaultSellerAccount seller = DefaultSellerAccount::withDefaults(settings_);
    const bool locked = container_->session()->sessionLockedProvider().value();
    db_->run([seller, locked](AppDatabase &db) { return decideStartup(db, seller, locked); })
        .then(this, [this](QFuture<StartupDecision> done) {
            StartupDecision decision;
            try {
                decision = done.result();
            } catch (const std::exception &e) {
                qCWarning(lcStartup) << "start decision failed:" << e.what();
                setState(Failed);
                return;
            }
            switch (decision.kind) {
            case StartupDecision::Kind::Onboarding:
                setState(NoCompany);
                container_->router()->go(QStringLiteral("/onboarding"));
                return;
            case StartupDecision::Kind::NoActiveUser:
                users_.clear();
                selected_ = -1;
                emit usersChanged();
                emit selectionChanged();
                setState(NoActiveUser);
                return;
            case StartupDecision::Kind::AutoOpen:
                // The stored session is left as it is; the frame's gate decides what the user may see.
                setState(Opened);
                container_->session()->sessionUserIdProvider().set(decision.selected->id);
                container_->router()->go(QStringLiteral("/dashboard"));
                return;
            case StartupDecision::Kind::SignInCard:
                break;
            }
            users_ = std::move(decision.users);
            selected_ = 0;
            for (size_t i = 0; i < users_.size(); ++i) {
                if (decision.selected && users_[i].id == decision.selected->id)
                    selected_ = static_cast<int>(i);
            }
            emit usersChanged();
            emit selectionChanged();
            setState(SignIn);
        });
}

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
    if (!user || busy_ || !db_)
        return;
    setBusy(true);
    const User chosen = *user;
    // The PIN derivation is slow: it runs on the worker with the session write.
    db_->run([chosen, typed](AppDatabase &db) {
           UnlockOutcome outcome;
           if (pinUnlocks(chosen, typed))
               outcome.opened = openSession(db, chosen);
           return outcome;
       })
        .then(this, [this](QFuture<UnlockOutcome> done) {
            setBusy(false);
            try {
                const UnlockOutcome outcome = done.result();
                if (!outcome.opened) {
                    container_->alerts()->showAppError(this, QString::fromUtf8(signin::kWrongPin));
                    return;
                }
                finishSession(*outcome.opened);
            } catch (const std::exception &e) {
                container_->alerts()->showAppError(this, QStringLiteral("Não foi possível iniciar a sessão."),
                                                   QString::fromUtf8(e.what()));
            }
        });
}

void StartupPageModel::biometric()
{
    const auto user = selectedUser();
    if (!user || busy_)
        return;
    setBusy(true);
    SystemBiometricGate gate(makeBiometricPlatform());
    const User chosen = *user;
    gate.authenticate(QString::fromUtf8(signin::kBiometricReason))
        .then(this, [this, chosen](QFuture<bool> answer) {
            bool confirmed = false;
            try {
                confirmed = answer.result();
            } catch (const std::exception &) {
                confirmed = false;
            }
            if (!confirmed) {
                setBusy(false);
                container_->alerts()->showAppError(this, QString::fromUtf8(signin::kBiometricFailed));
                return;
            }
            openSessionFor(chosen);
        });
}

void StartupPageModel::recoverPin(const QString &pin, const QString &confirmation)
{
    const auto user = selectedUser();
    if (!user || busy_ || !db_)
        return;
    if (const auto mismatch = pinConfirmationError(pin, confirmation)) {
        container_->alerts()->showAppError(this, *mismatch);
        return;
    }
    setBusy(true);
    SystemBiometricGate gate(makeBiometricPlatform());
    PinRecoveryService service(*db_, gate);
    const User chosen = *user;
    // The service's continuation uses the database; keep it alive until the answer is in.
    auto keepAlive = db_;
    service.resetWithBiometrics(pin, chosen).then(this, [this, chosen, keepAlive](QFuture<Result<void>> done) {
        Result<void> result = Result<void>::success();
        try {
            result = done.result();
        } catch (...) {
            result = StorageFailure(QStringLiteral("Não foi possível recuperar o acesso."), std::current_exception());
        }
        if (result.isFailure()) {
            setBusy(false);
            container_->alerts()->showAppFailure(this, result.failure());
            return;
        }
        openSessionFor(chosen);
    });
}

void StartupPageModel::openSessionFor(const User &user)
{
    setBusy(true);
    db_->run([user](AppDatabase &db) { return openSession(db, user); })
        .then(this, [this](QFuture<OpenedSession> done) {
            setBusy(false);
            try {
                finishSession(done.result());
            } catch (const std::exception &e) {
                container_->alerts()->showAppError(this, QStringLiteral("Não foi possível iniciar a sessão."),
                                                   QString::fromUtf8(e.what()));
            }
        });
}

void StartupPageModel::finishSession(const OpenedSession &opened)
{
    setState(Opened);
    container_->session()->signIn(opened.userId);
    container_->router()->go(opened.landingRoute);
}

bool StartupPageModel::openMakerWebsite() const
{
    const QUrl url = settings_.makerWebsiteUrl();
    if (url.isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace korvane
