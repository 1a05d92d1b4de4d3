/*
 * Reads sales for the pages: a paged list, one sale in full, and a short version text that tells
 * whether the full read is worth repeating. detail gathers the sale, its company, live returns,
 * items and live payments with separate queries and joins them in memory. The version text comes
 * from one small query, shared by the single read and the watcher so that both give comparable
 * values. The rules for returning, cancelling and delivering sit here too and rest on the same
 * test for a closed sale.
 */
#include "features/sales/domain/sales_queries.h"

#include "core/utils/money.h"

#include <QStringList>

#include <map>

namespace korvane {

namespace {

// Takes the sale id four times, once per subquery. Payments and returns are only counted, so an
// edit inside such a row shows only if the count or the sale's own row changes with it.
const QString kDetailVersionSql = QStringLiteral(
    "SELECT (SELECT status || ':' || version || ':' || updated_at || ':' || COALESCE(deleted_at, '') FROM sales "
    "WHERE id = ?) AS sale, "
    "(SELECT COUNT(*) || ':' || COALESCE(SUM(delivered_quantity_milli), 0) FROM sale_items WHERE sale_id = ?) "
    "AS items, (SELECT COUNT(*) FROM payments WHERE sale_id = ? AND deleted_at IS NULL) AS payments, "
    "(SELECT COUNT(*) FROM sale_returns WHERE sale_id = ? AND deleted_at IS NULL) AS returns");

QString detailVersionOf(const std::vector<ResultRow> &rows)
{
    QStringList parts;
    for (const ResultRow &row : rows)
        for (int i = 0; i < row.size(); ++i)
            parts << row.at(i).toText();
    return parts.join(QLatin1Char('|'));
}

// Each sale's delivery sums come from the sale-items index, a few rows per sale.
const QString &itemSums()
{
    // The subqueries refer to s.id, so a query using this text must name its sales table s.
    static const QString sql = QStringLiteral(
        "COALESCE((SELECT SUM(quantity_milli - delivered_quantity_milli) FROM sale_items WHERE sale_id = s.id), 0) "
        "AS pending_milli, "
        "COALESCE((SELECT SUM(delivered_quantity_milli) FROM sale_items WHERE sale_id = s.id), 0) AS delivered_milli");
    return sql;
}

// Mirror sales count as closed whatever their status, since they only record a reversal.
bool closed(const Sale &sale)
{
    return sale.status == u"cancelled" || sale.status == u"refunded" || sale.reversalOfId.has_value();
}

} // namespace

// Pending is tested first: 0 pending is full even with 0 delivered, and so is the negative pending
// of a mirror's items. With 2000 pending, 0 delivered is none and 1000 is partial.
DeliveryState deliveryState(qint64 pendingMilli, qint64 deliveredMilli)
{
    if (pendingMilli <= 0)
        return DeliveryState::full;
    return deliveredMilli < 1 ? DeliveryState::none : DeliveryState::partial;
}

bool SaleDetail::canReturn() const
{
    return !closed(sale);
}

bool SaleDetail::canCancel() const
{
    return !closed(sale);
}

bool SaleDetail::canDeliver() const
{
    if (closed(sale))
        return false;
    for (const auto &item : items)
        if (item.pendingMilli() > 0)
            return true;
    return false;
}

StreamListModel::Query SalesQueries::listQuery(const QString &companyId, int pageSize)
{
    // The rowid settles the order of sales created at the same time, so page boundaries do not
    // depend on chance.
    return {QStringLiteral("SELECT s.id AS saleId, s.document_number AS documentNumber, s.created_at, s.status, "
                           "s.total_minor, %1 FROM sales s WHERE s.company_id = ? AND s.deleted_at IS NULL "
                           "ORDER BY s.created_at DESC, s.rowid DESC")
                .arg(itemSums()),
            {companyId},
            pageSize};
}

std::optional<SaleDetail> SalesQueries::detail(const QString &saleId)
{
    // A deleted sale, its deleted returns and payments are no longer the shop's.
    auto sale = db_.selectRow(db_.sales(), QStringLiteral("WHERE id = ? AND deleted_at IS NULL"), {saleId});
    if (!sale)
        return std::nullopt;
    auto company = db_.selectRow(db_.companies(), QStringLiteral("WHERE id = ?"), {sale->companyId});
    // A sale whose company row is missing is reported as not found too, because SaleDetail cannot
    // be built without one.
    if (!company)
        return std::nullopt;
    SaleDetail detail{std::move(*company), std::move(*sale), {}, {}, {}};

    std::map<QString, size_t> returnIndex;
    for (auto &header : db_.selectRows(db_.saleReturns(),
                                       QStringLiteral("WHERE sale_id = ? AND deleted_at IS NULL ORDER BY created_at, rowid"),
                                       {saleId})) {
        // Positions are stored instead of pointers because the vector may move its elements as it
        // grows.
        returnIndex[header.id] = detail.returns.size();
        detail.returns.push_back({std::move(header), {}});
    }
    std::map<QString, qint64> returned;
    if (!detail.returns.empty()) {
        // One query fetches the items of all live returns. Its filter must match the one for the
        // headers: an item with an unknown return would get index 0 and land in the first return.
        for (auto &item : db_.selectMapped(
                 db_.saleReturnItems(),
                 QStringLiteral("SELECT sri.* FROM sale_returns sr JOIN sale_return_items sri ON sri.return_id = sr.id "
                                "WHERE sr.sale_id = ? AND sr.deleted_at IS NULL ORDER BY sri.rowid"),
                 {saleId})) {
            returned[item.saleItemId] += item.quantityMilli;
            detail.returns[returnIndex[item.returnId]].items.push_back(std::move(item));
        }
    }

    // The left joins keep an item whose product or unit is missing; dropping it would make the
    // lines disagree with the sale's total.
    for (const ResultRow &row : db_.select(
             QStringLiteral("SELECT si.*, u.code AS unit_code, u.decimal_places AS unit_decimals FROM sale_items si "
                            "LEFT JOIN products p ON p.id = si.product_id LEFT JOIN units u ON u.id = p.unit_id "
                            "WHERE si.sale_id = ? ORDER BY si.rowid"),
             {saleId})) {
        SaleItem item = db_.saleItems().map(row);
        // Read before the item is moved away below; an item without returns gets 0.
        const qint64 back = returned[item.id];
        // Without a unit, typed quantities are limited to whole numbers.
        const int decimals = row.value(u"unit_code").isNull()
                                 ? 0
                                 : quantityPrecision(row.text(u"unit_code"), row.integer(u"unit_decimals"));
        detail.items.push_back({std::move(item), back, decimals});
    }
    detail.payments =
        db_.selectRows(db_.payments(), QStringLiteral("WHERE sale_id = ? AND deleted_at IS NULL ORDER BY rowid"), {saleId});
    return detail;
}

QString SalesQueries::detailVersion(const QString &saleId)
{
    return detailVersionOf(db_.select(kDetailVersionSql, {saleId, saleId, saleId, saleId}));
}

StreamHandle SalesQueries::watchDetailVersion(const QString &saleId, QObject *context,
                                              std::function<void(const QString &)> onVersion,
                                              std::function<void(const QString &)> onError)
{
    // Both the first answer and later ones go through detailVersionOf, so the listener can compare
    // the texts directly.
    return db_.watch(
        kDetailVersionSql, {saleId, saleId, saleId, saleId}, context,
        [onVersion = std::move(onVersion)](const std::vector<ResultRow> &rows) { onVersion(detailVersionOf(rows)); },
        std::move(onError));
}

} // namespace korvane
