#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/utils/uuid.h"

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

// What a product edit sends to the other computers ("UPDATE" payload). Texts
// are sent trimmed, blank ones as null.
struct ProductUpdateFields {
    QString companyId;
    QString name;
    QString description;
    QString sku;
    QString barcode;
    std::optional<QString> categoryId;
    std::optional<QString> brandId;
    std::optional<QString> unitId;
    qint64 costMinor = 0;
    qint64 saleMinor = 0;
    qint64 wholesaleMinor = 0;
    qint64 minimumPriceMinor = 0;
    qint64 minimumStockMilli = 0;
    qint64 maximumStockMilli = 0;
    QString productType; // "simple", "service" or "kit"
    bool trackLots = false;
    bool trackSerials = false;
    std::optional<qint64> weightMilli;
    QString location;
    QString shelf;
    bool trackStock = true;
    bool allowNegativeStock = false;
    bool active = true;
};

// How products come into the catalog, are listed and leave it. Every change
// leaves one "product" outbox row.
class ProductCatalog {
public:
    explicit ProductCatalog(AppDatabase &db, UuidGenerator &uuids = UuidGenerator::instance(),
                            const Clock &clock = Clock::system());

    // The new product's id: the product, its primary barcode and opening lot
    // (with a barcode), its opening balance and movement, and its outbox row.
    Result<QString> create(const NewProductInput &input);

    // Live products of the company whose name or live barcode matches the
    // search, by name without regard to case, at most limit of them; again
    // after every change of products or barcodes. Ends with the handle.
    StreamHandle watchPage(const QString &companyId, int limit, const QString &search, QObject *context,
                           std::function<void(const std::vector<Product> &)> onProducts);
    // The same list, read once.
    std::vector<Product> page(const QString &companyId, int limit, const QString &search);

    // Soft-deletes the product; barcodes, lots, balances and movements stay.
    Result<void> archive(const QString &productId);

    static JsonObject createPayload(const NewProductInput &input, Timestamp now);
    static JsonObject updatePayload(const ProductUpdateFields &fields, Timestamp now);
    static JsonObject deletePayload(Timestamp now);

    static inline const QString kInvalidMessage = QStringLiteral("Informe um nome e preços válidos.");
    static inline const QString kBarcodeTakenMessage =
        QStringLiteral("Este código de barras já pertence a outro produto.");
    static inline const QString kSaveMessage = QStringLiteral("Não foi possível salvar o produto.");
    static inline const QString kArchiveMessage = QStringLiteral("Não foi possível arquivar o produto.");

private:
    std::optional<QString> _barcodeClash(const QString &barcode);
    void _insert(const NewProductInput &input, const QString &productId, const QString &barcode, Timestamp now);

    AppDatabase &db_;
    UuidGenerator &uuids_;
    const Clock &clock_;
};

} // namespace korvane
