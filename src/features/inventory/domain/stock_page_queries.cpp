/*
 * Builds the SELECT texts and bind lists that the stock pages follow; nothing is read here except
 * in hasLiveProduct, which runs its query at once. The product lists share productList, so the
 * stock rows, their total and the dialog choices apply the same search condition. Placeholders are
 * positional: the binds must stand in the order of the question marks in the finished text. The
 * page models look columns up by alias, so renaming one means changing its model too.
 */
#include "features/inventory/domain/stock_page_queries.h"

#include "core/database/database.h"
#include "core/utils/search_text.h"

namespace korvane {

namespace {

// The products of a stock list. Without a search no barcode is read; with
// one, the barcodes that match are found once, not per product.
StockPageQuery productList(const QString &columns, const QString &companyId, const QString &search,
                           const QString &tail)
{
    StockPageQuery query;
    // columns and tail go into the text as they are and must hold no placeholder of their own,
    // since the binds below cover only the company and the search.
    query.sql = QStringLiteral("SELECT %1 FROM products p LEFT JOIN units u ON u.id = p.unit_id "
                               "WHERE p.company_id = ? AND p.deleted_at IS NULL")
                    .arg(columns);
    query.binds = {companyId};
    const QString applied = search.trimmed();
    if (!applied.isEmpty()) {
        const QString pattern = QLatin1Char('%') + searchKey(applied) + QLatin1Char('%');
        // The outer parentheses keep the OR within the company and deleted_at conditions; without
        // them a barcode match would bring in other companies' products, because the barcode
        // subquery is not narrowed to a company.
        query.sql += QStringLiteral(" AND (search_key(p.name) LIKE ? OR p.id IN (SELECT product_id FROM "
                                    "product_barcodes WHERE deleted_at IS NULL AND search_key(barcode) LIKE ?))");
        // A search for "arroz" gives three binds, the company id and then the same pattern for
        // name and for barcode; a search of spaces alone leaves just the company id.
        query.binds.insert(query.binds.end(), {pattern, pattern});
    }
    query.sql += tail;
    return query;
}

// NOCASE folds ASCII letters only, so accented capitals sort apart from their small letters.
const QString kByName = QStringLiteral(" ORDER BY p.name COLLATE NOCASE, p.id");

} // namespace

StockPageQuery StockPageQueries::stockRows(const QString &companyId, const QString &search)
{
    // The sum is a subquery per product rather than a join, so a product with balances in three
    // warehouses stays one row, and one without balances shows 0.
    return productList(QStringLiteral("p.id AS productId, p.name, COALESCE(u.code, '') AS unit, "
                                      "COALESCE((SELECT SUM(b.quantity_milli) FROM inventory_balances b "
                                      "WHERE b.product_id = p.id), 0) AS quantityMilli"),
                       companyId, search, kByName);
}

StockPageQuery StockPageQueries::stockTotal(const QString &companyId, const QString &search)
{
    // The filter of stockRows becomes an id list, without an order since a sum needs none, and its
    // binds pass through unchanged. An aggregate without GROUP BY returns a row even when nothing
    // matches, here with 0.
    StockPageQuery inner = productList(QStringLiteral("p.id"), companyId, search, {});
    return {QStringLiteral("SELECT COALESCE(SUM(b.quantity_milli), 0) AS totalMilli FROM inventory_balances b "
                           "WHERE b.product_id IN (") + inner.sql + QLatin1Char(')'),
            inner.binds};
}

StockPageQuery StockPageQueries::productChoices(const QString &companyId, const QString &search, bool activeOnly)
{
    // The active condition continues the WHERE clause, so it has to come ahead of the ORDER BY in
    // the tail.
    return productList(QStringLiteral("p.id AS productId, p.name, COALESCE(u.code, '') AS unit"), companyId, search,
                       activeOnly ? QStringLiteral(" AND p.active = 1") + kByName : kByName);
}

StockPageQuery StockPageQueries::transfers(const QString &companyId)
{
    return {QStringLiteral("SELECT t.id AS transferId, t.document_number AS documentNumber, t.status, "
                           "COALESCE(s.name, '') AS source, COALESCE(d.name, '') AS destination, "
                           "t.created_by AS createdBy FROM stock_transfers t "
                           "LEFT JOIN warehouses s ON s.id = t.source_warehouse_id "
                           "LEFT JOIN warehouses d ON d.id = t.destination_warehouse_id "
                           "WHERE t.company_id = ? AND t.deleted_at IS NULL ORDER BY t.created_at DESC, t.id DESC"),
            {companyId}};
}

StockPageQuery StockPageQueries::stockCounts(const QString &companyId)
{
    return {QStringLiteral("SELECT c.id AS countId, c.document_number AS documentNumber, c.status, "
                           "COALESCE(w.name, '') AS warehouse FROM stock_counts c "
                           "LEFT JOIN warehouses w ON w.id = c.warehouse_id "
                           "WHERE c.company_id = ? AND c.deleted_at IS NULL ORDER BY c.created_at DESC, c.id DESC"),
            {companyId}};
}

StockPageQuery StockPageQueries::stockCountHeader(const QString &countId)
{
    // A line counted as zero is counted; only NULL means still open. With 10 lines, 7 of them
    // filled in and one of those 0, lineCount is 10 and uncountedCount is 3.
    return {QStringLiteral("SELECT c.id AS countId, c.document_number AS documentNumber, c.status, "
                           "COALESCE(w.name, '') AS warehouse, "
                           "(SELECT COUNT(*) FROM stock_count_items i WHERE i.stock_count_id = c.id) AS lineCount, "
                           "(SELECT COUNT(*) FROM stock_count_items i WHERE i.stock_count_id = c.id "
                           "AND i.counted_quantity_milli IS NULL) AS uncountedCount "
                           "FROM stock_counts c LEFT JOIN warehouses w ON w.id = c.warehouse_id WHERE c.id = ?"),
            {countId}};
}

StockPageQuery StockPageQueries::stockCountLines(const QString &countId)
{
    return {QStringLiteral("SELECT i.id AS itemId, COALESCE(p.name, '') AS productName, "
                           "COALESCE(u.code, '') AS unit, i.system_quantity_milli AS systemMilli, "
                           "i.counted_quantity_milli AS countedMilli FROM stock_count_items i "
                           "LEFT JOIN products p ON p.id = i.product_id LEFT JOIN units u ON u.id = p.unit_id "
                           "WHERE i.stock_count_id = ? ORDER BY i.rowid"),
            {countId}};
}

StockPageQuery StockPageQueries::product(const QString &productId)
{
    return {QStringLiteral("SELECT p.id AS productId, p.name, COALESCE(p.image_path, '') AS imagePath, "
                           "COALESCE(u.code, '') AS unit, p.company_id AS companyId, p.device_id AS deviceId, "
                           "p.allow_negative_stock AS allowNegative FROM products p "
                           "LEFT JOIN units u ON u.id = p.unit_id WHERE p.id = ?"),
            {productId}};
}

StockPageQuery StockPageQueries::productStock(const QString &productId)
{
    // The first placeholder only echoes the id into the row, which gives it a key even when the
    // product has no balances and the sum falls back to 0; hence the id is bound twice.
    return {QStringLiteral("SELECT ? AS productId, COALESCE(SUM(quantity_milli), 0) AS stockMilli "
                           "FROM inventory_balances WHERE product_id = ?"),
            {productId, productId}};
}

StockPageQuery StockPageQueries::productMovements(const QString &productId)
{
    return {QStringLiteral("SELECT m.id AS movementId, m.movement_type AS movementType, m.quantity_milli AS quantityMilli, "
                           "m.reason, m.created_at AS createdAt, COALESCE(w.name, '') AS warehouse "
                           "FROM inventory_movements m LEFT JOIN warehouses w ON w.id = m.warehouse_id "
                           "WHERE m.product_id = ? AND m.deleted_at IS NULL ORDER BY m.created_at DESC, m.id DESC "
                           "LIMIT 100"),
            {productId}};
}

StockPageQuery StockPageQueries::lots()
{
    // SQLite sorts NULL ahead of values in ascending order, which puts the lots without expiry at
    // the top.
    return {QStringLiteral("SELECT l.id AS lotId, l.batch_number AS batchNumber, l.expires_at AS expiresAt, "
                           "COALESCE(p.name, '') AS productName, COALESCE(w.name, '') AS warehouse FROM lots l "
                           "LEFT JOIN products p ON p.id = l.product_id LEFT JOIN warehouses w ON w.id = l.warehouse_id "
                           "WHERE l.deleted_at IS NULL ORDER BY l.expires_at, l.id"),
            {}};
}

bool StockPageQueries::hasLiveProduct(Database &db, const QString &companyId)
{
    return db.selectFirst(QStringLiteral("SELECT 1 FROM products WHERE company_id = ? AND deleted_at IS NULL LIMIT 1"),
                          {companyId})
        .has_value();
}

} // namespace korvane
