/*
 * Feeds the sales list from a watched database query and turns stored numbers into display text
 * through role functions. Loading takes two steps: the company row is read first, then the list
 * watches the query built from that company's id. The watching_ flag records that the second step
 * was reached, and retry uses it to choose which step to repeat.
 */
#include "features/sales/presentation/sales_page_model.h"

#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/utils/date_text.h"
#include "core/utils/money.h"
#include "core/shop/shop_context.h"
#include "features/sales/domain/sales_queries.h"
#include "l10n/status_label.h"

namespace korvane {

QString saleDeliveryLabel(qint64 pendingMilli, qint64 deliveredMilli)
{
    switch (deliveryState(pendingMilli, deliveredMilli)) {
    case DeliveryState::none: return QStringLiteral("Entrega pendente");
    case DeliveryState::partial: return QStringLiteral("Parcialmente entregue");
    // Leaves the switch for the last return, so a value outside the enumerators would also read
    // "Entregue".
    case DeliveryState::full: break;
    }
    return QStringLiteral("Entregue");
}

SalesPageModel::SalesPageModel(QObject *parent)
    : PageViewModel(parent),
      sales_({QStringLiteral("saleId"), QStringLiteral("documentNumber"), QStringLiteral("status")},
             QStringLiteral("saleId"))
{
    sales_.addRole("createdAt", [this](const ResultRow &row) {
        return formatDateTime(Timestamp::fromSeconds(row.integer(u"created_at")), shopZone());
    });
    sales_.addRole("total", [](const ResultRow &row) { return formatMoneyMinor(row.integer(u"total_minor")); });
    sales_.addRole("pending", [](const ResultRow &row) { return row.integer(u"pending_milli") > 0; });
    sales_.addRole("delivery", [](const ResultRow &row) {
        return saleDeliveryLabel(row.integer(u"pending_milli"), row.integer(u"delivered_milli"));
    });
}

SalesPageModel::~SalesPageModel() = default;

void SalesPageModel::servicesReady()
{
    if (!db())
        return;
    // Cleared first, so a retry before the new company read succeeds repeats that read instead of
    // retrying an earlier watch.
    watching_ = false;
    start();
}

void SalesPageModel::retry()
{
    if (watching_)
        sales_.retry();
    else
        start();
}

void SalesPageModel::start()
{
    if (!db())
        return;
    // The list is the company's; its id comes first.
    std::shared_ptr<AppDatabase> db = databasePointer();
    // The callback holds its own shared pointer, which keeps the database alive until watch has
    // been called on it.
    async::onOwner(db->run([](AppDatabase &db) { return readCompany(db); }),
        this, [this, db](QFuture<std::optional<Company>> done) {
            std::optional<Company> company;
            try {
                // An exception from the read is rethrown here and becomes the list's error;
                // watching_ stays false, so retry starts again from the company.
                company = done.result();
            } catch (const std::exception &e) {
                sales_.setError(errorMessage(e));
                return;
            }
            if (!company) {
                sales_.setError(QStringLiteral("No company row"));
                return;
            }
            watching_ = true;
            sales_.watch(*db, SalesQueries::listQuery(company->id, kPageSize));
        });
}

QString SalesPageModel::statusLabel(const QString &status, const QString &language) const
{
    return korvane::statusLabel(language, status);
}

} // namespace korvane

#include "moc_sales_page_model.cpp"
