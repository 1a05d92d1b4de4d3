#include "features/products/domain/product_catalog.h"

#include "core/database/sync_outbox.h"

#include <exception>

namespace korvane {

namespace {

// LIKE already ignores the case of ASCII letters, which is all the engine's
// lower() changes, so the name is matched as stored. The barcode test goes by
// rowid so both tests run on the name index without reading each product row.
const QString kPageSql = QStringLiteral(
    "SELECT * FROM products WHERE company_id = ? AND deleted_at IS NULL"
    " AND (? = '' OR name LIKE ?"
    " OR rowid IN (SELECT p.rowid FROM product_barcodes b JOIN products p ON p.id = b.product_id"
    " WHERE b.deleted_at IS NULL AND b.barcode LIKE ?))"
    " ORDER BY name COLLATE NOCASE LIMIT ? OFFSET ?");

SqlValues pageBinds(const QString &companyId, int limit, const QString &search)
{
    const QString text = search.trimmed();
    const QString pattern = QLatin1Char('%') + text.toLower() + QLatin1Char('%');
    return {companyId, text, pattern, pattern, qint64(limit), qint64(0)};
}

JsonValue textOrNull(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? JsonValue() : JsonValue(trimmed);
}

JsonValue optionalText(const std::optional<QString> &text)
{
    return text ? JsonValue(*text) : JsonValue();
}

bool mentionsUnique(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what()).contains(QLatin1String("UNIQUE"));
    } catch (...) {
        return false;
    }
}

} // namespace

ProductCatalog::ProductCatalog(AppDatabase &db, UuidGenerator &uuids, const Clock &clock)
    : db_(db), uuids_(uuids), clock_(clock)
{
}

JsonObject ProductCatalog::createPayload(const NewProductInput &input, Timestamp now)
{
    const QString at = payloadTimeText(now);
    return {
        {QStringLiteral("companyId"), input.companyId},
        {QStringLiteral("name"), input.name.trimmed()},
        {QStringLiteral("sku"), JsonValue()},
        {QStringLiteral("barcode"), input.barcode.trimmed()},
        {QStringLiteral("costMinor"), input.costMinor},
        {QStringLiteral("saleMinor"), input.saleMinor},
        {QStringLiteral("wholesaleMinor"), input.wholesaleMinor},
        {QStringLiteral("minimumPriceMinor"), qint64(0)},
        {QStringLiteral("minimumStockMilli"), qint64(0)},
        {QStringLiteral("initialQuantityMilli"), input.initialQuantityMilli},
        {QStringLiteral("createdAt"), at},
        {QStringLiteral("updatedAt"), at},
    };
}

JsonObject ProductCatalog::updatePayload(const ProductUpdateFields &f, Timestamp now)
{
    return {
        {QStringLiteral("companyId"), f.companyId},
        {QStringLiteral("name"), f.name.trimmed()},
        {QStringLiteral("description"), textOrNull(f.description)},
        {QStringLiteral("sku"), textOrNull(f.sku)},
        {QStringLiteral("barcode"), textOrNull(f.barcode)},
        {QStringLiteral("categoryId"), optionalText(f.categoryId)},
        {QStringLiteral("brandId"), optionalText(f.brandId)},
        {QStringLiteral("unitId"), optionalText(f.unitId)},
        {QStringLiteral("costMinor"), f.costMinor},
        {QStringLiteral("saleMinor"), f.saleMinor},
        {QStringLiteral("wholesaleMinor"), f.wholesaleMinor},
        {QStringLiteral("minimumPriceMinor"), f.minimumPriceMinor},
        {QStringLiteral("minimumStockMilli"), f.minimumStockMilli},
        {QStringLiteral("maximumStockMilli"), f.maximumStockMilli},
        {QStringLiteral("productType"), f.productType},
        {QStringLiteral("trackLots"), f.trackLots},
        {QStringLiteral("trackSerials"), f.trackSerials},
        {QStringLiteral("weightMilli"), f.weightMilli ? JsonValue(*f.weightMilli) : JsonValue()},
        {QStringLiteral("location"), textOrNull(f.location)},
        {QStringLiteral("shelf"), textOrNull(f.shelf)},
        {QStringLiteral("trackStock"), f.trackStock},
        {QStringLiteral("allowNegativeStock"), f.allowNegativeStock},
        {QStringLiteral("active"), f.active},
        {QStringLiteral("updatedAt"), payloadTimeText(now)},
    };
}

JsonObject ProductCatalog::deletePayload(Timestamp now)
{
    const QString at = payloadTimeText(now);
    return {
        {QStringLiteral("deletedAt"), at},
        {QStringLiteral("updatedAt"), at},
    };
}

std::optional<QString> ProductCatalog::_barcodeClash(const QString &barcode)
{
    // Any row counts: another product's, a secondary one, a deleted one.
    const auto owner = db_.selectRow(db_.productBarcodes(), QStringLiteral("WHERE barcode = ? LIMIT 1"), {barcode});
    if (!owner)
        return std::nullopt;
    const auto product = db_.selectRow(db_.products(), QStringLiteral("WHERE id = ?"), {owner->productId});
    const QChar quote(u'"');
    QString message = QStringLiteral("O código de barras ") + quote + barcode + quote
                      + QStringLiteral(" já pertence ao produto ") + quote
                      + (product ? product->name : owner->productId) + quote + QLatin1Char('.');
    message += product && product->deletedAt ? QStringLiteral(" Este produto está arquivado.")
                                             : QStringLiteral(" Abra o produto existente para editar ou adicionar stock.");
    message += QStringLiteral(" Nenhum produto foi criado e o stock não foi alterado.");
    return message;
}

