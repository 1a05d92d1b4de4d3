/*
 * Builds the SQL behind the purchase pages and turns its rows into the entries and details those
 * pages show. Two shared SELECT heads, one for receipts and one for orders, are completed with a
 * WHERE clause by each reader, so lists and single reads see the same columns. The static
 * functions only hand back a query for a list model, while the others run their reads at once
 * through db_. Rows pass through purchaseEntry or orderEntry, which rely on the column aliases set
 * in those heads. Reads of purchases and orders skip rows with deleted_at set, except that
 * purchaseLinesQuery looks at the lines alone.
 */
#include "features/purchases/domain/purchase_queries.h"

#include "core/utils/money.h"
#include "core/utils/search_text.h"
#include "features/purchases/domain/purchase_order_service.h"

namespace korvane {

namespace {

// LEFT JOINs keep a purchase whose supplier, order or warehouse row is absent. Missing names
// become empty text, but order_number stays NULL because purchaseEntry uses that to tell a receipt
// without an order. The joins don't test deleted_at, so the name of a deleted supplier still
// shows. The text ends in a space because callers append their WHERE directly.
const QString kPurchaseSelect = QStringLiteral(
    "SELECT p.*, p.rowid AS row_id, COALESCE(s.name, '') AS supplier_name, o.document_number AS order_number, "
    "COALESCE(w.name, '') AS warehouse_name FROM purchases p LEFT JOIN suppliers s ON s.id = p.supplier_id "
    "LEFT JOIN purchase_orders o ON o.id = p.purchase_order_id LEFT JOIN warehouses w ON w.id = p.warehouse_id ");

// The line counts come from the order-items index, a few rows per order.
const QString kOrderSelect = QStringLiteral(
    "SELECT o.*, o.rowid AS row_id, COALESCE(s.name, '') AS supplier_name, "
    "(SELECT COUNT(*) FROM purchase_order_items i WHERE i.purchase_order_id = o.id) AS line_count, "
    "(SELECT COUNT(*) FROM purchase_order_items i WHERE i.purchase_order_id = o.id "
    "AND i.received_quantity_milli < i.quantity_milli) AS awaiting_count "
    "FROM purchase_orders o LEFT JOIN suppliers s ON s.id = o.supplier_id ");

// The product's name and unit beside each line of a document.
QString linesSql(const QString &table, const QString &parentColumn)
{
    // Table and column names can't be bound as SQL parameters, so they are put into the text here;
    // pass only fixed names from code. The parent id stays a bound parameter. Ordering by rowid
    // gives the lines in the order they were stored.
    return QStringLiteral("SELECT i.*, COALESCE(pr.name, '') AS product_name, u.code AS unit_code, "
                          "u.decimal_places AS unit_decimals FROM %1 i LEFT JOIN products pr ON pr.id = i.product_id "
                          "LEFT JOIN units u ON u.id = pr.unit_id WHERE i.%2 = ? ORDER BY i.rowid")
        .arg(table, parentColumn);
}

// Needs the unit_code and unit_decimals aliases in the row.
int decimalsOf(const ResultRow &row)
{
    // The LEFT JOIN leaves the code NULL when the product is missing or has no unit; such
    // quantities are shown without decimals.
    if (row.value(u"unit_code").isNull())
        return 0;
    return quantityPrecision(row.text(u"unit_code"), row.integer(u"unit_decimals"));
}

// Returns a mapper to apply to rows of kPurchaseSelect. It holds db by reference, so it must not
// outlive the database object.
auto purchaseEntry(AppDatabase &db)
{
    return [&db](const ResultRow &row) {
        const SqlValue &number = row.value(u"order_number");
        return PurchaseEntry{db.purchases().map(row), row.text(u"supplier_name"),
                             number.isNull() ? std::nullopt : std::optional<QString>(number.toText())};
    };
}

// Works like purchaseEntry but for rows of kOrderSelect, whose two subqueries supply line_count
// and awaiting_count.
auto orderEntry(AppDatabase &db)
{
    return [&db](const ResultRow &row) {
        return PurchaseOrderEntry{db.purchaseOrders().map(row), row.text(u"supplier_name"), row.integer(u"line_count"),
                                  row.integer(u"awaiting_count")};
    };
}

} // namespace

bool PurchaseOrderEntry::canSend() const
{
    return PurchaseOrderService::allows(order.status, QStringLiteral("sent"));
}

// Tests the states directly instead of asking allows, since receiving goes through
// PurchaseReceipts and not transition. It matches the refusals there: receiveOrder turns away a
// draft, and ReceivePurchase turns away a received or cancelled order.
bool PurchaseOrderEntry::canReceive() const
{
    return order.status == u"sent" || order.status == u"partially_received";
}

bool PurchaseOrderEntry::canCancel() const
{
    return PurchaseOrderService::allows(order.status, QStringLiteral("cancelled"));
}

qint64 PurchaseOrderDetailLine::awaitedMilli() const
{
    // With 5000 ordered and 3000 received this gives 2000; with 5200 received the difference is
    // -200 and the result 0.
    return std::max<qint64>(0, item.quantityMilli - item.receivedQuantityMilli);
}

StreamListModel::Query PurchaseQueries::purchasesQuery(const QString &companyId, int pageSize)
{
    return {kPurchaseSelect + QStringLiteral("WHERE p.company_id = ? AND p.deleted_at IS NULL") + newestFirstOrderBy(u"p"), {companyId}, pageSize};
}

StreamListModel::Query PurchaseQueries::ordersQuery(const QString &companyId, int pageSize)
{
    return {kOrderSelect + QStringLiteral("WHERE o.company_id = ? AND o.deleted_at IS NULL") + newestFirstOrderBy(u"o"), {companyId}, pageSize};
}

StreamListModel::Query PurchaseQueries::purchaseQuery(const QString &purchaseId)
{
    return {kPurchaseSelect + QStringLiteral("WHERE p.id = ? AND p.deleted_at IS NULL ORDER BY p.id"), {purchaseId}, 0};
}

// Shares linesSql with purchase(), so both give the same columns in the same order.
StreamListModel::Query PurchaseQueries::purchaseLinesQuery(const QString &purchaseId)
{
    return {linesSql(QStringLiteral("purchase_items"), QStringLiteral("purchase_id")), {purchaseId}, 0};
}

// Reads the purchase first and its lines only when it exists, so an unknown or deleted id costs
// one query.
std::optional<PurchaseDetail> PurchaseQueries::purchase(const QString &purchaseId)
{
    const auto row = db_.selectFirst(kPurchaseSelect + QStringLiteral("WHERE p.id = ? AND p.deleted_at IS NULL"), {purchaseId});
    if (!row)
        return std::nullopt;
    PurchaseDetail detail{purchaseEntry(db_)(*row), row->text(u"warehouse_name"), {}};
    for (const ResultRow &line : db_.select(linesSql(QStringLiteral("purchase_items"), QStringLiteral("purchase_id")),
                                            {purchaseId}))
        detail.lines.push_back(
            {db_.purchaseItems().map(line), line.text(u"product_name"), line.text(u"unit_code"), decimalsOf(line)});
    return detail;
}

// Takes three reads: the order, its lines, then the purchases that point to it.
std::optional<PurchaseOrderDetail> PurchaseQueries::order(const QString &orderId)
{
    const auto row = db_.selectFirst(kOrderSelect + QStringLiteral("WHERE o.id = ? AND o.deleted_at IS NULL"), {orderId});
    if (!row)
        return std::nullopt;
    PurchaseOrderDetail detail{orderEntry(db_)(*row), {}, {}};
    for (const ResultRow &line : db_.select(
             linesSql(QStringLiteral("purchase_order_items"), QStringLiteral("purchase_order_id")), {orderId})) {
        PurchaseOrderItem item = db_.purchaseOrderItems().map(line);
        // lineTotalMinor gives no value when the amount can't be held; the line then shows 0 and
        // the rest of the order still loads. The total must be taken before item is moved from
        // below.
        const qint64 total = lineTotalMinor(item.quantityMilli, item.unitCostMinor).value_or(0);
        detail.lines.push_back(
            {std::move(item), line.text(u"product_name"), line.text(u"unit_code"), decimalsOf(line), total});
    }
    // Receipts are mapped just as in the purchases list. Those with the same created_at fall back
    // to rowid, which keeps their order stable.
    const auto receipt = purchaseEntry(db_);
    for (const ResultRow &purchase :
         db_.select(kPurchaseSelect + QStringLiteral("WHERE p.purchase_order_id = ? AND p.deleted_at IS NULL "
                                                     "ORDER BY p.created_at, p.rowid"),
                    {orderId}))
        detail.receipts.push_back(receipt(purchase));
    return detail;
}

std::vector<Supplier> PurchaseQueries::suppliers(const QString &companyId)
{
    return db_.selectRows(db_.suppliers(), QStringLiteral("WHERE company_id = ? AND deleted_at IS NULL ORDER BY name COLLATE NOCASE, rowid"),
                          {companyId});
}

std::vector<PurchaseProductChoice> PurchaseQueries::products(const QString &companyId, const QString &nameContains,
                                                             int limit, bool withDeleted)
{
    std::vector<PurchaseProductChoice> choices;
    // The name is compared through search_key, an SQL function the connection must provide,
    // against a pattern from searchKeyPattern, with backslash as the escape character. %1 adds the
    // filter on deleted products or nothing; it holds no parameter, so the three bound values keep
    // their places either way.
    for (const ResultRow &row : db_.select(
             QStringLiteral("SELECT p.id, p.name, p.cost_minor, p.deleted_at IS NOT NULL AS deleted, u.code AS unit_code, "
                            "u.decimal_places AS unit_decimals FROM products p LEFT JOIN units u ON u.id = p.unit_id "
                            "WHERE p.company_id = ?%1 AND search_key(p.name) LIKE ? ESCAPE '\\' "
                            "ORDER BY p.name COLLATE NOCASE, p.rowid LIMIT ?")
                 .arg(withDeleted ? QString() : QStringLiteral(" AND p.deleted_at IS NULL")),
             {companyId, searchKeyPattern(nameContains), qint64(limit)}))
        choices.push_back({row.text(u"id"), row.text(u"name"), row.integer(u"cost_minor"), row.text(u"unit_code"),
                           decimalsOf(row), row.integer(u"deleted") != 0});
    return choices;
}

std::optional<PurchaseProductChoice> PurchaseQueries::product(const QString &companyId, const QString &productId)
{
    // Matching the company as well as the id keeps a product of another company from being chosen.
    const auto row = db_.selectFirst(
        QStringLiteral("SELECT p.id, p.name, p.cost_minor, u.code AS unit_code, u.decimal_places AS unit_decimals "
                       "FROM products p LEFT JOIN units u ON u.id = p.unit_id "
                       "WHERE p.id = ? AND p.company_id = ? AND p.deleted_at IS NULL"),
        {productId, companyId});
    if (!row)
        return std::nullopt;
    // deleted is false without reading it, because the WHERE clause lets through only products
    // with no deleted_at.
    return PurchaseProductChoice{row->text(u"id"), row->text(u"name"), row->integer(u"cost_minor"),
                                 row->text(u"unit_code"), decimalsOf(*row), false};
}

} // namespace korvane
