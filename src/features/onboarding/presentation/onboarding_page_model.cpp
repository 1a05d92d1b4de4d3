/*
 * Runs the first-run form along two paths that share one busy flag: submit creates a shop,
 * recoverFromDrive brings one back from Google Drive. submit checks the seller fields and the
 * PINs, does its writes in one job on the database worker and turns the returned CreationOutcome
 * into an alert or a signed-in session. Recovery is a chain of coroutines: recoveryFlow awaits
 * signIn and then recoverShop, which hands over to recoverVaultShop or recoverLogShop. They are
 * static and hold the page by QPointer, because the page may be destroyed during an await; self is
 * tested again before the page is next used. Questions to the person leave as signals and come
 * back through answerStore and answerRecoveryKey.
 */
#include "features/onboarding/presentation/onboarding_page_model.h"

#include "core/controls/shell_services.h"
#include "core/security/services/session_providers.h"
#include "core/database/app_database.h"
#include "core/database/database_error.h"
#include "core/database/database_location.h"
#include "core/network/async.h"
#include "core/network/bearer_client.h"
#include "core/network/drive_errors.h"
#include "core/network/google_drive_auth_service.h"
#include "core/sync/background_sync_coordinator.h"
#include "core/sync/drive_vault_service.h"
#include "core/sync/drive_vault_store.h"
#include "core/sync/oplog/operation_log_run.h"
#include "core/security/pin_hasher.h"
#include "core/security/services/installation_settings.h"
#include "core/security/services/session_state.h"
#include "features/onboarding/domain/setup_company.h"
#include "l10n/app_wording.h"
#include "l10n/localized_text.h"

#include "core/utils/date_text.h"
#include "core/utils/log_categories.h"

#include <optional>

