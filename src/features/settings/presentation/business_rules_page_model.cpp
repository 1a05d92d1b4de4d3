/*
 * Backs the business-rules page by connecting its choices to the database worker. Once services
 * arrive it starts a live query for the tax rates and a single read of the stored policy. A policy
 * choice is shown at once and rolled back if saving fails, while a new tax rate is sent under the
 * busy flag and reaches the list through the watched query. Results come back through callbacks
 * tied to this object.
 */
#include "features/settings/presentation/business_rules_page_model.h"

#include "core/network/async.h"
#include "core/utils/clock.h"
#include "features/inventory/domain/negative_stock_policy.h"
#include "features/settings/domain/business_rules.h"

namespace korvane {

BusinessRulesPageModel::BusinessRulesPageModel(QObject *parent)
    : PageViewModel(parent),
      taxes_({QStringLiteral("id"), QStringLiteral("name")})
{
    // Rates are stored in basis points, hundredths of a percent: 1600 stands for 16 percent. The
    // text depends on the page's language, so a language change has to recompute the roles even
    // though no row has changed.
    taxes_.addRole("percent", [this](const ResultRow &row) {
        return BusinessRules::percentText(row.integer(u"rate_basis_points"), language());
    });
    taxes_.addRole("included", [](const ResultRow &row) { return row.integer(u"price_includes_tax") != 0; });
    connect(this, &PageViewModel::languageChanged, this, [this] { taxes_.recomputeRoles(); });
}

void BusinessRulesPageModel::servicesReady()
{
    if (!db())
        return;
    taxes_.watch(*db(), BusinessRules::taxRatesQuery());
    async::onOwner(db()->run([](AppDatabase &db) { return NegativeStockPolicy::read(db); }),
        this, [this](QFuture<QString> done) {
            try {
                policy_ = done.result();
                emit policyChanged();
            } catch (const std::exception &e) {
                showReadError(e);
            }
        });
}

void BusinessRulesPageModel::choosePolicy(const QString &code)
{
    // Choosing the policy already shown ends here, without a write or a permission check.
    if (!db() || !NegativeStockPolicy::isCode(code) || code == policy_ || !allow(QStringLiteral("settings.manage")))
        return;
    // Kept for the callback: by the time a failure arrives, policy_ already holds the new choice.
    const QString previous = policy_;
    policy_ = code;
    emit policyChanged();
    const Timestamp now = clock().nowUtc();
    async::onOwner(db()->run([code, now, &uuids = uuids()](AppDatabase &db) {
            return BusinessRules(db, uuids).savePolicy(code, now);
        }),
        this, [this, previous](QFuture<Result<void>> done) {
            const Result<void> result = resultOf(done, BusinessRules::kPolicyStorageMessage);
            if (result.isFailure()) {
                // The choice shown is the one in force.
                policy_ = previous;
                emit policyChanged();
                showFailure(result.failure());
            }
        });
}

void BusinessRulesPageModel::addTax(const QString &name, const QString &percent, bool priceIncludesTax)
{
    if (!db() || busy() || !allow(QStringLiteral("settings.manage")))
        return;
    // Blocks a second submission while this one is stored. The callback clears it before looking
    // at the result, so a failure also leaves the dialog usable.
    setBusy(true);
    const Timestamp now = clock().nowUtc();
    async::onOwner(db()->run([=, &uuids = uuids()](AppDatabase &db) {
            return BusinessRules(db, uuids).addTax(name, percent, priceIncludesTax, now);
        }),
        this, [this](QFuture<Result<bool>> done) {
            setBusy(false);
            const Result<bool> result = resultOf(done, BusinessRules::kTaxStorageMessage);
            if (result.isFailure()) {
                showFailure(result.failure());
                return;
            }
            emit taxDone();
        });
}

} // namespace korvane

#include "moc_business_rules_page_model.cpp"
