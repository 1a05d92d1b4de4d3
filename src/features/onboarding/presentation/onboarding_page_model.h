#pragma once

#include "core/controls/page_view_model.h"

#include "core/controls/shell_services.h"
#include "core/database/stream_list_model.h"
#include "core/errors/wording.h"
#include "core/network/async_question.h"
#include "core/sync/drive_vault_service.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>

namespace korvane {

class AppDatabase;
struct GoogleDriveSession;

// The first-run form: creates the shop with its administrator and default
// seller, then signs the administrator in; or, on a new computer, recovers a
// shop from the owner's Google Drive and starts the program again on it.
class OnboardingPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    // Each currency the shop may keep its money in: code.
    Q_PROPERTY(korvane::StreamListModel *currencies READ currencies CONSTANT)
    // The step of a running recovery, in the window's language, or empty.
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
    // The seller PIN field's first text: the installation's defaultSellerPin,
    // empty when it sets none.
    Q_PROPERTY(QString defaultSellerPin READ defaultSellerPin CONSTANT)

public:
    explicit OnboardingPageModel(QObject *parent = nullptr);
    ~OnboardingPageModel() override;

    StreamListModel *currencies() { return &currencies_; }
    QString progressText() const { return progressText_; }
    QString defaultSellerPin() const { return defaultSellerPin_; }

    // Every text as typed; the services trim what they trim. Ignored while busy.
    Q_INVOKABLE void submit(const QString &tradeName, const QString &adminName, const QString &adminUsername,
                            const QString &adminPin, const QString &sellerName, const QString &sellerUsername,
                            const QString &sellerPin, const QString &currency);

    // "Recuperar da minha Conta Google". Ignored while busy.
    Q_INVOKABLE void recoverFromDrive();
    // Answers of the dialogs the recovery asked for: the index of the shop
    // chosen (-1: none) and the key (empty: cancelled).
    Q_INVOKABLE void answerStore(int index);
    Q_INVOKABLE void answerRecoveryKey(const QString &key);

    // How long the Google sign-in may take; tests shorten it.
    void setSignInLimit(std::chrono::milliseconds limit) { signInLimit_ = limit; }
    void setDocumentsDirectory(const QString &folder) { documents_ = folder; }

signals:
    void progressChanged();
    // Show "Selecione a loja" with these shop names, in order, each with a
    // line that tells shops of one name apart (in the page's language).
    void storeChoiceRequested(const QStringList &names, const QStringList &details);
    // Ask for the shop's recovery key with this title.
    void recoveryKeyRequested(const QString &title);

private:
    // A Portuguese step, shown in the page's language.
    void setProgress(const QString &portuguese);
    // A step the Drive code made in the page's language.
    void showProgress(const QString &shown);
    Wording words() const;
    // "No Drive desde 05/03/2026 · última alteração em 12/05/2026 14:05".
    QString storeDetail(const DriveVaultService::StoreActivity &activity) const;
    // Sign in, find the account's shop, bring it here, start again on it.
    static QFuture<void> recoveryFlow(QPointer<OnboardingPageModel> self);
    static QFuture<GoogleDriveSession> signIn(QPointer<OnboardingPageModel> self);
    // True once the file holds the recovered shop.
    static QFuture<bool> recoverShop(QPointer<OnboardingPageModel> self, GoogleDriveSession session);
    // The operation log's whole copy, for an account with no vault shop.
    static QFuture<bool> recoverLogShop(QPointer<OnboardingPageModel> self, GoogleDriveSession session,
                                        QString documents);
    // The vault shop the person picks (of several) and unlocks with its key.
    static QFuture<bool> recoverVaultShop(QPointer<OnboardingPageModel> self, DriveVaultService vault,
                                          QList<VaultClaim> stores);
    void showRecoveryFailure(const std::exception_ptr &error);
    QFuture<int> askStore(const QStringList &names, const QStringList &details);
    QFuture<std::optional<QString>> askRecoveryKey();

    StreamListModel currencies_;
    QString progressText_;
    QString defaultSellerPin_;
    QString documents_;
    std::chrono::milliseconds signInLimit_{std::chrono::seconds(120)};
    async::Question<int> storeAnswer_{-1};
    async::Question<std::optional<QString>> keyAnswer_{std::nullopt};
};

} // namespace korvane
