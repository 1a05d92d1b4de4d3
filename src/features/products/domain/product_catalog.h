#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/utils/uuid.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "features/inventory/domain/stock_entries.h"
#include "features/products/domain/product_search_index.h"

#include <QDate>

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace korvane {

// The arguments of ProductCatalog::create.
struct NewProductInput {
    QString barcode; // the primary barcode; blank means none
    std::optional<QString> brandId;
    std::optional<QString> categoryId;
    QString companyId;
    qint64 costMinor = 0;
    QString deviceId; // recorded on every row written
    std::optional<Timestamp> expiresAt; // of the stock entered with the barcode
    qint64 initialQuantityMilli = 0;
    QString name;
    qint64 saleMinor = 0;
    std::optional<QString> unitId;
    QString userId; // recorded on the opening movement
    QString warehouseId; // receives the opening stock
    qint64 wholesaleMinor = 0;
};

// What a product edit stores and sends to the other computers ("UPDATE"
// payload). Texts are stored and sent trimmed, blank ones as none (null).
struct ProductUpdateFields {
    QString name;
    QString description;
    QString sku;
    QString barcode; // the primary barcode; blank removes it
    std::optional<QString> categoryId;
    std::optional<QString> brandId;
    std::optional<QString> unitId;
    qint64 costMinor = 0;
    qint64 saleMinor = 0;
    qint64 wholesaleMinor = 0;
    qint64 minimumPriceMinor = 0;
    qint64 minimumStockMilli = 0;
    qint64 maximumStockMilli = 0;
    QString productType = QStringLiteral("simple"); // "simple", "service" or "kit"
    bool trackLots = false;
    bool trackSerials = false;
    std::optional<qint64> weightMilli;
    QString location;
    QString shelf;
    bool trackStock = true;
    bool allowNegativeStock = false;
    bool active = true;
};

// The arguments of ProductCatalog::updateComplete.
struct ProductEditInput {
    // The product row as the edit page loaded it: its id, company, device and
    // version are used; the row is written over without a version check.
    Product product;
    ProductUpdateFields fields;
    // The stock wanted in the warehouse; none leaves stock alone. With it the
    // page passes the balance it showed, the warehouse and the user.
    std::optional<qint64> quantityMilli;
    std::optional<qint64> expectedQuantityMilli;
    std::optional<QString> warehouseId;
    std::optional<QString> userId;
};


// The arguments of ProductCatalog::setQuantity: the stock on hand of a
// product in one warehouse, as the detail page's dialog sets it.
struct SetQuantityInput {
    Product product; // as the page loaded it: company, device and negative-stock flag
    QString warehouseId;
    qint64 shownQuantityMilli = 0; // what the page showed when the dialog opened
    qint64 quantityMilli = 0;      // the quantity wanted
    QString reason;
    QString userId;
};

// How products come into the catalog, are listed, changed and leave it.
// Every change of a product row leaves one "product" outbox row; stock of an
// existing product moves only through the ledger.
class ProductCatalog {
public:
    // alerts: asked after every change of stock, a new product's opening
    // stock included; the caller chooses it.
    ProductCatalog(AppDatabase &db, AlertRefresher &alerts, UuidGenerator &uuids, const Clock &clock);

    // The new product's id: the product, its primary barcode and opening lot
    // (with a barcode), its opening balance and movement, and its outbox row.
    Result<QString> create(const NewProductInput &input);

    // Saves an edit whole: the stock level through the ledger (refused when
    // the balance is no longer the one the page showed), the row, the primary
    // barcode and the "UPDATE" outbox row, in one transaction.
    Result<void> updateComplete(const ProductEditInput &input);

    // Books goods under a code: a secondary barcode row holding the running
    // quantity, a lot per warehouse named after the code, and an
    // "adjustmentIn" move of that lot, all or nothing.
    Result<void> addStockEntry(const StockEntryInput &input);

    // Sets the stock on hand in a warehouse: the move is the wanted quantity
    // less the balance read inside the write, not less the figure shown, so a
    // sale made meanwhile is not undone. The balance after; no move when it
    // already holds the wanted quantity. Refused, each in its own words: a
    // quantity below zero, the one shown, one finer than the product's unit,
    // a blank reason.
    Result<qint64> setQuantity(const SetQuantityInput &input);

    // The expiry of a barcode's goods or of a lot: midnight UTC of the day.
    // Only the expiry changes (a barcode keeps its updated_at and version; a
    // lot takes updated_at now); no outbox row.
    Result<void> setBarcodeExpiry(const QString &barcodeId, QDate day);
    Result<void> setLotExpiry(const QString &lotId, QDate day);

    // One page of the list (ProductPageQuery): a search is answered from the
    // in-memory index (ProductSearchIndex), a blank one by the name index.
    std::vector<Product> page(const ProductPageQuery &query);
    std::vector<Product> page(const QString &companyId, int limit, const QString &search);
    // The same page now and again after every change of products or their
    // barcodes, handed to onProducts on context's thread. A run that fails
    // goes to onError there when one is given, else to the log. Ends with the
    // handle.
    StreamHandle watchPage(const ProductPageQuery &query, QObject *context,
                           std::function<void(const std::vector<Product> &)> onProducts,
                           std::function<void(const QString &)> onError = {});
    StreamHandle watchPage(const QString &companyId, int limit, const QString &search, QObject *context,
                           std::function<void(const std::vector<Product> &)> onProducts);

    // Soft-deletes the product; barcodes, lots, balances and movements stay.
    Result<void> archive(const QString &productId);

    static JsonObject createPayload(const NewProductInput &input, Timestamp now);
    static JsonObject updatePayload(const QString &companyId, const ProductUpdateFields &fields, Timestamp now);
    static JsonObject deletePayload(Timestamp now);

    static inline const QString kInvalidMessage = QStringLiteral("Informe um nome e preços válidos.");
    static inline const QString kBarcodeTakenMessage =
        QStringLiteral("Este código de barras já pertence a outro produto.");
    static inline const QString kSaveMessage = QStringLiteral("Não foi possível salvar o produto.");
    static inline const QString kArchiveMessage = QStringLiteral("Não foi possível arquivar o produto.");
    static inline const QString kEditInvalidMessage = QStringLiteral("Informe nome e preços válidos.");
    static inline const QString kEditQuantityMessage = QStringLiteral("Informe quantidade e armazém válidos.");
    static inline const QString kStockChangedMessage =
        QStringLiteral("O stock mudou durante a edição. Reabra o produto e tente novamente.");
    static inline const QString kUpdateMessage = QStringLiteral("Não foi possível atualizar o produto.");
    static inline const QString kEditReason = QStringLiteral("Quantidade definida na edição do produto");
    static inline const QString kEntryInvalidMessage = StockEntries::kInvalidMessage;
    static inline const QString kEntryOtherProductMessage = StockEntries::kOtherProductMessage;
    static inline const QString kEntryMessage = StockEntries::kStorageMessage;
    static inline const QString kSetQuantityUnchangedMessage =
        QStringLiteral("A nova quantidade é igual à atual.");
    static inline const QString kExpiryMessage = QStringLiteral("Não foi possível alterar a validade.");

private:
    std::optional<ValidationFailure> _barcodeClash(const QString &barcode);
    void _insert(const NewProductInput &input, const QString &productId, const QString &barcode, Timestamp now);
    void _writeEdit(const ProductEditInput &input);
    void _writePrimaryBarcode(const Product &product, const QString &barcode, Timestamp now);
    qint64 _move(const InventoryMove &move);

    AppDatabase &db_;
    UuidGenerator &uuids_;
    const Clock &clock_;
    AlertRefresher &alerts_;
};

} // namespace korvane
