#pragma once

#include "core/database/sql_value.h"

#include <QString>

namespace korvane {

class Database;

// One statement a stock page follows as a stream query; list statements are
// ordered to their last column so that pages do not shift.
struct StockPageQuery {
    QString sql;
    SqlValues binds;
};

// The statements of the stock pages' lists and figures that are one select
// each, so the database re-runs them itself after the commits that touch
// their tables. Searches are trimmed; "%" and "_" keep their LIKE meaning.
class StockPageQueries {
public:
    // The company's live products with their stock over all warehouses:
    // productId, name, unit, quantityMilli; by name (letter case aside), then id.
    // A search matches the name or a live barcode.
    static StockPageQuery stockRows(const QString &companyId, const QString &search);
    // One row: totalMilli, the sum of stockRows' quantities.
    static StockPageQuery stockTotal(const QString &companyId, const QString &search);
    // Products to pick in a dialog: productId, name, unit; as stockRows, and
    // active ones only when asked.
    static StockPageQuery productChoices(const QString &companyId, const QString &search, bool activeOnly = false);
    // Whether the company has a live product (inactive ones count), so a
    // dialog that picks one has something to offer.
    static bool hasLiveProduct(Database &db, const QString &companyId);

    // The company's transfers, latest first: transferId, documentNumber,
    // status, source, destination, createdBy.
    static StockPageQuery transfers(const QString &companyId);
    // The company's stock counts, latest first: countId, documentNumber, status, warehouse.
    static StockPageQuery stockCounts(const QString &companyId);
    // One row, none for an unknown id: countId, documentNumber, status,
    // warehouse, lineCount, uncountedCount.
    static StockPageQuery stockCountHeader(const QString &countId);
    // The count's lines in creation order: itemId, productName, unit,
    // systemMilli, countedMilli (NULL until counted).
    static StockPageQuery stockCountLines(const QString &countId);

    // One row, none for an unknown id: productId, name, imagePath, unit,
    // companyId, deviceId, allowNegative.
    static StockPageQuery product(const QString &productId);
    // One row: stockMilli, the product's balance over all warehouses.
    static StockPageQuery productStock(const QString &productId);
    // The product's latest 100 movements: movementId, movementType,
    // quantityMilli, reason (NULL when none), createdAt, warehouse.
    static StockPageQuery productMovements(const QString &productId);

    // Every lot, those without expiry first, then by expiry: lotId,
    // batchNumber, expiresAt (NULL when none), productName, warehouse.
    static StockPageQuery lots();
};

} // namespace korvane