Result<QString> ProductCatalog::create(const NewProductInput &input)
{
    const QString name = input.name.trimmed();
    if (name.isEmpty() || input.costMinor < 0 || input.saleMinor < 0 || input.initialQuantityMilli < 0)
        return ValidationFailure(kInvalidMessage);

    const QString productId = uuids_.v7();
    const Timestamp now = clock_.nowUtc();
    const QString barcode = input.barcode.trimmed();
    try {
        if (!barcode.isEmpty()) {
            if (auto clash = _barcodeClash(barcode))
                return ValidationFailure(*clash);
        }
        db_.transaction([&] { _insert(input, productId, barcode, now); });
    } catch (...) {
        const auto error = std::current_exception();
        return StorageFailure(mentionsUnique(error) ? kBarcodeTakenMessage : kSaveMessage, error);
    }
    return productId;
}

void ProductCatalog::_insert(const NewProductInput &input, const QString &productId, const QString &barcode,
                             Timestamp now)
{
    auto product = ProductsCompanion::insert(productId, now, now, input.deviceId, input.companyId, input.name.trimmed());
    product.sku = std::optional<QString>();
    product.description = std::optional<QString>();
    product.categoryId = input.categoryId;
    product.brandId = input.brandId;
    product.unitId = input.unitId;
    product.costMinor = input.costMinor;
    product.saleMinor = input.saleMinor;
    product.wholesaleMinor = input.wholesaleMinor;
    product.minimumPriceMinor = qint64(0);
    product.minimumStockMilli = qint64(0);
    product.maximumStockMilli = qint64(0);
    product.trackStock = true;
    product.allowNegativeStock = false;
    db_.insert(db_.products(), product);

    std::optional<QString> lotId;
    if (!barcode.isEmpty()) {
        auto code = ProductBarcodesCompanion::insert(uuids_.v7(), now, now, input.deviceId, productId, barcode);
        code.primaryBarcode = true;
        code.quantityMilli = input.initialQuantityMilli;
        code.expiresAt = input.expiresAt;
        db_.insert(db_.productBarcodes(), code);

        lotId = uuids_.v7();
        auto lot = LotsCompanion::insert(*lotId, now, now, input.deviceId, productId, input.warehouseId, barcode);
        lot.expiresAt = input.expiresAt;
        lot.manufacturedAt = std::optional<Timestamp>();
        db_.insert(db_.lots(), lot);
    }

    auto balance = InventoryBalancesCompanion::insert(productId, input.warehouseId, now);
    balance.quantityMilli = input.initialQuantityMilli;
    db_.insert(db_.inventoryBalances(), balance);

    if (input.initialQuantityMilli > 0) {
        auto movement = InventoryMovementsCompanion::insert(
            uuids_.v7(), now, now, input.deviceId, input.companyId, productId, input.warehouseId,
            QStringLiteral("initialStock"), input.initialQuantityMilli, 0, input.initialQuantityMilli);
        movement.reason = std::optional<QString>(QStringLiteral("Entrada no cadastro do produto"));
        movement.userId = std::optional<QString>(input.userId);
        movement.lotId = lotId;
        db_.insert(db_.inventoryMovements(), movement);
    }

    SyncOutbox(db_, uuids_).append({
        .entityType = QStringLiteral("product"),
        .entityId = productId,
        .operation = QStringLiteral("CREATE"),
        .deviceId = input.deviceId,
        .payload = createPayload(input, now),
        .createdAt = now,
        .version = 1,
    });
}

StreamHandle ProductCatalog::watchPage(const QString &companyId, int limit, const QString &search, QObject *context,
                                       std::function<void(const std::vector<Product> &)> onProducts)
{
    AppDatabase *db = &db_;
    return db_.watch(kPageSql, pageBinds(companyId, limit, search), context,
                     [db, onProducts = std::move(onProducts)](const std::vector<ResultRow> &rows) {
                         std::vector<Product> products;
                         products.reserve(rows.size());
                         for (const auto &row : rows)
                             products.push_back(db->products().map(row));
                         onProducts(products);
                     });
}

std::vector<Product> ProductCatalog::page(const QString &companyId, int limit, const QString &search)
{
    return db_.selectMapped(db_.products(), kPageSql, pageBinds(companyId, limit, search));
}

Result<void> ProductCatalog::archive(const QString &productId)
{
    try {
        db_.transaction([&] {
            const auto product = db_.selectRow(db_.products(), QStringLiteral("WHERE id = ?"), {productId});
            if (!product)
                throw DatabaseError(QStringLiteral("No product with id %1").arg(productId));
            const Timestamp now = clock_.nowUtc();
            const qint64 version = product->version + 1;
            ProductsCompanion change;
            change.deletedAt = std::optional<Timestamp>(now);
            change.updatedAt = now;
            change.version = version;
            change.active = false;
            db_.update(db_.products(), change, QStringLiteral("id = ?"), {productId});

            SyncOutbox(db_, uuids_).append({
                .entityType = QStringLiteral("product"),
                .entityId = productId,
                .operation = QStringLiteral("DELETE"),
                .deviceId = product->deviceId,
                .payload = deletePayload(now),
                .createdAt = now,
                .version = version,
            });
        });
    } catch (...) {
        return StorageFailure(kArchiveMessage, std::current_exception());
    }
    return {};
}

} // namespace korvane
