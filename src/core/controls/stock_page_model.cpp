/*
 * Reads the shop's company on the database worker once the services are there, keeps its two ids,
 * and only then lets the page begin through started(). The other functions serve the pages built
 * on it: they name the signed-in user, refuse a blank quantity, show messages when there is an
 * alert service, and fetch a dialog's choices for the current company.
 */
#include "core/controls/stock_page_model.h"

#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/security/services/session_state.h"
#include "core/utils/log_categories.h"
#include "core/utils/money.h"
#include "core/shop/shop_context.h"

namespace korvane {

StockPageModel::StockPageModel(QObject *parent) : PageViewModel(parent) {}

StockPageModel::~StockPageModel() = default;

QString StockPageModel::userId() const
{
    SessionState *session = services() ? services()->session() : nullptr;
    return session ? session->sessionUserIdProvider().userIdText() : QString();
}

void StockPageModel::servicesReady()
{
    if (!db())
        return;
    async::onOwnerFailed(async::onOwner(db()->run([](AppDatabase &d) {
            const auto company = readCompany(d);
            return company ? std::pair(company->id, company->deviceId) : std::pair(QString(), QString());
        }),
        this, [this](const std::pair<QString, QString> &company) {
                  // Without a company companyId_ stays empty, so ready() remains false and
                  // started() is not called.
                  if (company.first.isEmpty())
                      return;
                  companyId_ = company.first;
                  companyDeviceId_ = company.second;
                  // Both ids are set first because started() may already need them; readyChanged
                  // goes out once it has returned.
                  started();
                  emit readyChanged();
              }),
        this, [](const std::exception &e) { qCWarning(lcInventory) << "company not read:" << e.what(); });
}

QString StockPageModel::signedInUser(AppDatabase &db, const QString &sessionUserId)
{
    return sessionUserId.isEmpty() ? currentSessionUser(db).id : sessionUserId;
}

Result<qint64> StockPageModel::readQuantity(const QString &typed)
{
    // Blank input gets its own message before any parsing. Otherwise the result counts
    // thousandths, so one and a half is 1500.
    if (typed.trimmed().isEmpty())
        return ValidationFailure(QStringLiteral("Informe a quantidade."));
    return readQuantityMilli(typed, 3);
}

void StockPageModel::showSuccess(const QString &message)
{
    if (alerts())
        alerts()->showAppAlert(this, message);
}

void StockPageModel::showError(const QString &message)
{
    if (alerts())
        alerts()->showAppError(this, message);
}

void StockPageModel::readChoiceRows(
    std::function<Choices(AppDatabase &, const QString &companyId)> choose,
    std::function<void(const Choices &)> done)
{
    // Copied here because the job runs on the worker and should not read this object's members
    // from there.
    const QString companyId = this->companyId();
    async::onOwnerFailed(async::onOwner(db()->run([companyId, choose = std::move(choose)](AppDatabase &d) { return choose(d, companyId); }),
        this, [done = std::move(done)](const Choices &choices) { done(choices); }),
        this, [this](const std::exception &e) { showError(errorMessage(e)); });
}

} // namespace korvane

#include "moc_stock_page_model.cpp"
