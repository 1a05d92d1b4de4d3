#include "features/onboarding/presentation/onboarding_page_model.h"

#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "core/database/database_error.h"
#include "core/security/pin_hasher.h"
#include "core/security/services/session_state.h"
#include "features/onboarding/domain/setup_company.h"

#include "core/utils/log_categories.h"

#include <optional>

namespace korvane {

namespace {

// What the creation job hands back to the form.
struct CreationOutcome {
    std::optional<AppFailure> failure; // SetupCompany refused or failed: nothing written
    QString adminId;                   // set when every step went through
    QString afterSetupError;           // the shop exists, but a later step failed
};

} // namespace

OnboardingPageModel::OnboardingPageModel(QObject *parent)
    : QObject(parent), currencies_({QStringLiteral("code")}, QStringLiteral("code"))
{
    container_ = ProviderContainer::current();
    if (container_)
        db_ = container_->databasePointer();
    std::vector<ResultRow> rows;
    for (const char *code : {"MZN", "USD", "EUR", "ZAR"})
        rows.push_back(ResultRow::fromPairs({{QStringLiteral("code"), QString::fromLatin1(code)}}));
    currencies_.setRows(std::move(rows));
}

void OnboardingPageModel::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged();
}

void OnboardingPageModel::submit(const QString &tradeName, const QString &adminName, const QString &adminUsername,
                                 const QString &adminPin, const QString &sellerName, const QString &sellerUsername,
                                 const QString &sellerPin, const QString &currency)
{
    if (busy_ || !container_ || !db_)
        return;
    if (sellerName.trimmed().isEmpty() || sellerUsername.trimmed().isEmpty()) {
        container_->alerts()->showAppError(this, QStringLiteral("Preencha o nome e o utilizador do vendedor."));
        return;
    }
    if (!PinHasher::isValidPin(sellerPin)) {
        container_->alerts()->showAppError(this, QStringLiteral("O PIN do vendedor deve conter entre 4 e 12 dígitos."));
        return;
    }
    setBusy(true);
    DefaultSellerAccount seller;
    seller.name = sellerName;
    seller.username = sellerUsername;
    seller.pin = sellerPin;
    const QString chosenCurrency = currency.isEmpty() ? QStringLiteral("MZN") : currency;
    db_->run([=](AppDatabase &db) {
           CreationOutcome outcome;
           const Result<QString> created =
               SetupCompany(db).call(adminName, chosenCurrency, adminPin, tradeName, adminUsername);
           if (created.isFailure()) {
               outcome.failure = created.failure();
               return outcome;
           }
           try {
               ensureDefaultSeller(db, seller);
               const auto admin = db.selectRow(db.users(), QStringLiteral("WHERE company_id = ? AND username = ?"),
                                               {created.value(), adminUsername.trimmed()});
               if (!admin)
                   throw DatabaseError(QStringLiteral("The administrator was not stored"));
               setCurrentSessionUser(db, *admin);
               outcome.adminId = admin->id;
           } catch (const std::exception &e) {
               outcome.afterSetupError = QString::fromUtf8(e.what());
           }
           return outcome;
       })
        .then(this, [this](QFuture<CreationOutcome> done) {
            setBusy(false);
            CreationOutcome outcome;
            try {
                outcome = done.result();
            } catch (const std::exception &e) {
                outcome.failure = StorageFailure(QStringLiteral("Não foi possível criar a empresa."),
                                                 std::make_exception_ptr(std::runtime_error(e.what())));
            }
            if (outcome.failure) {
                container_->alerts()->showAppFailure(this, *outcome.failure);
                return;
            }
            if (!outcome.afterSetupError.isEmpty()) {
                // The shop exists now: the start page lets its users sign in.
                qCWarning(lcOnboarding) << "shop created, setup not finished:" << outcome.afterSetupError;
                // The start page follows once the message is read: no alert outlives its page.
                container_->alerts()
                    ->showAppError(
                        this,
                        QStringLiteral("A loja foi criada, mas a configuração não terminou. Entre com o administrador."),
                        outcome.afterSetupError)
                    .then(this, [this] { container_->router()->go(QStringLiteral("/")); });
                return;
            }
            container_->session()->signIn(outcome.adminId);
            container_->router()->go(QStringLiteral("/dashboard"));
        });
}

} // namespace korvane
