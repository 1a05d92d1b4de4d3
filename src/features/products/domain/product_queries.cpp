/*
 * Runs the SELECTs behind the product pages and maps their rows into the structs those pages take.
 * Whole records come typed from selectRow and selectRows, while joins, sums and partial reads come
 * as ResultRow and are read by column position, so a SELECT list and the code reading it must
 * change together. The one-time and the watched stock reads share kStockSql and stockOf, and
 * purchases and sales share _documentLines. The methods keep no state besides the database
 * reference, so they can be called in any order.
 */
#include "features/products/domain/product_queries.h"

#include "core/shop/shop_context.h"

namespace korvane {

namespace {

// Binds the product id first, then the company id. The product test sits in the join's ON clause
// because in WHERE it would drop warehouses without a balance row: with 5000 in A and no row for
// B, this gives A 5000 and B 0. Warehouses sharing a name fall back to rowid order.
const QString kStockSql = QStringLiteral(
    "SELECT w.id warehouse_id, w.name, COALESCE(b.quantity_milli, 0) quantity_milli FROM warehouses w"
    " LEFT JOIN inventory_balances b ON b.warehouse_id = w.id AND b.product_id = ?"
    " WHERE w.company_id = ? AND w.deleted_at IS NULL ORDER BY w.name, w.rowid");

std::vector<WarehouseStock> stockOf(const std::vector<ResultRow> &rows)
{
    std::vector<WarehouseStock> stock;
    stock.reserve(rows.size());
    for (const ResultRow &r : rows)
        stock.push_back({r.at(0).toText(), r.at(1).toText(), r.at(2).toInteger()});
    return stock;
}

} // namespace

// Holds a reference, so the database must outlive this object.
ProductQueries::ProductQueries(AppDatabase &db) : db_(db) {}

NewProductChoices ProductQueries::newProductChoices()
{
    NewProductChoices choices;
    choices.company = readCompany(db_);
    choices.categories = CategoryBrandService::choices(db_, TaxonomyKind::category);
    choices.brands = CategoryBrandService::choices(db_, TaxonomyKind::brand);
    choices.units = db_.selectRows(db_.units(), QStringLiteral("ORDER BY rowid"));
    return choices;
}

std::optional<ProductEditData> ProductQueries::editData(const QString &productId)
{
    auto product = db_.selectRow(db_.products(), QStringLiteral("WHERE id = ?"), {productId});
    if (!product)
        return std::nullopt;
    ProductEditData data;
    // Deletion is not filtered here: if primary rows 3 (deleted) and 8 (live) exist, row 3 is
    // taken and barcodeText stays empty.
    data.primaryBarcode = db_.selectRow(db_.productBarcodes(),
                                        QStringLiteral("WHERE product_id = ? AND primary_barcode = 1 ORDER BY rowid LIMIT 1"),
                                        {productId});
    if (data.primaryBarcode && !data.primaryBarcode->deletedAt)
        data.barcodeText = data.primaryBarcode->barcode;
    data.categories = CategoryBrandService::choicesKeeping(db_, TaxonomyKind::category, product->categoryId);
    data.brands = CategoryBrandService::choicesKeeping(db_, TaxonomyKind::brand, product->brandId);
    data.units = db_.selectRows(db_.units(), QStringLiteral("ORDER BY rowid"));
    data.lots = db_.selectRows(db_.lots(), QStringLiteral("WHERE product_id = ? AND deleted_at IS NULL ORDER BY rowid"),
                               {productId});
    data.warehouses = db_.selectRows(
        db_.warehouses(), QStringLiteral("WHERE company_id = ? AND active = 1 AND deleted_at IS NULL ORDER BY rowid"),
        {product->companyId});
    for (const ResultRow &r : db_.select(
             QStringLiteral("SELECT warehouse_id, quantity_milli FROM inventory_balances WHERE product_id = ?"), {productId}))
        data.balances.insert(r.at(0).toText(), r.at(1).toInteger());
    // Moved last, because the reads above still need the product's category, brand and company
    // ids.
    data.product = std::move(*product);
    return data;
}

std::optional<ProductDetail> ProductQueries::detail(const QString &productId)
{
    auto product = db_.selectRow(db_.products(), QStringLiteral("WHERE id = ?"), {productId});
    if (!product)
        return std::nullopt;
    ProductDetail detail;
    detail.product = std::move(*product);
    detail.barcodes = db_.selectRows(
        db_.productBarcodes(), QStringLiteral("WHERE product_id = ? AND deleted_at IS NULL ORDER BY rowid"), {productId});
    detail.serials = db_.selectRows(db_.serialNumbers(), QStringLiteral("WHERE product_id = ? ORDER BY rowid"), {productId});
    // SUM over no rows is NULL, which COALESCE turns into 0; an aggregate without GROUP BY still
    // returns one row, so a product with no balances reads as 0.
    detail.totalQuantityMilli =
        db_.selectSingle(QStringLiteral("SELECT COALESCE(SUM(quantity_milli), 0) FROM inventory_balances WHERE product_id = ?"),
                         {productId})
            .at(0)
            .toInteger();
    return detail;
}

std::vector<WarehouseStock> ProductQueries::stockByWarehouse(const Product &product)
{
    return stockOf(db_.select(kStockSql, {product.id, product.companyId}));
}

StreamHandle ProductQueries::watchStockByWarehouse(const Product &product, QObject *context,
                                                   std::function<void(const std::vector<WarehouseStock> &)> onRows)
{
    // The ids are bound from the product as it is at this call; a product later moved to another
    // company needs a new watch.
    return db_.watch(kStockSql, {product.id, product.companyId}, context,
                     [onRows = std::move(onRows)](const std::vector<ResultRow> &rows) { onRows(stockOf(rows)); });
}

std::vector<InventoryMovement> ProductQueries::movements(const QString &productId, int limit)
{
    // Movements with the same created_at come with the higher rowid first, so the cut at the limit
    // is settled even among ties. SQLite takes a negative limit as no limit.
    return db_.selectRows(db_.inventoryMovements(),
                          QStringLiteral("WHERE product_id = ? AND deleted_at IS NULL ORDER BY created_at DESC, rowid DESC "
                                         "LIMIT ?"),
                          {productId, qint64(limit)});
}

std::vector<ProductDocumentLine> ProductQueries::_documentLines(const QString &sql, const QString &productId)
{
    // Expects five columns in this order: document number, creation time in seconds, quantity,
    // amount, item id. The SQL takes the product id as its single bind.
    std::vector<ProductDocumentLine> lines;
    for (const ResultRow &r : db_.select(sql, {productId}))
        lines.push_back({r.at(0).toText(), Timestamp::fromSeconds(r.at(1).toInteger()), r.at(2).toInteger(),
                         r.at(3).toInteger(), r.at(4).toText()});
    return lines;
}

std::vector<ProductDocumentLine> ProductQueries::purchases(const QString &productId)
{
    // The deletion test is on the purchase, not on its item rows. Lines of one purchase share its
    // created_at, so the item rowid orders them, latest first. The limit counts lines: a purchase
    // listing the product three times uses three of the 100.
    return _documentLines(QStringLiteral("SELECT p.document_number, p.created_at, pi.quantity_milli, pi.unit_cost_minor,"
                                         " pi.id FROM purchase_items pi JOIN purchases p ON p.id = pi.purchase_id"
                                         " WHERE pi.product_id = ? AND p.deleted_at IS NULL"
                                         " ORDER BY p.created_at DESC, pi.rowid DESC LIMIT 100"),
                          productId);
}

std::vector<ProductDocumentLine> ProductQueries::sales(const QString &productId)
{
    // Same column order as purchases, but the fourth is the line's total rather than a unit cost.
    return _documentLines(QStringLiteral("SELECT s.document_number, s.created_at, si.quantity_milli, si.total_minor,"
                                         " si.id FROM sale_items si JOIN sales s ON s.id = si.sale_id"
                                         " WHERE si.product_id = ? AND s.deleted_at IS NULL"
                                         " ORDER BY s.created_at DESC, si.rowid DESC LIMIT 100"),
                          productId);
}

// The recursive part starts at the smallest entity type and steps to the next larger one. With
// types "product" and "sale" it yields product, sale, then NULL; the NULL row ends the recursion
// and the outer filter drops it. On an empty table the first MIN is already NULL, so nothing
// matches. Rows of every type are matched on entity_id alone.
std::vector<AuditLog> ProductQueries::history(const QString &productId, int limit)
{
    // The audit index leads with the entity type: walk its few types one
    // seek at a time rather than read the whole trail for one entity id.
    return db_.selectRows(
        db_.auditLogs(),
        QStringLiteral("WHERE entity_type IN (WITH RECURSIVE t(type) AS (SELECT MIN(entity_type) FROM audit_logs"
                       " UNION ALL SELECT (SELECT MIN(entity_type) FROM audit_logs WHERE entity_type > t.type)"
                       " FROM t WHERE t.type IS NOT NULL) SELECT type FROM t WHERE type IS NOT NULL)"
                       " AND entity_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ?"),
        {productId, qint64(limit)});
}

StreamListModel::Query ProductQueries::labelProductsQuery(int pageSize)
{
    // NOCASE folds ASCII letters only, so "É" and "é" still sort apart. The id settles names that
    // compare equal, which keeps the order fixed from one page to the next.
    return {QStringLiteral("SELECT id AS productId, name FROM products WHERE deleted_at IS NULL "
                           "ORDER BY name COLLATE NOCASE, id"),
            {},
            pageSize};
}

ProductLabelSource ProductQueries::labelSource(const QString &productId)
{
    ProductLabelSource source;
    const ResultRow product =
        db_.selectSingle(QStringLiteral("SELECT name, sale_minor FROM products WHERE id = ?"), {productId});
    source.name = product.at(0).toText();
    source.priceMinor = product.at(1).toInteger();
    if (const auto code = db_.selectFirst(
            QStringLiteral("SELECT barcode FROM product_barcodes WHERE product_id = ? LIMIT 1"), {productId}))
        source.code = code->at(0).toText();
    return source;
}

} // namespace korvane
