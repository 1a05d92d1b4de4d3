#include "features/synchronization/presentation/sync_page_model.h"

#include "core/database/app_database.h"
#include "core/database/app_settings_store.h"
#include "core/database/database_location.h"
#include "core/network/bearer_client.h"
#include "core/network/connectivity_service.h"
#include "core/network/drive_errors.h"
#include "core/sync/background_sync_coordinator.h"
#include "core/sync/drive_vault_identity.h"
#include "core/sync/oplog/operation_log_key.h"
#include "core/sync/sync_conflicts.h"
#include "core/sync/vault_cipher.h"
#include "core/network/vault_secrets.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/utils/log_categories.h"
#include "l10n/localized_text.h"

#include <QDateTime>
#include <QTimer>

namespace korvane {

using async::awaited;

namespace {

const char *const kGoogleDriveKey = "sync.google_drive";

void closeClient(const GoogleDriveSession &session)
{
    if (session.client)
        session.client->close();
}

QString isoNow(const Clock &clock)
{
    return QDateTime::fromMSecsSinceEpoch(clock.nowUtc().millis(), Qt::UTC).toString(Qt::ISODateWithMs);
}

// The one shop this database holds; the vault binds exactly one.
QFuture<QString> companyId(AppDatabase &db)
{
    return db.run([](AppDatabase &d) { return DriveVaultService::onlyCompanyId(d); });
}

QFuture<std::optional<JsonValue>> readBinding(AppDatabase &db)
{
    return db.run([](AppDatabase &d) { return DriveVaultService::binding(d); });
}

// clock: the shell's, which outlives the job.
QFuture<void> writeSetting(AppDatabase &db, const Clock &clock, const QString &key, JsonValue value)
{
    return db.run([key, value, &clock](AppDatabase &d) { DriveVaultService::setting(d, key, value, clock); });
}

// Trouble that passes by itself: Google's sign-in service or the network.
bool isPassingFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const GoogleUnavailableError &) {
        return true;
    } catch (const TransportError &) {
        return true;
    } catch (const TimeoutError &) {
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<QString> keyOrNone(const std::optional<QString> &stored)
{
    if (!stored || stored->isEmpty())
        return std::nullopt;
    return stored;
}

} // namespace

SyncPageModel::SyncPageModel(QObject *parent)
    : PageViewModel(parent), conflicts_({}, QStringLiteral("id"))
{
    conflicts_.addRole(QByteArrayLiteral("conflictId"), [](const ResultRow &row) { return QVariant(row.text(u"id")); });
    conflicts_.addRole(QByteArrayLiteral("title"), [this](const ResultRow &row) {
        return QVariant(syncConflictTitle(syncConflictFromRow(row), [this](const QString &text) { return translated(text); }));
    });
    conflicts_.addRole(QByteArrayLiteral("detail"), [this](const ResultRow &row) {
        const bool waiting = syncConflictFromRow(row).kind == SyncConflictEntry::Kind::Waiting;
        return QVariant(translated(waiting ? QStringLiteral("Recebido de outro computador; fica à espera porque repete "
                                                            "um valor único ou lhe falta um registo relacionado.")
                                           : QStringLiteral("Editado em dois computadores; as duas versões foram "
                                                            "guardadas.")));
    });
    connect(this, &PageViewModel::languageChanged, this, [this] { conflicts_.recomputeRoles(); });
    // Whatever an operation did to the binding or the key shows once it ends.
    connect(this, &PageViewModel::busyChanged, this, [this] {
        if (!busy() && db())
            (void)readProtection(this);
    });
}

void SyncPageModel::setCoordinator(BackgroundSyncCoordinator *coordinator)
{
    if (coordinator_ == coordinator)
        return;
    if (coordinator_)
        disconnect(coordinator_, nullptr, this, nullptr);
    coordinator_ = coordinator;
    if (coordinator_)
        connect(coordinator_, &BackgroundSyncCoordinator::statusChanged, this, &SyncPageModel::coordinatorChanged);
    emit coordinatorChanged();
}

bool SyncPageModel::notSetUp() const
{
    return coordinator_ && coordinator_->status().state == SyncStatus::State::NotSetUp;
}

bool SyncPageModel::autoRunning() const
{
    return coordinator_ && coordinator_->isRunning();
}

SyncPageModel::~SyncPageModel()
{
    if (session_)
        closeClient(*session_);
    // A dialog still open answers nothing to a flow that can no longer show anything.
    if (keyAnswer_)
        keyAnswer_->resolve(std::nullopt);
    if (newKeyAnswer_)
        newKeyAnswer_->resolve(std::nullopt);
    if (vaultMoveAnswer_)
        vaultMoveAnswer_->resolve(false);
}

void SyncPageModel::servicesReady()
{
    setCoordinator(services()->syncCoordinator());
    if (!db())
        return;
    records_ = DriveVaultService::watchRecords(*db(), this, [this](const DriveVaultService::Records &records) {
        pendingCount_ = records.pending;
        lastSuccessJson_ = records.lastSuccessJson;
        lastFailureJson_ = records.lastFailureJson;
        emit recordChanged();
        emit statusChanged();
    });
    conflicts_.watch(*db(), {QString::fromLatin1(kOpenSyncConflictsSql), {}, 0});
    // Deferred so the first frame never waits for Google.
    QTimer::singleShot(0, this, [this] { (void)restoreSession(this); });
}

QString SyncPageModel::statusMessage() const
{
    // A success said here is stale once a later run has failed, and a
    // failure once a later run has succeeded.
    if (statusKind_ == StatusKind::Success && lastFailureJson_ && lastFailureJson_ != statusFailureSeen_)
        return {};
    if (statusKind_ == StatusKind::Failure && !lastSuccessJson_.isEmpty() && lastSuccessJson_ != statusSuccessSeen_)
        return {};
    return statusMessage_;
}

QString SyncPageModel::pendingText() const
{
    if (pendingCount_ == 0)
        return translated(QStringLiteral("A sincronização verifica todos os dados locais e do Drive"));
    return translated(pendingCount_ == 1 ? QStringLiteral("%1 alteração pendente") : QStringLiteral("%1 alterações pendentes"))
        .arg(pendingCount_);
}

QString SyncPageModel::lastSuccessText() const
{
    return lastSuccessLine(language(), lastSuccessJson_);
}

QString SyncPageModel::lastFailureText() const
{
    return lastFailureLine(language(), lastFailureJson_);
}

QString SyncPageModel::lastSuccessLine(const QString &language, const QString &valueJson)
{
    if (valueJson.isEmpty())
        return {};
    const JsonValue value = parseJson(valueJson);
    const QDateTime at = QDateTime::fromString(value.value(u"at").toString(), Qt::ISODateWithMs);
    if (!at.isValid())
        return {};
    const QDateTime local = at.toLocalTime();
    return translateAppText(language, QStringLiteral("Última sincronização: %1 às %2"))
        .arg(local.toString(QStringLiteral("dd/MM/yyyy")), local.toString(QStringLiteral("HH:mm")));
}

QString SyncPageModel::lastFailureLine(const QString &language, const std::optional<QString> &valueJson)
{
    if (!valueJson)
        return {};
    const JsonValue value = parseJson(*valueJson);
    const QString text = value.isObject() && value.value(u"message").isString()
        ? BackgroundSyncCoordinator::recordedFailure(value, wordsIn(language))
        : translateAppText(language, QStringLiteral("Não foi possível concluir a última sincronização."));
    return translateAppText(language, QStringLiteral("Última tentativa falhou: %1")).arg(text);
}

Wording SyncPageModel::wordsIn(const QString &language)
{
    return [language](const QString &portuguese) { return translateAppText(language, portuguese); };
}

DriveVaultService SyncPageModel::vault(const GoogleDriveSession &session) const
{
    const QString documents = documents_.isEmpty() ? DatabaseLocation::platform().documentsDirectory : documents_;
    DriveVaultService service(*db(), session, google().secrets(), documents);
    service.setWording(wordsIn(language()));
    return service;
}

void SyncPageModel::takeSession(GoogleDriveSession session)
{
    if (session_)
        closeClient(*session_);
    email_ = session.email;
    session_ = std::move(session);
    emit sessionChanged();
    (void)readProtection(this);
}

void SyncPageModel::dropSession()
{
    if (session_)
        closeClient(*session_);
    session_.reset();
    email_.clear();
    emit sessionChanged();
    if (std::exchange(unprotected_, false))
        emit protectionChanged();
}

void SyncPageModel::setStatus(const QString &portuguese, StatusKind kind)
{
    setStatusTranslated(translated(portuguese), kind);
}

void SyncPageModel::setStatusTranslated(const QString &text, StatusKind kind)
{
    statusMessage_ = text;
    statusKind_ = kind;
    statusSuccessSeen_ = lastSuccessJson_;
    statusFailureSeen_ = lastFailureJson_;
    emit statusChanged();
}

void SyncPageModel::setProgress(const QString &shown)
{
    progressText_ = shown;
    emit progressChanged();
}

DriveVaultService::Progress SyncPageModel::progressReporter()
{
    QPointer<SyncPageModel> self(this);
    return [self](const QString &text) {
        if (self)
            self->setProgress(text);
    };
}

void SyncPageModel::showError(const QString &message, const std::exception_ptr &error)
{
    if (alerts())
        alerts()->showTranslatedAlert(
            this, AppAlerts::errorText(translated(message), errorMessage(error, wordsIn(language()))),
            QStringLiteral("Operação não concluída"), AppAlerts::Error);
}

void SyncPageModel::saveFailure(const Sentence &failure)
{
    (void)writeSetting(*db(), clock(), QString::fromLatin1(DriveVaultService::kLastFailureKey),
                       BackgroundSyncCoordinator::failureRecord(failure, isoNow(clock())));
}

QFuture<std::optional<QString>> SyncPageModel::askRecoveryKey(const QString &title)
{
    if (keyAnswer_)
        keyAnswer_->resolve(std::nullopt);
    keyAnswer_.emplace();
    const auto future = keyAnswer_->future();
    emit recoveryKeyRequested(title);
    return future;
}

QFuture<std::optional<QString>> SyncPageModel::askNewShopKey(const QString &key)
{
    if (newKeyAnswer_)
        newKeyAnswer_->resolve(std::nullopt);
    newKeyAnswer_.emplace();
    const auto future = newKeyAnswer_->future();
    emit newShopKeyRequested(key);
    return future;
}

QFuture<bool> SyncPageModel::askVaultMove()
{
    if (vaultMoveAnswer_)
        vaultMoveAnswer_->resolve(false);
    vaultMoveAnswer_.emplace();
    const auto future = vaultMoveAnswer_->future();
    emit vaultMoveRequested();
    return future;
}

void SyncPageModel::answerVaultMove(bool confirmed)
{
    if (const auto answer = std::exchange(vaultMoveAnswer_, std::nullopt))
        answer->resolve(confirmed);
}

void SyncPageModel::answerRecoveryKey(const QString &key)
{
    if (!keyAnswer_)
        return;
    const auto answer = std::exchange(keyAnswer_, std::nullopt);
    answer->resolve(key.isEmpty() ? std::nullopt : std::optional<QString>(key));
}

void SyncPageModel::answerNewShopKey(const QString &key)
{
    if (!newKeyAnswer_)
        return;
    const auto answer = std::exchange(newKeyAnswer_, std::nullopt);
    const QString trimmed = key.trimmed();
    answer->resolve(trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
}

void SyncPageModel::connectDrive()
{
    if (busy() || !db() || !services())
        return;
    (void)connectFlow(this);
}

void SyncPageModel::synchronize()
{
    if (busy() || !db() || !services())
        return;
    (void)synchronizeFlow(this);
}

void SyncPageModel::protectShop()
{
    if (busy() || !db() || !services() || !session_)
        return;
    (void)protectFlow(this);
}

void SyncPageModel::updateKey()
{
    if (busy() || !db() || !services() || !session_)
        return;
    (void)updateKeyFlow(this);
}

void SyncPageModel::rotateKey()
{
    if (busy() || !db() || !services() || !session_)
        return;
    (void)rotateKeyFlow(this);
}

void SyncPageModel::showKey()
{
    if (busy() || !db() || !services() || !session_)
        return;
    (void)showKeyFlow(this);
}

void SyncPageModel::disconnectDrive()
{
    if (busy() || !db() || !services())
        return;
    (void)disconnectFlow(this);
}

QFuture<bool> SyncPageModel::prepareGoogle(QPointer<SyncPageModel> self)
{
    if (!self->services())
        co_return false;
    if (!self->coordinator_)
        co_return !self->google().settings().clientId.isEmpty();
    auto prepared = self->coordinator_->prepareSignIn();
    co_return co_await awaited(prepared);
}

QFuture<void> SyncPageModel::restoreSession(QPointer<SyncPageModel> self)
{
    try {
        GoogleDriveAuthService *google = self->services() ? &self->google() : nullptr;
        auto prepared = prepareGoogle(self);
        const bool ready = co_await awaited(prepared);
        if (!ready || !self || !google)
            co_return;
        auto readCall = readBinding(*self->db());
        const std::optional<JsonValue> binding = co_await awaited(readCall);
        if (binding && binding->value(u"enabled") == JsonValue(false))
            co_return;
        auto silent = google->reconnectSilently();
        std::optional<GoogleDriveSession> session = co_await awaited(silent);
        if (!session)
            co_return;
        if (!self || self->busy()) {
            closeClient(*session);
            co_return;
        }
        self->takeSession(std::move(*session));
    } catch (...) {
        // The page simply stays in local mode; the log says why.
        qCInfo(lcVault).noquote() << "no silent reconnection:" << errorMessage(std::current_exception());
    }
}

QFuture<void> SyncPageModel::connectFlow(QPointer<SyncPageModel> self)
{
    GoogleDriveAuthService &google = self->google();
    const Clock &clock = self->clock();
    self->setBusy(true);
    try {
        auto prepared = prepareGoogle(self);
        const bool ready = co_await awaited(prepared);
        if (!ready)
            throw StateError(QString::fromUtf8(BackgroundSyncCoordinator::kNotSetUpMessage));
        auto signIn = google.connect();
        GoogleDriveSession session = co_await awaited(signIn);
        if (!self) {
            closeClient(session);
            co_return;
        }
        self->takeSession(session);
        auto binding = ensureVaultBinding(self, session);
        const bool bound = co_await awaited(binding);
        if (bound && self) {
            auto saved = writeSetting(*self->db(), clock, QString::fromLatin1(kGoogleDriveKey),
                                      JsonValue(JsonObject{{QStringLiteral("connected"), true},
                                                           {QStringLiteral("email"), session.email}}));
            co_await awaited(saved);
            if (self) {
                auto synced = synchronizeFlow(self);
                co_await awaited(synced);
            }
        }
    } catch (...) {
        if (self)
            self->showError(QStringLiteral("Não foi possível concluir a ligação ao Google Drive."),
                            std::current_exception());
    }
    if (self)
        self->setBusy(false);
}

QFuture<bool> SyncPageModel::ensureVaultBinding(QPointer<SyncPageModel> self, GoogleDriveSession session)
{
    GoogleDriveAuthService &google = self->google();
    DriveVaultService service = self->vault(session);
    auto companyCall = companyId(*self->db());
    const QString company = co_await awaited(companyCall);
    auto claimsCall = service.identity().claims();
    const QList<VaultClaim> all = co_await awaited(claimsCall);
    const bool claimed =
        std::any_of(all.cbegin(), all.cend(), [&](const VaultClaim &c) { return c.companyId == company; });
    auto keyCall = google.secrets()->read(DriveVaultService::keySecretName(company, session.accountId));
    const std::optional<QString> storedText = co_await awaited(keyCall);
    const std::optional<QString> stored = keyOrNone(storedText);

    // A shop still on the operation log (it kept the log's key here, or has
    // exchanged operations) leaves it for the vault only once asked: the
    // other computers stay on the log until each does the same.
    auto modeCall = self->db()->run([](AppDatabase &d) { return DriveVaultService::operationLogInUse(d); });
    const bool logInUse = co_await awaited(modeCall);
    auto bindingCall = readBinding(*self->db());
    const std::optional<JsonValue> binding = co_await awaited(bindingCall);
    if (!binding && (logInUse || stored)) {
        if (!self)
            co_return false;
        auto asked = self->askVaultMove();
        const bool confirmed = co_await awaited(asked);
        if (!confirmed || !self)
            co_return false;
    }

    if (!claimed && stored) {
        auto restore = service.restoreAssociation();
        co_await awaited(restore);
        co_return true;
    }
    if (!claimed) {
        if (!self)
            co_return false;
        auto asked = self->askNewShopKey(VaultCipher::newRecoveryKey());
        const std::optional<QString> key = co_await awaited(asked);
        if (!key || !self)
            co_return false;
        auto registered = service.registerShop(*key);
        co_await awaited(registered);
        if (self)
            self->setStatus(QStringLiteral("Loja associada à conta Google. Guarde a chave de recuperação apresentada."),
                            StatusKind::Success);
        co_return true;
    }
    const VaultClaim active = DriveVaultIdentity::active(all, company, session.accountId);
    if (stored) {
        auto reconnect = service.reconnect(active);
        co_await awaited(reconnect);
        co_return true;
    }
    if (!self)
        co_return false;
    auto asked = self->askRecoveryKey(QStringLiteral("Ligar à loja existente"));
    const std::optional<QString> key = co_await awaited(asked);
    if (!key || !self)
        co_return false;
    auto reconnect = service.reconnect(active, *key);
    co_await awaited(reconnect);
    co_return true;
}

QFuture<void> SyncPageModel::synchronizeFlow(QPointer<SyncPageModel> self)
{
    if (!self->session_) {
        auto connecting = connectFlow(self);
        co_await awaited(connecting);
        co_return;
    }
    GoogleDriveAuthService &google = self->google();
    // Offline: nothing is recorded, and the page does not turn busy.
    auto online = ConnectivityService(google.settings().reachabilityUrl).hasInternet();
    const bool reachable = co_await awaited(online);
    if (!self)
        co_return;
    if (!reachable) {
        self->setStatus(QStringLiteral("Offline. As alterações continuam seguras e serão sincronizadas depois."));
        co_return;
    }
    self->setBusy(true);
    try {
        // A fresh token first: no Drive request goes out with one that may
        // have expired. Google's passing trouble fails this attempt and keeps
        // the session; a grant that is gone or refused ends it.
        auto silent = google.reconnectSilently();
        std::optional<GoogleDriveSession> fresh;
        std::exception_ptr renewal;
        try {
            std::optional<GoogleDriveSession> got = co_await awaited(silent);
            fresh = std::move(got);
        } catch (...) {
            renewal = std::current_exception();
        }
        if (!self) {
            if (fresh)
                closeClient(*fresh);
            co_return;
        }
        if (renewal) {
            if (!isPassingFailure(renewal))
                self->dropSession();
            std::rethrow_exception(renewal);
        }
        if (!fresh) {
            self->dropSession();
            throw StateError(QString::fromUtf8(kSignedOutMessage));
        }
        self->takeSession(*fresh);
        const GoogleDriveSession session = *self->session_;
        auto readCall = readBinding(*self->db());
        const std::optional<JsonValue> binding = co_await awaited(readCall);
        std::optional<QString> stored;
        if (binding) {
            auto keyCall = google.secrets()->read(DriveVaultService::keySecretName(
                binding->value(u"companyId").toString(), session.accountId));
            const std::optional<QString> storedText = co_await awaited(keyCall);
            stored = keyOrNone(storedText);
        }
        const bool ready = binding && binding->value(u"enabled") == JsonValue(true)
            && binding->value(u"accountId").toString() == session.accountId && stored;
        bool bound = ready;
        if (!ready && self) {
            auto ensured = ensureVaultBinding(self, session);
            const bool answered = co_await awaited(ensured);
            bound = answered;
        }
        if (bound && self) {
            auto sync = self->vault(session).synchronize(self->progressReporter());
            const QString summary = co_await awaited(sync);
            if (self)
                self->setStatusTranslated(summary, StatusKind::Success);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const Sentence failure = BackgroundSyncCoordinator::failureSentence(error);
        if (self) {
            self->saveFailure(failure);
            const QString message = failure.in(wordsIn(self->language()));
            self->setStatusTranslated(self->translated(QStringLiteral("Sincronização não concluída: %1")).arg(message),
                                      StatusKind::Failure);
            if (self->alerts())
                self->alerts()->showTranslatedAlert(
                    self,
                    AppAlerts::errorText(self->translated(QStringLiteral("Não foi possível sincronizar.")),
                                         message),
                    QStringLiteral("Operação não concluída"), AppAlerts::Error);
        }
    }
    if (self) {
        self->setProgress({});
        self->setBusy(false);
    }
}

QFuture<void> SyncPageModel::updateKeyFlow(QPointer<SyncPageModel> self)
{
    auto asked = self->askRecoveryKey(QStringLiteral("Atualizar chave da loja"));
    const std::optional<QString> key = co_await awaited(asked);
    if (!key || !self || !self->session_)
        co_return;
    self->setBusy(true);
    bool updated = false;
    try {
        const GoogleDriveSession session = *self->session_;
        DriveVaultService service = self->vault(session);
        auto companyCall = companyId(*self->db());
        const QString company = co_await awaited(companyCall);
        auto claimsCall = service.identity().claims();
        const QList<VaultClaim> all = co_await awaited(claimsCall);
        const VaultClaim active = DriveVaultIdentity::active(all, company, session.accountId);
        auto reconnect = service.reconnect(active, *key);
        co_await awaited(reconnect);
        if (self) {
            auto cleared = self->db()->run([](AppDatabase &d) {
                removeAppSetting(d, QString::fromLatin1(DriveVaultService::kLastFailureKey));
            });
            co_await awaited(cleared);
        }
        updated = true;
    } catch (...) {
        if (self)
            self->showError(QStringLiteral("Não foi possível atualizar a chave."), std::current_exception());
    }
    if (!self)
        co_return;
    self->setBusy(false);
    if (!updated || !self->alerts())
        co_return;
    auto shown = self->alerts()->showAppAlert(self, QStringLiteral("Chave atualizada. A sincronização automática foi retomada."));
    co_await awaited(shown);
    if (self && !self->busy()) {
        auto synced = synchronizeFlow(self);
        co_await awaited(synced);
    }
}

QFuture<void> SyncPageModel::rotateKeyFlow(QPointer<SyncPageModel> self)
{
    self->setBusy(true);
    try {
        auto rotation = self->vault(*self->session_).rotateKey(self->progressReporter());
        const QString key = co_await awaited(rotation);
        if (self) {
            self->setStatus(QStringLiteral("Nova chave gerada e loja republicada no Drive."), StatusKind::Success);
            emit self->keyShown(key, QStringLiteral("Nova chave da loja"),
                                QStringLiteral("Importante: informe esta chave em todos os dispositivos associados à "
                                               "loja (Sincronização → Atualizar chave) para que continuem a "
                                               "sincronizar. Até lá, esses dispositivos não enviam nem recebem "
                                               "alterações. Guarde a chave num local seguro."));
        }
    } catch (...) {
        if (self)
            self->showError(QStringLiteral("Não foi possível gerar a nova chave."), std::current_exception());
    }
    if (self) {
        self->setProgress({});
        self->setBusy(false);
    }
}

QFuture<void> SyncPageModel::showKeyFlow(QPointer<SyncPageModel> self)
{
    GoogleDriveAuthService &google = self->google();
    std::optional<QString> key;
    try {
        const QString account = self->session_->accountId;
        auto current = self->vault(*self->session_).currentKey();
        std::optional<QString> got = co_await awaited(current);
        key = std::move(got);
        if (!self)
            co_return;
        auto readCall = readBinding(*self->db());
        const std::optional<JsonValue> binding = co_await awaited(readCall);
        if (!key && !binding && self) {
            // Not in the vault yet: the operation log's key, kept for the shop and this account.
            auto companyCall = companyId(*self->db());
            const QString company = co_await awaited(companyCall);
            auto keyCall = google.secrets()->read(DriveVaultService::keySecretName(company, account));
            const std::optional<QString> stored = co_await awaited(keyCall);
            key = keyOrNone(stored);
        }
    } catch (...) {
        key.reset();
    }
    if (!self)
        co_return;
    if (!key) {
        if (self->alerts())
            self->alerts()->showAppError(
                self, QStringLiteral("Este dispositivo não tem a chave da loja. Use \"Gerar nova chave\" no computador principal."));
        co_return;
    }
    emit self->keyShown(*key, QStringLiteral("Chave de recuperação"),
                        QStringLiteral("Use esta chave para ligar outros dispositivos a esta loja. Guarde-a num local seguro."));
}

QFuture<void> SyncPageModel::readProtection(QPointer<SyncPageModel> self)
{
    // Only the latest read counts: an earlier one may end after it.
    const int read = ++self->protectionReads_;
    bool unprotected = false;
    try {
        if (self->session_) {
            // A session came through the shell's sign-in.
            GoogleDriveAuthService &google = self->google();
            const QString account = self->session_->accountId;
            auto readCall = readBinding(*self->db());
            const std::optional<JsonValue> binding = co_await awaited(readCall);
            if (self && !binding) {
                auto companyCall = companyId(*self->db());
                const QString company = co_await awaited(companyCall);
                auto keyCall = OperationLogKey::read(google.secrets(), company, account);
                const OperationLogKey key = co_await awaited(keyCall);
                unprotected = !key.kept;
            }
        }
    } catch (...) {
        qCInfo(lcVault).noquote() << "protection not read:" << errorMessage(std::current_exception());
    }
    if (!self || read != self->protectionReads_)
        co_return;
    if (!self->session_)
        unprotected = false;
    if (std::exchange(self->unprotected_, unprotected) != unprotected)
        emit self->protectionChanged();
}

QFuture<void> SyncPageModel::protectFlow(QPointer<SyncPageModel> self)
{
    // A key the log made before owners were asked: shown to keep, as a new
    // shop's key is. Without one, the shop is protected by its vault.
    GoogleDriveAuthService &google = self->google();
    self->setBusy(true);
    std::optional<OperationLogKey> unkept;
    QString company;
    try {
        auto readCall = readBinding(*self->db());
        const std::optional<JsonValue> binding = co_await awaited(readCall);
        if (self && !binding) {
            auto companyCall = companyId(*self->db());
            company = co_await awaited(companyCall);
            auto keyCall = OperationLogKey::read(google.secrets(), company, self->session_->accountId);
            const OperationLogKey key = co_await awaited(keyCall);
            if (key.key && !key.kept)
                unkept = key;
        }
    } catch (...) {
        if (self)
            self->showError(QStringLiteral("Não foi possível proteger a loja."), std::current_exception());
        if (self)
            self->setBusy(false);
        co_return;
    }
    if (!self)
        co_return;
    if (!unkept) {
        self->setBusy(false);
        auto synced = synchronizeFlow(self);
        co_await awaited(synced);
        co_return;
    }
    auto asked = self->askNewShopKey(*unkept->key);
    const std::optional<QString> answer = co_await awaited(asked);
    if (!self)
        co_return;
    if (answer && self->session_) {
        try {
            auto keeping = OperationLogKey::keep(google.secrets(), company,
                                                 self->session_->accountId, *unkept->key);
            co_await awaited(keeping);
            if (self) {
                self->setStatus(QStringLiteral("Chave guardada. A loja volta a sincronizar com o Google Drive."),
                                StatusKind::Success);
                if (self->coordinator_)
                    (void)self->coordinator_->synchronizeIfAuthorized();
            }
        } catch (...) {
            if (self)
                self->showError(QStringLiteral("Não foi possível proteger a loja."), std::current_exception());
        }
    }
    if (self)
        self->setBusy(false);
}

QFuture<void> SyncPageModel::disconnectFlow(QPointer<SyncPageModel> self)
{
    GoogleDriveAuthService &google = self->google();
    self->setBusy(true);
    try {
        AppDatabase *db = self->db();
        auto unbind = VaultLock::run<void>([db, clock = &self->clock()] {
            return db->run([clock](AppDatabase &d) {
                if (const auto binding = DriveVaultService::binding(d)) {
                    JsonObject object = binding->object();
                    for (auto &[key, value] : object) {
                        if (key == u"enabled")
                            value = false;
                    }
                    DriveVaultService::setting(d, QString::fromLatin1(DriveVaultService::kBindingKey),
                                               JsonValue(std::move(object)), *clock);
                }
                DriveVaultService::setting(d, QString::fromLatin1(kGoogleDriveKey),
                                           JsonValue(JsonObject{{QStringLiteral("connected"), false}}), *clock);
            });
        });
        co_await awaited(unbind);
        if (self) {
            self->dropSession();
            self->setStatus(QStringLiteral("Conta desconectada. Dados e alterações locais preservados."));
        }
        auto forget = google.disconnect();
        co_await awaited(forget);
    } catch (...) {
        if (self)
            self->showError(QStringLiteral("Não foi possível concluir a saída da conta Google."),
                            std::current_exception());
    }
    if (self)
        self->setBusy(false);
}

} // namespace korvane

#include "moc_sync_page_model.cpp"
