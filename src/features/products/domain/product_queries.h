#pragma once

#include "core/database/app_database.h"
#include "core/database/stream_list_model.h"
#include "features/categories/domain/category_brand_service.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace korvane {

// What the new-product form loads when it opens.
struct NewProductChoices {
    std::optional<Company> company;       // the shop; none before set-up
    std::vector<TaxonomyEntry> categories; // live, of any company, in table order
    std::vector<TaxonomyEntry> brands;
    std::vector<Unit> units; // all, in table order
};

// What the edit page loads.
struct ProductEditData {
    Product product;
    std::optional<ProductBarcode> primaryBarcode; // the first primary row, deleted or not
    QString barcodeText;                          // its barcode while it is live, else empty
    std::vector<TaxonomyEntry> categories;        // live, and the product's own if deleted
    std::vector<TaxonomyEntry> brands;
    std::vector<Unit> units;
    std::vector<Lot> lots;             // the product's live lots, in table order
    std::vector<Warehouse> warehouses; // of its company, active and live, in table order
    QHash<QString, qint64> balances;   // warehouse id -> quantity on hand
};

// What the detail page loads; its tabs read the rest when shown.
struct ProductDetail {
    Product product;
    std::vector<ProductBarcode> barcodes; // live, in table order
    std::vector<SerialNumber> serials;
    qint64 totalQuantityMilli = 0; // summed over every warehouse
};

struct WarehouseStock {
    QString warehouseId;
    QString name;
    qint64 quantityMilli = 0;
    friend bool operator==(const WarehouseStock &, const WarehouseStock &) = default;
};

// One line of a purchase or a sale of the product.
struct ProductDocumentLine {
    QString documentNumber;
    Timestamp createdAt;
    qint64 quantityMilli = 0;
    qint64 amountMinor = 0; // purchases: the unit cost; sales: the line total
    QString itemId;         // the purchase_items or sale_items row
};

// What a product's labels print.
struct ProductLabelSource {
    QString name;
    qint64 priceMinor = 0;
    std::optional<QString> code; // none when the product has no barcode
};

// The reads of the new-product form, the edit page, the detail page and the labels page.
// Database errors reach the caller as DatabaseError.
class ProductQueries {
public:
    explicit ProductQueries(AppDatabase &db);

    NewProductChoices newProductChoices();

    // The live products by name (letter case aside), then id: productId,
    // name; the labels page follows its first page to know whether there is
    // anything to label.
    static StreamListModel::Query labelProductsQuery(int pageSize);
    // The product's name, sale price and whichever of its barcode rows comes
    // first, a deleted one included. Throws DatabaseError for an unknown id.
    ProductLabelSource labelSource(const QString &productId);
    // None when no product has the id (the page's "not found").
    std::optional<ProductEditData> editData(const QString &productId);
    std::optional<ProductDetail> detail(const QString &productId);

    // Every live warehouse of the product's company (inactive ones too) by
    // name, with the product's stock there (0 without a balance row).
    std::vector<WarehouseStock> stockByWarehouse(const Product &product);
    StreamHandle watchStockByWarehouse(const Product &product, QObject *context,
                                       std::function<void(const std::vector<WarehouseStock> &)> onRows);
    // The product's newest movements, at most limit, newest first.
    std::vector<InventoryMovement> movements(const QString &productId, int limit);
    // The 100 newest purchase and sale lines of the product; every sale
    // line counts, whatever its sale's status.
    std::vector<ProductDocumentLine> purchases(const QString &productId);
    std::vector<ProductDocumentLine> sales(const QString &productId);
    // Audit rows naming the product, newest first.
    std::vector<AuditLog> history(const QString &productId, int limit);

private:
    std::vector<ProductDocumentLine> _documentLines(const QString &sql, const QString &productId);

    AppDatabase &db_;
};

} // namespace korvane