namespace korvane {

using async::awaited;

namespace {

// What the creation job hands back to the form.
struct CreationOutcome {
    // The page reads these in order: failure first, then afterSetupError, and adminId only when
    // both are unset.
    std::optional<AppFailure> failure; // SetupCompany refused or failed: nothing written
    QString adminId;                   // set when every step went through
    QString afterSetupError;           // the shop exists, but a later step failed
};

} // namespace

OnboardingPageModel::OnboardingPageModel(QObject *parent)
    : PageViewModel(parent), currencies_({QStringLiteral("code")}, QStringLiteral("code"))
{
    // Read once, here, because the property is CONSTANT and sends no change signal.
    defaultSellerPin_ = InstallationSettings::load(InstallationSettings::defaultFilePath()).defaultSellerPin();
    std::vector<ResultRow> rows;
    for (const char *code : {"MZN", "USD", "EUR", "ZAR"})
        rows.push_back(ResultRow::fromPairs({{QStringLiteral("code"), QString::fromLatin1(code)}}));
    currencies_.setRows(std::move(rows));
}

OnboardingPageModel::~OnboardingPageModel() = default;

// For steps written in Portuguese in this class; they are translated before they reach
// showProgress. recoveryFlow passes an empty step when a recovery ends without a restored shop.
void OnboardingPageModel::setProgress(const QString &portuguese)
{
    showProgress(words()(portuguese));
}

Wording OnboardingPageModel::words() const
{
    return appWording(language());
}

// Takes text already in the page's language, so it must not go through words() again. The signal
// is sent only on a real change; a repeated step causes no update.
void OnboardingPageModel::showProgress(const QString &shown)
{
    if (progressText_ == shown)
        return;
    progressText_ = shown;
    emit progressChanged();
}

// ask() comes before the signal, so an answer given straight from the signal's handler finds the
// question already open.
QFuture<int> OnboardingPageModel::askStore(const QStringList &names, const QStringList &details)
{
    auto future = storeAnswer_.ask();
    emit storeChoiceRequested(names, details);
    return future;
}

// Used by both the vault and the log recovery. The future yields nullopt when the person cancels.
QFuture<std::optional<QString>> OnboardingPageModel::askRecoveryKey()
{
    auto future = keyAnswer_.ask();
    emit recoveryKeyRequested(QStringLiteral("Ligar à loja existente"));
    return future;
}

// Joins one or two parts. Without a known start date the first part is left out, so a shop with
// neither date reads just "sem alterações enviadas", with no separator.
QString OnboardingPageModel::storeDetail(const DriveVaultService::StoreActivity &activity) const
{
    // No shop here yet, so no shop time zone: the computer's own.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    QStringList parts;
    if (activity.since)
        parts << translated(QStringLiteral("No Drive desde %1")).arg(formatDate(*activity.since, zone));
    parts << (activity.lastChange
                  ? translated(QStringLiteral("última alteração em %1")).arg(formatDateTime(*activity.lastChange, zone))
                  : translated(QStringLiteral("sem alterações enviadas")));
    return parts.join(QStringLiteral(" · "));
}

// The index is passed on unchecked; recoverVaultShop treats a value outside its list as no choice.
void OnboardingPageModel::answerStore(int index)
{
    storeAnswer_.answer(index);
}

void OnboardingPageModel::answerRecoveryKey(const QString &key)
{
    // An empty key becomes nullopt, the sign of a cancelled dialog, so it is not tried as a key.
    keyAnswer_.answer(key.isEmpty() ? std::nullopt : std::optional<QString>(key));
}

void OnboardingPageModel::recoverFromDrive()
{
    // recoveryFlow and its helpers use services() and db() without testing them, so both must be
    // present before the flow starts.
    if (busy() || !services() || !db())
        return;
    (void)recoveryFlow(this);
}

// Owns the busy flag and the Google session for the whole recovery. The helpers report an ending
// without a shop by returning false and errors by throwing; both come together here.
QFuture<void> OnboardingPageModel::recoveryFlow(QPointer<OnboardingPageModel> self)
{
    self->setBusy(true);
    self->setProgress(QStringLiteral("A ligar ao Google…"));
    // Kept outside the try so that the client can be closed below after a success, a failure or
    // the loss of the page.
    std::optional<GoogleDriveSession> session;
    bool restored = false;
    try {
        auto signingIn = signIn(self);
        GoogleDriveSession signedIn = co_await awaited(signingIn);
        session = std::move(signedIn);
        if (self) {
            auto recovering = recoverShop(self, *session);
            const bool done = co_await awaited(recovering);
            restored = done;
        }
    } catch (...) {
        // The error also lands here when the page has gone; then there is nobody to tell and it is
        // dropped.
        if (self)
            self->showRecoveryFailure(std::current_exception());
    }
    // Closed before self is tested, otherwise a destroyed page would leave the client open.
    if (session && session->client)
        session->client->close();
    if (!self)
        co_return;
    if (restored) {
        // The recovered shop is in the file now: a new copy of the program starts on it.
        self->services()->restartProgram();
        // Returning here leaves the page busy, so neither submit nor another recovery can start on
        // the recovered file before the restart.
        co_return;
    }
    self->setProgress({});
    self->setBusy(false);
}

// Yields a session or throws: StateError when sign-in is not set up, Cancelled when the page has
// gone, TimeoutError past the limit, or the sign-in's own error. recoveryFlow catches them all.
QFuture<GoogleDriveSession> OnboardingPageModel::signIn(QPointer<OnboardingPageModel> self)
{
    GoogleDriveAuthService &google = self->services()->googleAuth();
    // Sign-in works as the installation says (its Google client, this data
    // folder's secret store), though no shop exists here yet.
    bool ready = false;
    // With a coordinator, prepareSignIn tells whether sign-in can go ahead; without one, a
    // configured client id is enough.
    if (QPointer<BackgroundSyncCoordinator> coordinator = self->services()->syncCoordinator()) {
        auto prepared = coordinator->prepareSignIn();
        const bool answered = co_await awaited(prepared);
        ready = answered;
    } else {
        ready = !google.settings().clientId.isEmpty();
    }
    if (!ready)
        throw StateError(QString::fromUtf8(BackgroundSyncCoordinator::kNotSetUpMessage));
    if (!self)
        throw async::Cancelled();
    // A sign-in that ends after the limit has its client closed at once.
    auto abandoned = std::make_shared<bool>(false);
    // The future is watched twice: by the handler below, for a client that arrives late, and by
    // withTimeout, for the limit. The flag is held by shared_ptr because that handler may run
    // after this coroutine has ended.
    const QFuture<GoogleDriveSession> connecting = google.connect();
    async::whenFinished(connecting, [abandoned](QFuture<GoogleDriveSession> done) {
        // A sign-in that ended in time keeps its client open; recoveryFlow closes it when the
        // recovery is over.
        if (!*abandoned)
            return;
        try {
            if (const auto client = done.result().client)
                client->close();
        } catch (...) {
            // The late sign-in's error is nobody's concern now.
        }
    });
    auto limited = detail::withTimeout(connecting, self->signInLimit_,
                                       QStringLiteral("A ligação ao Google demorou demasiado."));
    // Only the time-out is caught: it sets the flag, then travels on so that showRecoveryFailure
    // can say what took too long. Other errors leave directly.
    try {
        GoogleDriveSession session = co_await awaited(limited);
        co_return session;
    } catch (const TimeoutError &) {
        *abandoned = true;
        throw;
    }
}

// Vault shops come first; the operation log is tried only when the account has none. The result is
// true only when one of the two recoveries restored a shop.
QFuture<bool> OnboardingPageModel::recoverShop(QPointer<OnboardingPageModel> self, GoogleDriveSession session)
{
    GoogleDriveAuthService &google = self->services()->googleAuth();
    self->setProgress(QStringLiteral("A localizar as lojas no Drive…"));
    const QString documents =
        self->documents_.isEmpty() ? DatabaseLocation::platform().documentsDirectory : self->documents_;
    DriveVaultService vault(*self->db(), session, google.secrets(), documents, self->clock(), self->uuids());
    // The vault then words its progress in the page's language, which is why recoverVaultShop
    // hands those texts to showProgress and not to setProgress.
    vault.setWording(self->words());
    auto storesCall = vault.stores();
    const QList<VaultClaim> stores = co_await awaited(storesCall);
    if (!self)
        co_return false;
    if (stores.isEmpty()) {
        // No vault shop: the operation log's whole copy, if the account keeps one.
        auto recovering = recoverLogShop(self, session, documents);
        const bool restored = co_await awaited(recovering);
        co_return restored;
    }
    // The vault is moved only after its stores() call has finished, and it must not be used here
    // afterwards.
    auto recovering = recoverVaultShop(self, std::move(vault), stores);
    const bool restored = co_await awaited(recovering);
    co_return restored;
}

// Shows its own alerts for a refusal and returns false, so recoveryFlow adds no second alert.
// Errors that are thrown still reach recoveryFlow.
QFuture<bool> OnboardingPageModel::recoverLogShop(QPointer<OnboardingPageModel> self, GoogleDriveSession session,
                                                  QString documents)
{
    GoogleDriveAuthService &google = self->services()->googleAuth();
    auto recovering =
        recoverOperationLogShop(*self->db(), session, google.secrets(), documents,
                                [self]() -> QFuture<std::optional<QString>> {
                                    // With the page gone no dialog can answer, so the recovery
                                    // gets "no key" at once instead of waiting.
                                    if (!self)
                                        return async::ready(std::optional<QString>());
                                    return async::then(self->askRecoveryKey(), [self](std::optional<QString> key) {
                                        if (self && key)
                                            self->setProgress(QStringLiteral("A validar a chave…"));
                                        return key;
                                    });
                                });
    const std::optional<Result<InitialDriveRecovery>> outcome = co_await awaited(recovering);
    // An absent outcome ends the recovery quietly, with no alert.
    if (!self || !outcome)
        co_return false;
    AppAlerts *alerts = self->services()->alerts();
    if (outcome->isFailure())
        alerts->showAppFailure(self, outcome->failure());
    else if (outcome->value() == InitialDriveRecovery::restored)
        co_return true;
    else if (outcome->value() == InitialDriveRecovery::noRemoteSnapshot)
        alerts->showAppAlert(self, QStringLiteral("Esta conta ainda não possui dados do Korvane no Google Drive."), {},
                             AppAlerts::Info);
    else
        alerts->showAppAlert(
            self, QStringLiteral("Este dispositivo já possui dados locais. Use a sincronização nas Configurações."), {},
            AppAlerts::Info);
    co_return false;
}

// The vault and the shops are taken by value so that they live in the coroutine's own frame across
// the awaits.
QFuture<bool> OnboardingPageModel::recoverVaultShop(QPointer<OnboardingPageModel> self, DriveVaultService vault,
                                                    QList<VaultClaim> stores)
{
    int chosen = 0;
    // A single shop is taken without asking: chosen stays 0, and the activity, needed only to tell
    // shops apart, is not fetched.
    if (stores.size() > 1) {
        auto activityCall = vault.activity(stores);
        const QList<DriveVaultService::StoreActivity> activity = co_await awaited(activityCall);
        if (!self)
            co_return false;
        QStringList names;
        QStringList details;
        for (int i = 0; i < stores.size(); ++i) {
            names << stores.at(i).companyName;
            // value(i) gives an empty activity when the list is shorter than stores, so names and
            // details keep the same length and order.
            details << self->storeDetail(activity.value(i));
        }
        auto choice = self->askStore(names, details);
        const int picked = co_await awaited(choice);
        chosen = picked;
    }
    // Guards stores.at(chosen). With three shops only 0 to 2 pass; the -1 of a closed dialog ends
    // the recovery without an alert.
    if (!self || chosen < 0 || chosen >= stores.size())
        co_return false;
    auto asked = self->askRecoveryKey();
    const std::optional<QString> key = co_await awaited(asked);
    if (!self || !key)
        co_return false;
    self->setProgress(QStringLiteral("A validar a chave…"));
    QPointer<OnboardingPageModel> reporter = self;
    // Progress may still arrive after the page is destroyed, so the callback tests its own
    // QPointer each time.
    auto recovery = vault.recoverLatest(stores.at(chosen), *key, [reporter](const QString &text) {
        if (reporter)
            reporter->showProgress(text);
    });
    // There is no result to inspect: a failure leaves as an exception, so reaching the next line
    // means the shop was restored.
    co_await awaited(recovery);
    co_return true;
}

void OnboardingPageModel::showRecoveryFailure(const std::exception_ptr &error)
{
    AppAlerts *alerts = services()->alerts();
    try {
        // Thrown again only to sort the error by type.
        std::rethrow_exception(error);
    } catch (const TimeoutError &e) {
        // The time-out says what took too long; the alert adds what to do.
        alerts->showTranslatedAlert(this,
                                    alerts->translated(e.message()) + QLatin1Char(' ')
                                        + alerts->translated(QStringLiteral("Verifique a Internet e tente novamente.")),
                                    QStringLiteral("Operação não concluída"), AppAlerts::Error);
    } catch (...) {
        // The untranslated pattern is compared with the constant, so this works in whatever
        // language the page shows.
        Sentence details = errorSentence(error);
        // This computer has no synchronisation page yet: the step is a new sign-in from here.
        if (details.pattern == QString::fromUtf8(kDriveForbiddenMessage))
            details = {QStringLiteral("O Google recusou o acesso à pasta privada do Korvane no Drive. Toque de novo "
                                      "em \"Recuperar da minha Conta Google\" e, na página da Google, autorize o "
                                      "acesso à pasta do Korvane."),
                       {}};
        alerts->showAppError(this, QStringLiteral("Não foi possível recuperar os dados do Google Drive."),
                             details.in({}));
    }
}

// Checks run in the form's own order of blame: seller name and username, seller PIN, administrator
// PIN. With a blank trade name the administrator PIN is not checked here and the input goes on to
// SetupCompany.
void OnboardingPageModel::submit(const QString &tradeName, const QString &adminName, const QString &adminUsername,
                                 const QString &adminPin, const QString &sellerName, const QString &sellerUsername,
                                 const QString &sellerPin, const QString &currency)
{
    if (busy() || !services() || !db())
        return;
    // Trimmed only for the test: a name of spaces counts as empty, but the texts go on as typed.
    if (sellerName.trimmed().isEmpty() || sellerUsername.trimmed().isEmpty()) {
        services()->alerts()->showAppError(this, QStringLiteral("Preencha o nome e o utilizador do vendedor."));
        return;
    }
    if (!PinHasher::isValidPin(sellerPin)) {
        services()->alerts()->showAppError(this, QStringLiteral("O PIN do vendedor deve conter entre 4 e 12 dígitos."));
        return;
    }
    // The form has two PINs: say which one is wrong.
    if (!tradeName.trimmed().isEmpty() && !PinHasher::isValidPin(adminPin)) {
        services()->alerts()->showAppError(this,
                                           QStringLiteral("O PIN do administrador deve conter entre 4 e 12 dígitos."));
        return;
    }
    setBusy(true);
    DefaultSellerAccount seller;
    seller.name = sellerName;
    seller.username = sellerUsername;
    seller.pin = sellerPin;
    const QString chosenCurrency = currency.isEmpty() ? QStringLiteral("MZN") : currency;
    // The typed texts are copied, because the job runs on the worker after submit has returned.
    // The UUID generator and the clock are taken by reference and must outlive the job.
    async::onOwner(db()->run([=, &uuids = uuids(), &clock = clock()](AppDatabase &db) {
           CreationOutcome outcome;
           const Result<QString> created =
               SetupCompany(db, uuids, clock).call(adminName, chosenCurrency, adminPin, tradeName, adminUsername);
           if (created.isFailure()) {
               outcome.failure = created.failure();
               return outcome;
           }
           // The shop exists from here on. An exception is turned into afterSetupError, since one
           // that escaped would be reported as a shop that could not be created.
           try {
               ensureDefaultSeller(db, seller, uuids, clock);
               // The username is trimmed for the look-up, so " ana " is searched as "ana", within
               // the new company only.
               const auto admin = db.selectRow(db.users(), QStringLiteral("WHERE company_id = ? AND username = ?"),
                                               {created.value(), adminUsername.trimmed()});
               if (!admin)
                   throw DatabaseError(QStringLiteral("The administrator was not stored"));
               // adminId is filled only after the session is stored, so a set id means that no
               // step is left.
               setCurrentSessionUser(db, *admin, clock);
               outcome.adminId = admin->id;
           } catch (const std::exception &e) {
               qCWarning(lcOnboarding) << "shop created, setup not finished:" << e.what();
               outcome.afterSetupError = errorMessage(e);
           }
           return outcome;
       }),
        this, [this](QFuture<CreationOutcome> done) {
            // Lifted before the outcome is read, so the form is usable again on each path below.
            setBusy(false);
            CreationOutcome outcome;
            try {
                // result() throws again what the job threw outside its own try, such as an error
                // from SetupCompany; it is then shown like a refusal.
                outcome = done.result();
            } catch (...) {
                outcome.failure = StorageFailure(QStringLiteral("Não foi possível criar a empresa."),
                                                 std::current_exception());
            }
            if (outcome.failure) {
                services()->alerts()->showAppFailure(this, *outcome.failure);
                return;
            }
            if (!outcome.afterSetupError.isEmpty()) {
                // The shop exists now: the start page lets its users sign in.
                // The start page follows once the message is read: no alert outlives its page.
                async::onOwner(services()->alerts()
                    ->showAppError(
                        this,
                        QStringLiteral("A loja foi criada, mas a configuração não terminou. Entre com o administrador."),
                        outcome.afterSetupError),
                    this, [this] { services()->go(QStringLiteral("/")); });
                return;
            }
            // The worker has already stored this session; the page's session state follows before
            // the route changes.
            services()->session()->signIn(outcome.adminId);
            services()->go(QStringLiteral("/dashboard"));
        });
}

} // namespace korvane

#include "moc_onboarding_page_model.cpp"
