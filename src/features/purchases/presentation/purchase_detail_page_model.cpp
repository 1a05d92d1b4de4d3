/*
 * Turns one purchase row and its line rows into ready-made text for a QML page and keeps both
 * lists on database watches. The constructor registers the computed roles, which work on one row
 * at a time. The watches need both a database and an id, and these may arrive in either order:
 * setPurchaseId and servicesReady both end in start, and the later one opens them.
 */
#include "features/purchases/presentation/purchase_detail_page_model.h"

#include "core/utils/date_text.h"
#include "core/utils/money.h"
#include "core/utils/timestamp.h"
#include "features/purchases/domain/purchase_queries.h"
#include "l10n/status_label.h"

namespace korvane {

PurchaseDetailPageModel::PurchaseDetailPageModel(QObject *parent)
    : PageViewModel(parent),
      purchase_({QStringLiteral("id"), QStringLiteral("document_number"), QStringLiteral("supplier_name"),
                 QStringLiteral("warehouse_name")}),
      lines_({QStringLiteral("id"), QStringLiteral("product_id"), QStringLiteral("product_name")})
{
    purchase_.addRole("statusText", [this](const ResultRow &row) { return statusLabel(language(), row.text(u"status")); });
    purchase_.addRole("total", [](const ResultRow &row) { return formatMoneyMinor(row.integer(u"total_minor")); });
    purchase_.addRole("paid", [](const ResultRow &row) { return formatMoneyMinor(row.integer(u"paid_minor")); });
    // A null order_number becomes an empty string, so a purchase without an order still yields
    // text.
    purchase_.addRole("orderNumber", [](const ResultRow &row) {
        return row.value(u"order_number").isNull() ? QString() : row.text(u"order_number");
    });
    purchase_.addRole("createdAt", [this](const ResultRow &row) {
        return formatDateTime(Timestamp::fromSeconds(row.integer(u"created_at")), shopZone());
    });
    // A product not on this computer (yet) shows its id.
    lines_.addRole("productName", [](const ResultRow &row) {
        const QString name = row.text(u"product_name");
        return name.isEmpty() ? row.text(u"product_id") : name;
    });
    lines_.addRole("detail", [](const ResultRow &row) {
        // The space belongs to the unit, so a null unit_code leaves no double gap before the
        // multiplication sign.
        const QString unit = row.value(u"unit_code").isNull() ? QString() : QLatin1Char(' ') + row.text(u"unit_code");
        return formatQuantity(row.integer(u"quantity_milli")) + unit + QStringLiteral(" × ") +
               formatMoneyMinor(row.integer(u"unit_cost_minor"));
    });
    lines_.addRole("total", [](const ResultRow &row) { return formatMoneyMinor(row.integer(u"total_minor")); });
}

void PurchaseDetailPageModel::setPurchaseId(const QString &id)
{
    if (id == purchaseId_)
        return;
    purchaseId_ = id;
    emit purchaseIdChanged();
    start();
}

void PurchaseDetailPageModel::start()
{
    // While db() is still null the id is just stored; servicesReady calls start again once the
    // database is there.
    if (!db() || purchaseId_.isEmpty())
        return;
    purchase_.watch(*db(), PurchaseQueries::purchaseQuery(purchaseId_));
    lines_.watch(*db(), PurchaseQueries::purchaseLinesQuery(purchaseId_));
}

} // namespace korvane

#include "moc_purchase_detail_page_model.cpp"
