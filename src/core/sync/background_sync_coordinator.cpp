/*
 * Drives the automatic Drive synchronisation as a chain of coroutines over one shared State. A
 * request marks the state as running and enters runAll(), which repeats runOnce() while further
 * requests came in and then reads the status again. A run checks the client id, the connection and
 * the sign-in in that order, then lets synchronizeWith() choose between the vault and the
 * operation log. An error ends up in app_settings through recordFailure(), and refresh() turns
 * what is stored there into the SyncStatus that publish() announces. The work sent to the database
 * worker captures plain values or the clock, not the State.
 */
#include "core/sync/background_sync_coordinator.h"

#include "core/database/app_database.h"
#include "core/database/database_error.h"
#include "core/network/async.h"
#include "core/network/bearer_client.h"
#include "core/network/connectivity_service.h"
#include "core/network/drive_errors.h"
#include "core/sync/drive_vault_service.h"
#include "core/network/secure_storage.h"
#include "core/network/vault_secrets.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"
#include "core/utils/log_categories.h"

#include <QPointer>

namespace korvane {

using async::awaited;

// Each coroutine holds this by shared pointer, so it outlives a coordinator destroyed in the
// middle of a run. The owner pointer then turns null and no signal is sent.
struct BackgroundSyncCoordinator::State {
    AppDatabase *db = nullptr;
    Services services;
    QPointer<BackgroundSyncCoordinator> owner;
    bool running = false;
    bool runAgain = false;
    bool stopped = false;
    // Status reads in flight; stop() waits for them too, so none is left
    // suspended when the program ends.
    int reading = 0;
    // Settles when the runs and reads in progress have ended.
    async::Promise<void> idle;
    SyncStatus status;

