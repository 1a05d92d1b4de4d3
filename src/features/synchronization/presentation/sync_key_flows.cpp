/*
 * Runs the page's recovery-key operations as coroutines. Each public method checks that the page
 * is idle and has a database, services and a session, then starts its flow and drops the future,
 * so the flows must report their own errors. They hold the page through a QPointer because it can
 * be destroyed while they wait. Flows that change a key keep the page busy, and when busy ends the
 * model calls readProtection, which settles whether the shop is shown as unprotected.
 */
#include "features/synchronization/presentation/sync_page_model.h"

#include "core/database/app_database.h"
#include "core/database/app_settings_store.h"
#include "core/network/drive_errors.h"
#include "core/network/vault_secrets.h"
#include "core/sync/drive_vault_identity.h"
#include "core/sync/oplog/operation_log_key.h"
#include "core/utils/log_categories.h"

// The shop's recovery key on the synchronisation page: shown, entered after
// another computer replaced it, replaced here, and kept by an owner who was
// never shown it.
namespace korvane {

using async::awaited;

void SyncPageModel::protectShop()
{
    // The session is required here because protectFlow reads its account without testing for it
    // first.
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
    // rotateKeyFlow dereferences session_ at once, so this check is its precondition.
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

QFuture<void> SyncPageModel::updateKeyFlow(QPointer<SyncPageModel> self)
{
    auto asked = self->askRecoveryKey(QStringLiteral("Atualizar chave da loja"));
    const std::optional<QString> key = co_await awaited(asked);
    // Busy has not been raised yet, so leaving here, with no key given or the session lost during
    // the question, has nothing to undo.
    if (!key || !self || !self->session_)
        co_return;
    self->setBusy(true);
    bool updated = false;
    try {
        // A copy, because session_ can be replaced or reset while the calls below wait.
        const GoogleDriveSession session = *self->session_;
        DriveVaultService service = self->vault(session);
        auto companyCall = vaultCompanyId(*self->db());
        const QString company = co_await awaited(companyCall);
        auto claimsCall = service.identity().claims();
        const QList<VaultClaim> all = co_await awaited(claimsCall);
        // The account may have several claims; the entered key is tried only against the one
        // picked for this company and account.
        const VaultClaim active = DriveVaultIdentity::active(all, company, session.accountId);
        auto reconnect = service.reconnect(active, *key);
        co_await awaited(reconnect);
        // Reached only when reconnect did not throw. The recorded failure is removed after that
        // and not before, so a key that does not work leaves the record standing.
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
    // Lowered before the alert and the synchronization, because synchronizeFlow raises and lowers
    // busy on its own account.
    self->setBusy(false);
    if (!updated || !self->alerts())
        co_return;
    auto shown = self->alerts()->showAppAlert(self, QStringLiteral("Chave atualizada. A sincronização automática foi retomada."));
    co_await awaited(shown);
    // The page was idle while the alert was awaited, so another operation may have started in the
    // meantime; it is left alone.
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
        // The old key stops serving the other devices, so the status, the new key and the
        // instructions go out together, as soon as the rotation has ended.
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
    // Reached after success and failure alike, so neither leaves old progress text or a locked
    // page behind.
    if (self) {
        self->setProgress({});
        self->setBusy(false);
    }
}

QFuture<void> SyncPageModel::showKeyFlow(QPointer<SyncPageModel> self)
{
    // Taken before the first wait, so that reading the secrets later does not have to go through
    // the page.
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
        // The log's key is looked for only when the shop has no binding. A bound shop without a
        // vault key on this device goes on to the error below.
        if (!key && !binding && self) {
            // Not in the vault yet: the operation log's key, kept for the shop and this account.
            auto companyCall = vaultCompanyId(*self->db());
            const QString company = co_await awaited(companyCall);
            auto keyCall = google.secrets()->read(DriveVaultService::keySecretName(company, account));
            const std::optional<QString> stored = co_await awaited(keyCall);
            key = keptKey(stored);
        }
    } catch (...) {
        // A failure anywhere above counts as having no key, so the user gets one message with a
        // way forward.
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
    // False is also the answer for a missing session, a bound shop and a failed read. The warning
    // needs a completed read that found an unkept key state.
    bool unprotected = false;
    try {
        if (self->session_) {
            // A session came through the shell's sign-in.
            GoogleDriveAuthService &google = self->google();
            const QString account = self->session_->accountId;
            auto readCall = readBinding(*self->db());
            const std::optional<JsonValue> binding = co_await awaited(readCall);
            if (self && !binding) {
                auto companyCall = vaultCompanyId(*self->db());
                const QString company = co_await awaited(companyCall);
                auto keyCall = OperationLogKey::read(google.secrets(), company, account);
                const OperationLogKey key = co_await awaited(keyCall);
                // Only kept is asked here, whereas protectFlow also needs key.key, because it has
                // to show the key itself.
                unprotected = !key.kept;
            }
        }
    } catch (...) {
        // Logged and not shown: this read follows other operations by itself, so an alert would
        // answer nothing the user asked for.
        qCInfo(lcVault).noquote() << "protection not read:" << errorMessage(std::current_exception());
    }
    // With two reads under way, the first holds 1 and the second 2. The counter is then 2, so the
    // first leaves without touching unprotected_, whichever of them ends first.
    if (!self || read != self->protectionReads_)
        co_return;
    // The session may have been dropped during the read. dropSession has already lowered the flag,
    // and this keeps a late result from raising it again.
    if (!self->session_)
        unprotected = false;
    // The new value is stored in any case, but the signal goes out only when it differs from the
    // old one.
    if (std::exchange(self->unprotected_, unprotected) != unprotected)
        emit self->protectionChanged();
}

QFuture<void> SyncPageModel::protectFlow(QPointer<SyncPageModel> self)
{
    // A key the log made before owners were asked: shown to keep, as a new
    // shop's key is. Without one, the shop is protected by its vault.
    GoogleDriveAuthService &google = self->google();
    self->setBusy(true);
    // Stays empty when the shop is bound, when the log has no key or when its key is already kept.
    std::optional<OperationLogKey> unkept;
    // Declared outside the try block because keeping the key, after the question, needs it again.
    QString company;
    try {
        auto readCall = readBinding(*self->db());
        const std::optional<JsonValue> binding = co_await awaited(readCall);
        if (self && !binding) {
            auto companyCall = vaultCompanyId(*self->db());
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
    // With no key to hand over, an ordinary synchronization does the work. Busy is released first,
    // since that flow raises it itself once Google is known to be reachable.
    if (!unkept) {
        self->setBusy(false);
        auto synced = synchronizeFlow(self);
        co_await awaited(synced);
        co_return;
    }
    // Busy stays raised while the question is open, so the page's other operations are refused
    // until it is answered.
    auto asked = self->askNewShopKey(*unkept->key);
    const std::optional<QString> answer = co_await awaited(asked);
    if (!self)
        co_return;
    // Only the presence of an answer counts here: the key that gets kept is the one read from the
    // log. Without an answer it stays unkept, and the read that follows the end of busy reports
    // that.
    if (answer && self->session_) {
        try {
            auto keeping = OperationLogKey::keep(google.secrets(), company,
                                                 self->session_->accountId, *unkept->key);
            co_await awaited(keeping);
            if (self) {
                self->setStatus(QStringLiteral("Chave guardada. A loja volta a sincronizar com o Google Drive."),
                                StatusKind::Success);
                // The coordinator's run is started but not awaited, so the page does not stay busy
                // for it.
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

} // namespace korvane
