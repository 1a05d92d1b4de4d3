/*
 * Drives the synchronisation page: signing in to Google, binding the shop to a Drive vault,
 * synchronizing on request and signing out. The public operations refuse to start while the page
 * is busy and launch coroutines that show their own errors. connectFlow ends in synchronizeFlow,
 * which in turn goes to connectFlow when there is no session. A question to the user is a signal
 * sent out and an answer method called back, joined by a pending future. takeSession and
 * dropSession are where session_ changes, and both close the old client first.
 */
#include "features/synchronization/presentation/sync_page_model.h"

#include "core/database/app_database.h"
#include "core/database/database_location.h"
#include "core/network/bearer_client.h"
#include "core/network/connectivity_service.h"
#include "core/network/drive_errors.h"
#include "core/sync/background_sync_coordinator.h"
#include "core/network/vault_secrets.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/utils/log_categories.h"
#include "l10n/app_wording.h"

#include <QDateTime>
#include <QTimer>

namespace korvane {

using async::awaited;

namespace {

const char *const kGoogleDriveKey = "sync.google_drive";

void closeClient(const GoogleDriveSession &session)
{
    // A session without a client is accepted, so callers need not test for one.
    if (session.client)
        session.client->close();
}

QString isoNow(const Clock &clock)
{
    // UTC with milliseconds: a clock at 0 gives 1970-01-01T00:00:00.000Z.
    return QDateTime::fromMSecsSinceEpoch(clock.nowUtc().millis(), Qt::UTC).toString(Qt::ISODateWithMs);
}

// clock: the shell's, which outlives the job.
QFuture<void> writeSetting(AppDatabase &db, const Clock &clock, const QString &key, JsonValue value)
{
    // The key and the value are copied because the job may run after the caller has returned.
    return db.run([key, value, &clock](AppDatabase &d) { DriveVaultService::setting(d, key, value, clock); });
}

// Trouble that passes by itself: Google's sign-in service or the network.
bool isPassingFailure(const std::exception_ptr &error)
{
    // Rethrowing is how the type behind an exception_ptr is found, and the pointer must not be
    // null. A type not named below counts as lasting, which in synchronizeFlow costs the page its
    // session.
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

} // namespace

SyncPageModel::SyncPageModel(QObject *parent) : PageViewModel(parent)
{
    // Whatever an operation did to the binding or the key shows once it ends.
    connect(this, &PageViewModel::busyChanged, this, [this] {
        // Only the end of busy matters here; the signal also fires when it begins.
        if (!busy() && db())
            (void)readProtection(this);
    });
}

void SyncPageModel::setRecords(SyncRecordsModel *records)
{
    if (records_ == records)
        return;
    // Cuts the replaced model off, so its later changes no longer refresh this page's status.
    if (records_)
        disconnect(records_, nullptr, this, nullptr);
    records_ = records;
    if (records_)
        connect(records_, &SyncRecordsModel::recordChanged, this, &SyncPageModel::statusChanged);
    emit recordsChanged();
    // statusMessage compares its text with the records, so another model can change what is shown
    // even though no new text was set.
    emit statusChanged();
}

void SyncPageModel::setCoordinator(BackgroundSyncCoordinator *coordinator)
{
    if (coordinator_ == coordinator)
        return;
    if (coordinator_)
        disconnect(coordinator_, nullptr, this, nullptr);
    coordinator_ = coordinator;
    // One signal serves both a new coordinator and a new status of the same one, since notSetUp
    // and autoRunning depend on both.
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
}

void SyncPageModel::servicesReady()
{
    // Done before the database check, so the coordinator's state is available even on a page
    // without a database.
    setCoordinator(services()->syncCoordinator());
    if (!db())
        return;
    // Deferred so the first frame never waits for Google.
    QTimer::singleShot(0, this, [this] { (void)restoreSession(this); });
}

QString SyncPageModel::statusMessage() const
{
    // A success said here is stale once a later run has failed, and a
    // failure once a later run has succeeded.
    if (records_) {
        const std::optional<QString> &failure = records_->lastFailureJson();
        const QString &success = records_->lastSuccessJson();
        // The marks are the records as they stood when the text was set. A success set while the
        // last failure was F1 stays visible until the record holds F2; a failure record that has
        // been cleared hides nothing.
        if (statusKind_ == StatusKind::Success && failure && failure != statusFailureSeen_)
            return {};
        // The same rule the other way round. An empty success record means there is no later
        // success, so the failure stays visible.
        if (statusKind_ == StatusKind::Failure && !success.isEmpty() && success != statusSuccessSeen_)
            return {};
    }
    return statusMessage_;
}

DriveVaultService SyncPageModel::vault(const GoogleDriveSession &session) const
{
    // A folder set on the page replaces the platform's own. The service is built anew for each
    // call, so it carries the session passed in and the language of the moment; db() must not be
    // null.
    const QString documents = documents_.isEmpty() ? DatabaseLocation::platform().documentsDirectory : documents_;
    DriveVaultService service(*db(), session, google().secrets(), documents, clock(), uuids());
    service.setWording(appWording(language()));
    return service;
}

void SyncPageModel::takeSession(GoogleDriveSession session)
{
    // The old client is closed here because the assignment below discards the page's last hold on
    // that session.
    if (session_)
        closeClient(*session_);
    // Read before the move below, after which the parameter can no longer be relied on to hold it.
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
    // Without a session there is nothing to warn about, so the flag falls at once and does not
    // wait for the read that follows an operation.
    if (std::exchange(unprotected_, false))
        emit protectionChanged();
}

void SyncPageModel::setStatus(const QString &portuguese, StatusKind kind)
{
    // The translated text is what gets stored. Text already in the user's language, such as a
    // synchronization summary, goes straight to setStatusTranslated.
    setStatusTranslated(translated(portuguese), kind);
}

void SyncPageModel::setStatusTranslated(const QString &text, StatusKind kind)
{
    statusMessage_ = text;
    statusKind_ = kind;
    // Notes which records are already known, so that statusMessage can tell a later run from the
    // ones before this text.
    statusSuccessSeen_ = records_ ? records_->lastSuccessJson() : QString();
    statusFailureSeen_ = records_ ? records_->lastFailureJson() : std::nullopt;
    emit statusChanged();
}

void SyncPageModel::setProgress(const QString &shown)
{
    progressText_ = shown;
    emit progressChanged();
}

DriveVaultService::Progress SyncPageModel::progressReporter()
{
    // The vault may report progress after the page has closed; the text is then dropped.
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
            this, AppAlerts::errorText(translated(message), errorMessage(error, appWording(language()))),
            QStringLiteral("Operação não concluída"), AppAlerts::Error);
}

// The write is not awaited, so the caller can show the failure at once. It uses the same key that
// updateKeyFlow clears when a new recovery key works.
void SyncPageModel::saveFailure(const Sentence &failure)
{
    (void)writeSetting(*db(), clock(), QString::fromLatin1(DriveVaultService::kLastFailureKey),
                       BackgroundSyncCoordinator::failureRecord(failure, isoNow(clock())));
}

QFuture<std::optional<QString>> SyncPageModel::askRecoveryKey(const QString &title)
{
    // The question is opened before the signal goes out. A directly connected handler could answer
    // during the emit, and that answer needs a question already waiting for it.
    auto future = keyAnswer_.ask();
    emit recoveryKeyRequested(title);
    return future;
}

QFuture<std::optional<QString>> SyncPageModel::askNewShopKey(const QString &key)
{
    auto future = newKeyAnswer_.ask();
    emit newShopKeyRequested(key);
    return future;
}

VaultBindingQuestions SyncPageModel::questions()
{
    // The binding may ask after the page has closed. Each callback then answers by itself, with
    // false or with no key, so the binding is not left waiting for a user who cannot reply.
    QPointer<SyncPageModel> self(this);
    return {
        [self] {
            if (!self)
                return async::ready(false);
            auto future = self->vaultMoveAnswer_.ask();
            emit self->vaultMoveRequested();
            return future;
        },
        [self](const QString &key) {
            return self ? self->askNewShopKey(key) : async::ready(std::optional<QString>());
        },
        [self](const QString &title) {
            return self ? self->askRecoveryKey(title) : async::ready(std::optional<QString>());
        },
    };
}

void SyncPageModel::answerVaultMove(bool confirmed)
{
    vaultMoveAnswer_.answer(confirmed);
}

void SyncPageModel::answerRecoveryKey(const QString &key)
{
    // An empty text means the user gave no key, and the flow that asked receives an empty
    // optional.
    keyAnswer_.answer(key.isEmpty() ? std::nullopt : std::optional<QString>(key));
}

void SyncPageModel::answerNewShopKey(const QString &key)
{
    // Trimmed before the test, so an answer made only of blanks counts as none.
    const QString trimmed = key.trimmed();
    newKeyAnswer_.answer(trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
}

void SyncPageModel::connectDrive()
{
    if (busy() || !db() || !services())
        return;
    (void)connectFlow(this);
}

void SyncPageModel::synchronize()
{
    // No session is asked for, unlike in the key operations: synchronizeFlow connects first when
    // there is none.
    if (busy() || !db() || !services())
        return;
    (void)synchronizeFlow(this);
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
    // Without a coordinator, a configured client id is all that sign-in needs. With one, the
    // coordinator prepares the sign-in and its answer is used.
    if (!self->coordinator_)
        co_return !self->google().settings().clientId.isEmpty();
    auto prepared = self->coordinator_->prepareSignIn();
    co_return co_await awaited(prepared);
}

QFuture<void> SyncPageModel::restoreSession(QPointer<SyncPageModel> self)
{
    try {
        // Taken before the first wait, so it can be used afterwards without reading it through the
        // page again. It is null when there are no services.
        GoogleDriveAuthService *google = self->services() ? &self->google() : nullptr;
        auto prepared = prepareGoogle(self);
        const bool ready = co_await awaited(prepared);
        if (!ready || !self || !google)
            co_return;
        auto readCall = readBinding(*self->db());
        const std::optional<JsonValue> binding = co_await awaited(readCall);
        // This is the mark disconnectFlow leaves, so a user who signed out is not signed in again
        // when the page next opens. A shop with no binding at all still goes on.
        if (binding && binding->value(u"enabled") == JsonValue(false))
            co_return;
        auto silent = google->reconnectSilently();
        std::optional<GoogleDriveSession> session = co_await awaited(silent);
        if (!session)
            co_return;
        // Restoring does not raise busy, so the user may have started an operation meanwhile. That
        // operation wins, and the session nobody will take is closed here.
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
    // Both references are taken while the page is certain to exist; the waits below may outlast
    // it.
    GoogleDriveAuthService &google = self->google();
    const Clock &clock = self->clock();
    self->setBusy(true);
    try {
        auto prepared = prepareGoogle(self);
        const bool ready = co_await awaited(prepared);
        // Thrown and not returned, so that a missing setup reaches the user through the same alert
        // as any other failed connection.
        if (!ready)
            throw StateError(QString::fromUtf8(BackgroundSyncCoordinator::kNotSetUpMessage));
        auto signIn = google.connect();
        GoogleDriveSession session = co_await awaited(signIn);
        if (!self) {
            closeClient(session);
            co_return;
        }
        // Taken before the binding is settled, so the account stays signed in even if the user
        // declines to bind the shop.
        self->takeSession(session);
        auto binding = ensureVaultBinding(self, session);
        const bool bound = co_await awaited(binding);
        if (bound && self) {
            // Recorded as connected only once the shop is bound, not on sign-in alone.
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
    // synchronizeFlow returns without touching busy when offline, so the state raised by this flow
    // has to be lowered here. After a full run it is already down.
    if (self)
        self->setBusy(false);
}

QFuture<bool> SyncPageModel::ensureVaultBinding(QPointer<SyncPageModel> self, GoogleDriveSession session)
{
    // The session parameter is taken by value because the coroutine keeps its own copy across the
    // wait, while session_ may change.
    auto binding = bindShopToVault(*self->db(), self->vault(session), session, self->google().secrets(),
                                   self->questions());
    const VaultBinding bound = co_await awaited(binding);
    if (bound == VaultBinding::Registered && self)
        self->setStatus(QStringLiteral("Loja associada à conta Google. Guarde a chave de recuperação apresentada."),
                        StatusKind::Success);
    // Every outcome but Unbound lets the caller go on; only Registered also sets a status about
    // the recovery key.
    co_return bound != VaultBinding::Unbound;
}

QFuture<void> SyncPageModel::synchronizeFlow(QPointer<SyncPageModel> self)
{
    if (!self->session_) {
        // connectFlow runs this flow again once it has a session and a binding, so nothing is left
        // to do here afterwards.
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
        // The error is set aside so that the page can be checked first. A renewed session is then
        // closed rather than lost if the page has gone.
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
            // A TimeoutError, for instance, keeps session_ for the next attempt, while an unlisted
            // error drops it. Both are rethrown, so the outer handler records and shows either
            // one.
            if (!isPassingFailure(renewal))
                self->dropSession();
            std::rethrow_exception(renewal);
        }
        // No error and no session either: the sign-in is over, so it is handled like a refusal,
        // with its own message.
        if (!fresh) {
            self->dropSession();
            throw StateError(QString::fromUtf8(kSignedOutMessage));
        }
        self->takeSession(*fresh);
        // Copied after the renewal, so all the Drive work below uses the fresh session even if
        // session_ changes during a wait.
        const GoogleDriveSession session = *self->session_;
        auto readCall = readBinding(*self->db());
        const std::optional<JsonValue> binding = co_await awaited(readCall);
        std::optional<QString> stored;
        if (binding) {
            auto keyCall = google.secrets()->read(DriveVaultService::keySecretName(
                binding->value(u"companyId").toString(), session.accountId));
            const std::optional<QString> storedText = co_await awaited(keyCall);
            stored = keptKey(storedText);
        }
        // Ready takes four things: a binding, its enabled mark, the same account and a kept key on
        // this device. A binding made with account A while B is signed in fails the third and goes
        // through ensureVaultBinding.
        const bool ready = binding && binding->value(u"enabled") == JsonValue(true)
            && binding->value(u"accountId").toString() == session.accountId && stored;
        bool bound = ready;
        if (!ready && self) {
            auto ensured = ensureVaultBinding(self, session);
            const bool answered = co_await awaited(ensured);
            bound = answered;
        }
        // If the shop is still unbound, the attempt ends quietly: nothing is synchronized and no
        // failure is recorded.
        if (bound && self) {
            auto sync = self->vault(session).synchronize(self->progressReporter());
            const QString summary = co_await awaited(sync);
            if (self)
                self->setStatusTranslated(summary, StatusKind::Success);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // One sentence serves twice: it is stored as the failure record and then worded in the
        // page's language for the status and the alert.
        const Sentence failure = BackgroundSyncCoordinator::failureSentence(error);
        if (self) {
            self->saveFailure(failure);
            const QString message = failure.in(appWording(self->language()));
            // The record saved just above cannot hide this text, because a failure status gives
            // way only to a changed success record.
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
    // Both outcomes meet here, after the status is set; lowering busy also starts a new protection
    // read.
    if (self) {
        self->setProgress({});
        self->setBusy(false);
    }
}

QFuture<void> SyncPageModel::disconnectFlow(QPointer<SyncPageModel> self)
{
    GoogleDriveAuthService &google = self->google();
    self->setBusy(true);
    try {
        AppDatabase *db = self->db();
        auto unbind = VaultLock::run<void>([db, clock = &self->clock()] {
            return db->run([clock](AppDatabase &d) {
                // The binding is switched off, not removed. Its other entries are written back as
                // they were, so it still names the company and the account.
                if (const auto binding = DriveVaultService::binding(d)) {
                    JsonObject object = binding->object();
                    for (auto &[key, value] : object) {
                        if (key == u"enabled")
                            value = false;
                    }
                    DriveVaultService::setting(d, QString::fromLatin1(DriveVaultService::kBindingKey),
                                               JsonValue(std::move(object)), *clock);
                }
                // Written whether or not there was a binding, and in the same database job, so a
                // shop that was never bound is marked as disconnected too.
                DriveVaultService::setting(d, QString::fromLatin1(kGoogleDriveKey),
                                           JsonValue(JsonObject{{QStringLiteral("connected"), false}}), *clock);
            });
        });
        co_await awaited(unbind);
        if (self) {
            // The page lets go of the session before Google is contacted. If that call then fails,
            // the binding is already off and the page signed out, and the user sees an alert.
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