    const Clock &clock() const { return services.clock ? *services.clock : Clock::system(); }
};

namespace {

using StatePtr = std::shared_ptr<BackgroundSyncCoordinator::State>;

const QString kFailureKey = QString::fromLatin1(DriveVaultService::kLastFailureKey);

struct InstallationClient {
    QString id;
    QString secret;
};

// Copied out so that work on the database thread carries its own strings and does not reach into
// State.
InstallationClient clientOf(const BackgroundSyncCoordinator::Services &services)
{
    return {services.installationClientId, services.installationClientSecret};
}

// The form timeOf() reads back: 0 ms becomes 1970-01-01T00:00:00.000Z.
QString isoText(const Timestamp &time)
{
    return QDateTime::fromMSecsSinceEpoch(time.millis(), Qt::UTC).toString(Qt::ISODateWithMs);
}

// A missing or unreadable "at" gives none. A time with an offset is brought to UTC: 10:00 at
// +02:00 becomes 08:00.
std::optional<QDateTime> timeOf(const JsonValue &object)
{
    const QDateTime at = QDateTime::fromString(object.value(u"at").toString(), Qt::ISODateWithMs);
    if (!at.isValid())
        return std::nullopt;
    return at.toUTC();
}

// A missing row, broken JSON and a value that is not an object all count as nothing stored, so a
// damaged record cannot make the status read fail.
std::optional<JsonValue> storedObject(Database &db, const char *key)
{
    const auto row = db.selectFirst(QStringLiteral("SELECT value_json FROM app_settings WHERE key = ?"),
                                    {QString::fromLatin1(key)});
    if (!row)
        return std::nullopt;
    QString error;
    const JsonValue value = parseJson(row->at(0).toText(), &error);
    if (!error.isEmpty() || !value.isObject())
        return std::nullopt;
    return value;
}

// Settings that cannot be read count as having no client id, so a run ends quietly on them and the
// status says NotSetUp.
bool hasClientId(Database &db, const InstallationClient &client)
{
    const Result<GoogleServiceSettings> settings = GoogleServiceSettings::read(db, client.id, client.secret);
    return settings.isSuccess() && !settings.value().clientId.isEmpty();
}

// The stored part of the status: everything but whether a run is going on.
SyncStatus readStored(Database &db, const InstallationClient &client)
{
    SyncStatus status;
    // A missing client id hides a recorded failure, since no run can start until there is one. The
    // last success and the conflicts are still filled in below. With a client id and no failure
    // record the state stays Idle.
    if (!hasClientId(db, client)) {
        status.state = SyncStatus::State::NotSetUp;
        status.message = QString::fromUtf8(BackgroundSyncCoordinator::kNotSetUpMessage);
    } else if (const auto failure = storedObject(db, DriveVaultService::kLastFailureKey)) {
        status.state = SyncStatus::State::Failed;
        status.message = failure->value(u"message").toString();
        status.failedAt = timeOf(*failure);
    }
    if (const auto success = storedObject(db, DriveVaultService::kLastSuccessKey)) {
        status.lastSuccessAt = timeOf(*success);
        status.lastSummary = success->value(u"summary").toString();
    }
    status.pendingConflicts = int(db.selectSingle(QStringLiteral("SELECT COUNT(*) FROM sync_conflicts "
                                                                 "WHERE status IN ('open', 'waiting')"))
                                      .at(0)
                                      .toInteger());
    return status;
}

// Running is laid over the stored state here, so a status read in the middle of a run does not
// show Idle or Failed. The other fields pass through, which means a message from an earlier
// failure can accompany Running. An unchanged status sends no signal.
void publish(const StatePtr &s, SyncStatus status)
{
    if (s->running)
        status.state = SyncStatus::State::Running;
    if (status == s->status)
        return;
    // Stored before the signal, so that a slot calling status() gets the new value.
    s->status = std::move(status);
    if (s->owner)
        emit s->owner->statusChanged();
}

// Both conditions count: a run that ends while a status read is still out leaves idle open, and
// the last one to finish settles it.
void settleIfIdle(const StatePtr &s)
{
    if (!s->running && s->reading == 0)
        s->idle.resolve();
}

QFuture<SyncStatus> refresh(StatePtr s)
{
    const InstallationClient client = clientOf(s->services);
    // A settled promise cannot be waited on again, so new work needs a fresh one. A pending one is
    // kept, because stop() may already have handed out its future.
    if (s->idle.isSettled())
        s->idle = async::Promise<void>();
    ++s->reading;
    auto read = s->db->run([client](AppDatabase &db) { return readStored(db, client); });
    SyncStatus stored;
    bool readOk = true;
    try {
        stored = co_await awaited(read);
    } catch (const std::exception &e) {
        qCWarning(lcBackgroundSync, "%s", e.what());
        readOk = false;
    }
    --s->reading;
    // After a failed read the last known status stands. The count has gone down either way, or
    // stop() would wait for ever.
    if (readOk)
        publish(s, stored);
    settleIfIdle(s);
    // The published status and not the one just read, so the caller also sees Running when a run
    // is going on.
    co_return s->status;
}

// Logs the failure and writes it to app_settings, where the live query picks it up. A write that
// fails is only logged, which keeps runOnce() from failing in its turn.
QFuture<void> recordFailure(StatePtr s, std::exception_ptr error)
{
    const Sentence failure = BackgroundSyncCoordinator::failureSentence(error);
    qCWarning(lcBackgroundSync).noquote() << BackgroundSyncCoordinator::kLogMessage << failure.in({});
    const JsonValue value = BackgroundSyncCoordinator::failureRecord(failure, isoText(s->clock().nowUtc()));
    // The worker uses this pointer later, so a clock given in Services has to live until the write
    // is done.
    const Clock *clock = &s->clock();
    auto write = s->db->run([value, clock](AppDatabase &db) { DriveVaultService::setting(db, kFailureKey, value, *clock); });
    try {
        co_await awaited(write);
    } catch (const std::exception &e) {
        qCWarning(lcBackgroundSync, "Não foi possível guardar a falha: %s", e.what());
    }
}

// A binding selects the vault mode and its absence the operation log. Both arguments are taken by
// value, so they stay alive in the coroutine while it is suspended.
QFuture<void> synchronizeWith(StatePtr s, GoogleDriveSession session, std::optional<JsonValue> binding)
{
    if (binding) {
        // A binding that is switched off ends the run without an error and does not fall back to
        // the operation log.
        if (binding->value(u"enabled") != JsonValue(true))
            co_return;
        // Checked before the vault service is created, so the shop's data does not go to the Drive
        // of another account.
        if (binding->value(u"accountId").toString() != session.accountId)
            throw StateError(QString::fromUtf8(BackgroundSyncCoordinator::kAccountChangedMessage));
        DriveVaultService service(*s->db, session, s->services.secrets, s->services.documentsDir, s->clock(),
                                  UuidGenerator::instance());
        // The service records "sync.last_success" and clears the failure itself.
        auto sync = service.synchronize();
        (void)co_await awaited(sync);
        co_return;
    }
    if (!s->services.operationLog)
        co_return;
    auto exchange = s->services.operationLog(*s->db, session);
    const bool exchanged = co_await awaited(exchange);
    // False means that nothing was exchanged, so an earlier recorded failure must stay in place.
    if (!exchanged)
        co_return;
    // In this mode the failure record is removed here, after a completed exchange; otherwise the
    // status would stay Failed after a good run.
    auto clear = s->db->run([](AppDatabase &db) {
        db.execute(QStringLiteral("DELETE FROM app_settings WHERE key = ?"), {kFailureKey});
    });
    co_await awaited(clear);
}

// One run; its failure is recorded, never passed on.
QFuture<void> runOnce(StatePtr s)
{
    // Kept for after the try block, because C++ does not allow co_await inside a catch handler and
    // recording the failure has to wait for the database.
    std::exception_ptr failure;
    try {
        const InstallationClient client = clientOf(s->services);
        auto configured = s->db->run([client](AppDatabase &db) { return hasClientId(db, client); });
        const bool setUp = co_await awaited(configured);
        // No client id and no connection are ordinary conditions: the run ends without recording
        // anything, and an older failure record remains.
        if (!setUp)
            co_return;
        auto online = s->services.hasInternet();
        const bool reachable = co_await awaited(online);
        if (!reachable)
            co_return;
        auto signIn = s->services.reconnectSilently();
        const std::optional<GoogleDriveSession> session = co_await awaited(signIn);
        // Read even without a session, because the check at the end needs it to decide whether a
        // missing sign-in is a failure.
        std::optional<JsonValue> binding;
        std::exception_ptr syncFailure;
        try {
            auto readBinding = s->db->run([](AppDatabase &db) { return DriveVaultService::binding(db); });
            binding = co_await awaited(readBinding);
            if (session) {
                auto sync = synchronizeWith(s, *session, binding);
                co_await awaited(sync);
            }
        } catch (...) {
            syncFailure = std::current_exception();
        }
        // The session's client is closed whatever happened.
        if (session && session->client)
            session->client->close();
        // Thrown again only now, after the client is closed, so that the outer handler records it.
        if (syncFailure)
            std::rethrow_exception(syncFailure);
        // Being signed out is a failure only for a shop whose vault binding is enabled. With no
        // binding, or one switched off, the run ends quietly.
        if (!session && binding && binding->value(u"enabled") == JsonValue(true))
            throw StateError(QString::fromUtf8(BackgroundSyncCoordinator::kReconnectMessage));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto record = recordFailure(s, failure);
        co_await awaited(record);
    }
}

QFuture<void> runAll(StatePtr s)
{
    do {
        // Cleared before the run, so a request made during it is not lost. Three requests during
        // one run set the same flag and lead to one more run.
        s->runAgain = false;
        auto run = runOnce(s);
        co_await awaited(run);
    } while (s->runAgain && !s->stopped);
    // Must come before the status read, or publish() would still report Running. A request that
    // arrives during that read starts a new run of its own, and settleIfIdle() then leaves idle
    // open for it.
    s->running = false;
    auto status = refresh(s);
    (void)co_await awaited(status);
    settleIfIdle(s);
}

// Turns a failed Result into a StateError, so that callers waiting on the future get an exception.
QFuture<GoogleServiceSettings> googleSettings(AppDatabase *db, InstallationClient client)
{
    auto read = db->run([client](AppDatabase &d) { return GoogleServiceSettings::read(d, client.id, client.secret); });
    const Result<GoogleServiceSettings> settings = co_await awaited(read);
    if (settings.isFailure())
        throw StateError(settings.failure().message());
    co_return settings.value();
}

// Read each time, so a changed address or client id applies without a restart.
QFuture<bool> prepareSignIn(AppDatabase *db, InstallationClient client, std::shared_ptr<VaultSecrets> secrets)
{
    auto read = googleSettings(db, client);
    const GoogleServiceSettings settings = co_await awaited(read);
    // Without a client id the sign-in service is left as it was.
    if (settings.clientId.isEmpty())
        co_return false;
    GoogleDriveAuthService::instance().configureIfChanged(std::move(secrets), settings);
    co_return true;
}

// The default sign-in. An installation without a client id gives none, as if nobody were signed
// in, while unreadable settings throw and fail the run.
QFuture<std::optional<GoogleDriveSession>> programSignIn(AppDatabase *db, InstallationClient client,
                                                         std::shared_ptr<VaultSecrets> secrets)
{
    auto prepared = prepareSignIn(db, client, std::move(secrets));
    const bool ready = co_await awaited(prepared);
    if (!ready)
        co_return std::nullopt;
    auto signIn = GoogleDriveAuthService::instance().reconnectSilently();
    co_return co_await awaited(signIn);
}

QFuture<bool> programReachability(AppDatabase *db, InstallationClient client)
{
    auto read = googleSettings(db, client);
    GoogleServiceSettings settings;
    try {
        settings = co_await awaited(read);
    } catch (const std::exception &) {
        // Settings that cannot be read count as no connection, which ends the run quietly instead
        // of recording a failure.
        co_return false;
    }
    auto check = ConnectivityService(settings.reachabilityUrl).hasInternet();
    co_return co_await awaited(check);
}

} // namespace

BackgroundSyncCoordinator::BackgroundSyncCoordinator(AppDatabase &db, QObject *parent)
    : BackgroundSyncCoordinator(db, Services{}, parent)
{
}

BackgroundSyncCoordinator::BackgroundSyncCoordinator(AppDatabase &db, Services services, QObject *parent)
    : QObject(parent), s_(std::make_shared<State>())
{
    s_->db = &db;
    s_->owner = this;
    // Nothing is running yet, so a stop() before the first run settles at once.
    s_->idle.resolve();
    AppDatabase *database = &db;
    // The secrets are filled in before the default sign-in below, which captures them.
    if (!services.secrets)
        services.secrets = std::make_shared<SecureVaultSecrets>(KeychainSecureStorage::forApplicationData());
    if (services.documentsDir.isEmpty())
        services.documentsDir = DatabaseLocation::platform().documentsDirectory;
    const InstallationClient client = clientOf(services);
    if (!services.reconnectSilently) {
        std::shared_ptr<VaultSecrets> secrets = services.secrets;
        // The defaults capture the database pointer and plain values. Capturing s_ would make
        // State own itself through its services and never be freed.
        services.reconnectSilently = [database, client, secrets] { return programSignIn(database, client, secrets); };
    }
    if (!services.hasInternet)
        services.hasInternet = [database, client] { return programReachability(database, client); };
    s_->services = std::move(services);

    // Written by the runs here, by the sync page and by the replica's merge.
    std::weak_ptr<State> weak = s_;
    // The row itself is ignored and serves only as a signal to read the status again. The client
    // id is among the keys because setting or removing it switches NotSetUp off or on. The weak
    // pointer keeps the callback from holding State alive.
    watch_ = db.watch(QStringLiteral("SELECT (SELECT COUNT(*) FROM sync_conflicts), (SELECT group_concat(value_json) "
                                     "FROM app_settings WHERE key IN ('sync.last_failure', 'sync.last_success', "
                                     "'google.oauth.client_id'))"),
                      {}, this, [weak](const std::vector<ResultRow> &) {
                          const StatePtr s = weak.lock();
                          if (s && !s->stopped)
                              (void)refresh(s);
                      });
}

// Defined here because the header only declares StreamSubscription, and the unique_ptr needs the
// whole type to delete it. Destruction does not wait for a run in progress; stop() does.
BackgroundSyncCoordinator::~BackgroundSyncCoordinator() = default;

AppDatabase &BackgroundSyncCoordinator::database() const { return *s_->db; }

bool BackgroundSyncCoordinator::isRunning() const { return s_->running; }

QFuture<GoogleServiceSettings> BackgroundSyncCoordinator::googleSettings() const
{
    // The namespace is needed: the bare name would find this member, which takes no arguments.
    return korvane::googleSettings(s_->db, clientOf(s_->services));
}

QFuture<bool> BackgroundSyncCoordinator::prepareSignIn() const
{
    return korvane::prepareSignIn(s_->db, clientOf(s_->services), s_->services.secrets);
}

const SyncStatus &BackgroundSyncCoordinator::status() const { return s_->status; }

QFuture<void> BackgroundSyncCoordinator::synchronizeIfAuthorized()
{
    if (s_->stopped)
        return async::ready();
    if (s_->running) {
        s_->runAgain = true;
        return async::ready();
    }
    // Set before anything can suspend, so a second call finds the run in progress and only raises
    // runAgain.
    s_->running = true;
    if (s_->idle.isSettled())
        s_->idle = async::Promise<void>();
    // Shows Running at once, with the previous times and summary still in place.
    publish(s_, s_->status);
    return runAll(s_);
}

// Does not interrupt the run in progress, only the repeat after it. The flag is never taken back,
// so a stopped coordinator stays stopped, though refreshStatus() still reads.
QFuture<void> BackgroundSyncCoordinator::stop()
{
    s_->stopped = true;
    s_->runAgain = false;
    return s_->idle.future();
}

QFuture<SyncStatus> BackgroundSyncCoordinator::refreshStatus() { return refresh(s_); }

QString BackgroundSyncCoordinator::failureInWords(const std::exception_ptr &error, const Wording &words)
{
    return failureSentence(error).in(words);
}

// Keeps both the finished Portuguese message, which readStored() shows, and the pattern with its
// values in order, from which recordedFailure() builds the sentence in another language.
JsonValue BackgroundSyncCoordinator::failureRecord(const Sentence &failure, const QString &at)
{
    JsonArray values;
    for (const QString &value : failure.values)
        values.emplace_back(value);
    return JsonValue(JsonObject{{QStringLiteral("at"), at},
                                {QStringLiteral("message"), failure.in({})},
                                {QStringLiteral("pattern"), failure.pattern},
                                {QStringLiteral("values"), JsonValue(std::move(values))}});
}

QString BackgroundSyncCoordinator::recordedFailure(const JsonValue &record, const Wording &words)
{
    const JsonValue pattern = record.value(u"pattern");
    if (pattern.isString()) {
        Sentence failure{pattern.toString(), {}};
        const JsonValue values = record.value(u"values");
        if (values.isArray())
            for (const JsonValue &value : values.array())
                failure.values << value.toString();
        return failure.in(words);
    }
    // Recorded before failures kept their sentence: the message as a whole.
    const QString message = record.value(u"message").toString();
    // The wording may be empty, and calling an empty function would throw, so the message is then
    // returned unchanged.
    return words ? words(message) : message;
}

// Throws the error again to sort it by type, so the pointer must not be null; runOnce() passes one
// only when something was caught. The handlers are tried from top to bottom, so the specific types
// have to stay above std::exception.
Sentence BackgroundSyncCoordinator::failureSentence(const std::exception_ptr &error)
{
    const auto plain = [](const QString &text) { return Sentence{text, {}}; };
    try {
        std::rethrow_exception(error);
    } catch (const DriveApiError &e) {
        // The reasons are looked at before the status, because one status can have several causes.
        // A 403 with storageQuotaExceeded says the Drive is full, a 403 with rateLimitExceeded
        // asks for patience, and a 403 with neither goes to errorSentence(). A 503 without these
        // reasons is reported as Drive being unavailable.
        if (e.reasons().contains(QStringLiteral("storageQuotaExceeded")) || e.reasons().contains(QStringLiteral("quotaExceeded")))
            return plain(QStringLiteral("O Google Drive desta conta está cheio. Liberte espaço para retomar a sincronização."));
        if (e.status() == 401)
            return plain(QStringLiteral("O Google recusou o acesso ao Drive. Volte a ligar a conta Google."));
        if (e.status() == 429 || e.reasons().contains(QStringLiteral("rateLimitExceeded"))
            || e.reasons().contains(QStringLiteral("userRateLimitExceeded")))
            return plain(QStringLiteral("O Google Drive pediu uma pausa. A sincronização será repetida mais tarde."));
        if (e.status() >= 500)
            return plain(QStringLiteral("O Google Drive não está disponível de momento. A sincronização será repetida mais tarde."));
        return errorSentence(std::current_exception());
    } catch (const TransportError &) {
        return plain(QStringLiteral("Não foi possível comunicar com o Google Drive. A sincronização será repetida mais tarde."));
    } catch (const TimeoutError &) {
        return plain(QStringLiteral("Não foi possível comunicar com o Google Drive. A sincronização será repetida mais tarde."));
    } catch (const DriveError &) {
        return errorSentence(std::current_exception());
    } catch (const DatabaseError &) {
        return errorSentence(std::current_exception());
    } catch (const std::exception &e) {
        // A fault of the program's own (a file, the cipher, a parser): the
        // log keeps its text.
        qCWarning(lcBackgroundSync, "%s", e.what());
        return plain(QString::fromUtf8(kUnexpectedMessage));
    } catch (...) {
        return plain(QString::fromUtf8(kUnexpectedMessage));
    }
}

} // namespace korvane
