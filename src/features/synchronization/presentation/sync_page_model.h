#pragma once

#include "core/controls/page_view_model.h"
#include "core/network/async_question.h"
#include "core/network/google_drive_auth_service.h"
#include "core/sync/background_sync_coordinator.h"
#include "core/sync/drive_vault_service.h"
#include "features/synchronization/presentation/sync_records_model.h"
#include "features/synchronization/presentation/vault_binding_flow.h"

#include <QFuture>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace korvane {

// The synchronisation page: the Google session it holds, the binding of the
// shop to its vault, a synchronisation by hand, the recovery key shown,
// entered or replaced, and the disconnection. Every change to Drive goes
// through DriveVaultService; the page only asks the person and shows what
// came back. What the records say is the page's SyncRecordsModel. Texts are
// kept in Portuguese and shown through the one lookup.
class SyncPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    // A Google session is held.
    Q_PROPERTY(bool connected READ connected NOTIFY sessionChanged)
    // A session is held, the shop has no vault binding, and the operation
    // log has no key its owner has kept: nothing is sent to Drive.
    Q_PROPERTY(bool unprotected READ unprotected NOTIFY protectionChanged)
    Q_PROPERTY(QString email READ email NOTIFY sessionChanged)
    // The records the status is judged against.
    Q_PROPERTY(korvane::SyncRecordsModel *records READ records WRITE setRecords NOTIFY recordsChanged)
    // The last outcome, already in the page's language; empty when none, or
    // when a later run's record contradicts it.
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusChanged)
    // The step of the running operation, in the page's language.
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
    // The automatic synchronisation: its status, and the Google settings the
    // page signs in with. Optional (tests sign in as they set things up).
    Q_PROPERTY(korvane::BackgroundSyncCoordinator *coordinator READ coordinator NOTIFY coordinatorChanged)
    // This installation names no Google client: sync cannot be switched on.
    Q_PROPERTY(bool notSetUp READ notSetUp NOTIFY coordinatorChanged)
    // An automatic synchronisation is running.
    Q_PROPERTY(bool autoRunning READ autoRunning NOTIFY coordinatorChanged)

public:
    explicit SyncPageModel(QObject *parent = nullptr);
    ~SyncPageModel() override;

    bool connected() const { return session_.has_value(); }
    bool unprotected() const { return unprotected_; }
    QString email() const { return email_; }
    QString statusMessage() const;
    QString progressText() const { return progressText_; }
    SyncRecordsModel *records() const { return records_; }
    void setRecords(SyncRecordsModel *records);
    BackgroundSyncCoordinator *coordinator() const { return coordinator_; }
    bool notSetUp() const;
    bool autoRunning() const;

    // Where the vault keeps received pictures and imported backups; the
    // platform's documents folder unless set.
    void setDocumentsDirectory(const QString &folder) { documents_ = folder; }

    // The mode choice: true connects, false asks to disconnect.
    Q_INVOKABLE void connectDrive();
    // The main button.
    Q_INVOKABLE void synchronize();
    // The main button of an unprotected shop: its key kept once the owner
    // has seen it ("Proteger a loja"), or the shop bound to the vault.
    Q_INVOKABLE void protectShop();
    // "Atualizar chave".
    Q_INVOKABLE void updateKey();
    // "Gerar nova chave", once the person has confirmed.
    Q_INVOKABLE void rotateKey();
    // "Mostrar chave".
    Q_INVOKABLE void showKey();
    // "Desconectar", once the person has confirmed.
    Q_INVOKABLE void disconnectDrive();

    // Answers of the dialogs the model asked for. An empty key is a cancel.
    Q_INVOKABLE void answerRecoveryKey(const QString &key);
    Q_INVOKABLE void answerNewShopKey(const QString &key);
    // The answer to "move this shop to the encrypted vault?".
    Q_INVOKABLE void answerVaultMove(bool confirmed);

signals:
    void sessionChanged();
    void protectionChanged();
    void statusChanged();
    void progressChanged();
    void recordsChanged();
    void coordinatorChanged();
    // Ask for the shop's recovery key (requestDriveRecoveryKey) with this title.
    void recoveryKeyRequested(const QString &title);
    // Show "Proteger a loja" with a new key.
    void newShopKeyRequested(const QString &key);
    // Show a key with its title and text (Portuguese).
    void keyShown(const QString &key, const QString &title, const QString &text);
    // A shop still on the operation log is about to move to the encrypted
    // vault: say what that does and ask.
    void vaultMoveRequested();

protected:
    void servicesReady() override;

private:
    void setCoordinator(BackgroundSyncCoordinator *coordinator);
    // Points the sign-in at the shop's Google settings; false when this
    // installation names no client.
    static QFuture<bool> prepareGoogle(QPointer<SyncPageModel> self);
    static QFuture<void> restoreSession(QPointer<SyncPageModel> self);
    static QFuture<void> connectFlow(QPointer<SyncPageModel> self);
    static QFuture<void> synchronizeFlow(QPointer<SyncPageModel> self);
    // False when the person declined.
    static QFuture<bool> ensureVaultBinding(QPointer<SyncPageModel> self, GoogleDriveSession session);
    static QFuture<void> disconnectFlow(QPointer<SyncPageModel> self);
    // The recovery key's flows (sync_key_flows.cpp).
    static QFuture<void> updateKeyFlow(QPointer<SyncPageModel> self);
    static QFuture<void> rotateKeyFlow(QPointer<SyncPageModel> self);
    static QFuture<void> showKeyFlow(QPointer<SyncPageModel> self);
    static QFuture<void> protectFlow(QPointer<SyncPageModel> self);
    static QFuture<void> readProtection(QPointer<SyncPageModel> self);

    DriveVaultService vault(const GoogleDriveSession &session) const;
    // The shell's Google sign-in: every flow starts only with the shell's services.
    GoogleDriveAuthService &google() const { return services()->googleAuth(); }
    // The page's dialogs; each answers "no" once the page is gone.
    VaultBindingQuestions questions();
    QFuture<std::optional<QString>> askRecoveryKey(const QString &title);
    QFuture<std::optional<QString>> askNewShopKey(const QString &key);
    void takeSession(GoogleDriveSession session);
    void dropSession();
    // What a status says of the runs: a later record of the other kind
    // makes it stale.
    enum class StatusKind { Neutral, Success, Failure };
    void setStatus(const QString &portuguese, StatusKind kind = StatusKind::Neutral);
    void setStatusTranslated(const QString &text, StatusKind kind = StatusKind::Neutral);
    // A step made in the page's language (the vault's wording).
    void setProgress(const QString &shown);
    DriveVaultService::Progress progressReporter();
    void showError(const QString &message, const std::exception_ptr &error);
    void saveFailure(const Sentence &failure);

    std::optional<GoogleDriveSession> session_;
    QString email_;
    QString statusMessage_;
    StatusKind statusKind_ = StatusKind::Neutral;
    // The records as they stood when the status was set.
    QString statusSuccessSeen_;
    std::optional<QString> statusFailureSeen_;
    bool unprotected_ = false;
    int protectionReads_ = 0;
    QString progressText_;
    QString documents_;
    QPointer<SyncRecordsModel> records_;
    QPointer<BackgroundSyncCoordinator> coordinator_;
    async::Question<std::optional<QString>> keyAnswer_{std::nullopt};
    async::Question<std::optional<QString>> newKeyAnswer_{std::nullopt};
    async::Question<bool> vaultMoveAnswer_{false};
};

} // namespace korvane
