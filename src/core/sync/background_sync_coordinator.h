#pragma once

#include "core/errors/wording.h"
#include "core/network/google_drive_auth_service.h"
#include "core/utils/json.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace korvane {

class AppDatabase;
class Clock;
class StreamSubscription;
class VaultSecrets;

// What the synchronisation page shows of the automatic synchronisation.
struct SyncStatus {
    enum class State {
        Idle,     // nothing running, the last run did not fail
        Running,  // a run is in progress
        Failed,   // the last run failed: message says why
        NotSetUp, // this installation has no Google client id: sync cannot be switched on
    };
    State state = State::Idle;
    // Failed: the recorded failure, a Portuguese sentence ("sync.last_failure").
    QString message;
    // When the failure was recorded (UTC); Failed only.
    std::optional<QDateTime> failedAt;
    // The last successful vault synchronisation (UTC) and its summary.
    std::optional<QDateTime> lastSuccessAt;
    QString lastSummary;
    // Rows of sync_conflicts still open: concurrent edits and received rows
    // waiting to be applied.
    int pendingConflicts = 0;

    bool operator==(const SyncStatus &) const = default;
};

// Runs the shop's Drive synchronisation without the user: at start-up, on a
// timer and when the window comes back. Each run checks the Internet, signs in
// silently, and synchronises in the mode "sync.drive_v2" selects; a failure is
// logged and stored in "sync.last_failure" instead of being shown.
//
// Use it from the user-interface thread. The run itself never blocks it: the
// database work goes to the database worker and the network is asynchronous.
// At most one run at a time; requests made during a run collapse into one
// more run after it.
class BackgroundSyncCoordinator : public QObject {
    Q_OBJECT

public:
    // The operation-log mode (a shop with no vault binding). Settles when the
    // exchange (and the recovery copy it may upload) is done, with false when
    // it had nothing to run with (no key kept by the owner); an error fails
    // the run and a StateError's message is recorded as it is, so a failure
    // with a cause comes as StateError("<message> <cause>"). The run closes
    // the session's client afterwards. Not given: such shops are left alone.
    using OperationLogSync = std::function<QFuture<bool>(AppDatabase &db, const GoogleDriveSession &session)>;

    struct Services {
        // Signs in with the stored grant; none when nobody is signed in.
        // Default: the program's GoogleDriveAuthService.
        std::function<QFuture<std::optional<GoogleDriveSession>>()> reconnectSilently;
        // Default: ConnectivityService on the Google settings' reachability address.
        std::function<QFuture<bool>()> hasInternet;
        // Where the recovery key is kept. Default: the program's secure storage.
        std::shared_ptr<VaultSecrets> secrets;
        // The documents folder (received pictures, older backups). Default: the platform's.
        QString documentsDir;
        // The Google client the installation's settings file gives, used when
        // the database holds no client id.
        QString installationClientId;
        QString installationClientSecret;
        OperationLogSync operationLog;
        const Clock *clock = nullptr; // default: the system clock
    };

    // db must outlive the coordinator.
    explicit BackgroundSyncCoordinator(AppDatabase &db, QObject *parent = nullptr);
    BackgroundSyncCoordinator(AppDatabase &db, Services services, QObject *parent = nullptr);
    ~BackgroundSyncCoordinator() override;

    AppDatabase &database() const;

    // One automatic run when the shop allows it. Returns at once, settled,
    // when a run is in progress (one more run follows it) or after stop();
    // otherwise settles when this run and the runs requested during it have
    // ended. Never fails.
    QFuture<void> synchronizeIfAuthorized();
    // The same, for a "synchronise now" request.
    QFuture<void> syncNow() { return synchronizeIfAuthorized(); }

    // No run starts after this; settles when the run in progress (if any) and
    // the status reads in flight have ended. For the shop's shutdown and the
    // program's end.
    QFuture<void> stop();
    bool isRunning() const;

    // The status as last read. It follows the stored outcome and the
    // conflicts by itself (a live query), whoever writes them.
    const SyncStatus &status() const;
    // Reads the stored outcome and the conflicts now; statusChanged follows
    // when anything differs.
    QFuture<SyncStatus> refreshStatus();

    // The Google settings runs sign in with: the shop's, with the
    // installation's client when the shop names none.
    QFuture<GoogleServiceSettings> googleSettings() const;
    // Sets the program's Google sign-in (GoogleDriveAuthService) up for this
    // installation: these settings, and this coordinator's secret store for
    // the grant and the shop's key. Every caller signs in after it (the runs
    // here, the sync page, a new computer's onboarding); false when the
    // installation names no Google client.
    QFuture<bool> prepareSignIn() const;

    // The failure in words for the user: the message of a state error as it
    // is, a plain sentence for no network, a full Drive, a server error or a
    // refused grant, errorMessage's words for the database and Drive's other
    // answers, and a plain sentence for any other fault (its text to the log).
    // Made in the wording's language (Portuguese without one).
    static QString failureInWords(const std::exception_ptr &error, const Wording &words = {});
    // The same sentence as its template and values, kept with a recorded
    // failure (failureRecord) so that a page words it in its language.
    static Sentence failureSentence(const std::exception_ptr &error);
    // The stored "sync.last_failure": when, the Portuguese message, and the
    // sentence it was made from.
    static JsonValue failureRecord(const Sentence &failure, const QString &at);
    // A recorded failure in the wording's language.
    static QString recordedFailure(const JsonValue &record, const Wording &words = {});

    static constexpr const char *kLogMessage = "Sincronização automática falhou";
    static constexpr const char *kReconnectMessage =
        "Volte a ligar a conta Google para retomar a sincronização automática.";
    static constexpr const char *kAccountChangedMessage = "A conta Google mudou. Volte a ligar a conta da loja.";
    static constexpr const char *kNotSetUpMessage = "A sincronização com o Google não está configurada nesta instalação.";
    static constexpr const char *kUnexpectedMessage =
        "A sincronização parou por um erro inesperado. Os dados continuam seguros neste computador; tente de novo mais tarde.";

signals:
    // On the user-interface thread, whenever status() changed.
    void statusChanged();

public:
    struct State;

private:
    std::shared_ptr<State> s_;
    std::unique_ptr<StreamSubscription> watch_;
};

} // namespace korvane
