/*
 * Checks, writes and announces product changes: creation with opening stock, full edits, quantity
 * corrections, expiry dates and archiving. Input checks that need no database run first; the main
 * writes then share a transaction, so a thrown error undoes rows, stock moves and outbox entries
 * together. Stock of an existing product is changed by handing a difference to the inventory
 * ledger, and a ledger refusal travels as a thrown Refusal until the public method turns it back
 * into a failure result. Creation writes its own opening balance and movement instead, and
 * refreshes alerts only after that write has finished.
 */
#include "features/products/domain/product_catalog.h"

#include "core/database/database_error.h"
#include "core/database/sync_outbox.h"
#include "features/inventory/domain/stock_adjustment_service.h"
#include "features/inventory/domain/unit_quantities.h"

#include <exception>

namespace korvane {

namespace {

// Payload counterpart of trimmedOrNone, which serves the table rows: " A1 " becomes "A1" and "  "
// becomes null. The two must agree, or the other computers would receive a text that differs from
// the stored one.
JsonValue textOrNull(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? JsonValue() : JsonValue(trimmed);
}

// Passes the text on as it is: unlike textOrNull it neither trims nor turns a blank text into
// null.
JsonValue optionalText(const std::optional<QString> &text)
{
    return text ? JsonValue(*text) : JsonValue();
}

// A product without a balance row in the warehouse counts as 0, so a first quantity of 5000 gives
// a change of 5000. Callers run this inside their transaction, so the figure still holds when the
// move is booked.
qint64 balanceOf(AppDatabase &db, const QString &productId, const QString &warehouseId)
{
    const auto row = db.selectFirst(
        QStringLiteral("SELECT quantity_milli FROM inventory_balances WHERE product_id = ? AND warehouse_id = ?"),
        {productId, warehouseId});
    return row ? row->at(0).toInteger() : 0;
}

// Treats an empty text like a missing one, so a form field left empty does not pass as a chosen
// warehouse or user. It does not trim.
std::optional<QString> present(const std::optional<QString> &text)
{
    return text && !text->isEmpty() ? text : std::nullopt;
}

std::optional<QString> trimmedOrNone(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// A day picked in a calendar is stored as its midnight in UTC.
Timestamp midnightUtc(QDate day)
{
    if (!day.isValid())
        throw DatabaseError(QStringLiteral("Invalid date"));
    // The Julian day number of 1970-01-01. For 1970-01-02 the number is 2440589, so the difference
    // is 1 day and the result 86400 seconds; days before 1970 come out negative.
    constexpr qint64 kUnixEpochJulianDay = 2440588;
    return Timestamp::fromSeconds((day.toJulianDay() - kUnixEpochJulianDay) * 86400);
}

} // namespace

ProductCatalog::ProductCatalog(AppDatabase &db, AlertRefresher &alerts, UuidGenerator &uuids, const Clock &clock)
    : db_(db), uuids_(uuids), clock_(clock), alerts_(alerts)
{
}

// The zero minimums and the null sku mirror what _insert stores for a new product; a change to
// those defaults has to be made in both places. Both times come from the one now that is also on
// the rows.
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

// Describes the same values that _writeEdit puts in the row, plus the primary barcode, which lives
// in its own table. A field added to one belongs in the other too. Ids go through optionalText, so
// an unset category, brand or unit is sent as null.
JsonObject ProductCatalog::updatePayload(const QString &companyId, const ProductUpdateFields &f, Timestamp now)
{
    return {
        {QStringLiteral("companyId"), companyId},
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

// Gives nothing when the code is free, otherwise a refusal naming the product that holds it. This
// is a courtesy check made before the write; it does not reserve the code.
std::optional<ValidationFailure> ProductCatalog::_barcodeClash(const QString &barcode)
{
    // Any row counts: another product's, a secondary one, a deleted one.
    const auto owner = db_.selectRow(db_.productBarcodes(), QStringLiteral("WHERE barcode = ? LIMIT 1"), {barcode});
    if (!owner)
        return std::nullopt;
    // Read without a filter on deletedAt, so an archived owner is found and gets its own message.
    // If the product row is missing, the message falls back to the product's id.
    const auto product = db_.selectRow(db_.products(), QStringLiteral("WHERE id = ?"), {owner->productId});
    // A template with the code and the name as arguments, so the message is
    // read in the cashier's language around them.
    const QStringList args{barcode, product ? product->name : owner->productId};
    if (product && product->deletedAt)
        return ValidationFailure(QStringLiteral("products.barcode_archived"),
                                 QStringLiteral("O código de barras \"%1\" já pertence ao produto \"%2\". Este produto "
                                                "está arquivado. Nenhum produto foi criado e o stock não foi alterado."),
                                 args);
    return ValidationFailure(QStringLiteral("products.barcode_taken"),
                             QStringLiteral("O código de barras \"%1\" já pertence ao produto \"%2\". Abra o produto "
                                            "existente para editar ou adicionar stock. Nenhum produto foi criado e o "
                                            "stock não foi alterado."),
                             args);
}

// Runs in three steps: checks, one transaction for all rows, then the alert refresh. The id is
// drawn before the write so that it can be returned once the rows are in.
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
            // Looked up ahead of the write because only here can the message name the owning
            // product; the database error further down can't tell whose code it is.
            if (auto clash = _barcodeClash(barcode))
                return *clash;
        }
        db_.transaction([&] { _insert(input, productId, barcode, now); });
    } catch (...) {
        const auto error = std::current_exception();
        // Reached with a unique violation when, for instance, the code was taken between
        // _barcodeClash and the insert. Any unique violation is reported as a taken barcode; other
        // errors get the general save message.
        return StorageFailure(isUniqueViolation(error) ? kBarcodeTakenMessage : kSaveMessage, error);
    }
    // Opening stock at or under the minimum is flagged now, as any stock
    // move is; a failed refresh never costs the product.
    try {
        // A transaction of its own, after the product's: inside the first one, a failing refresh
        // would take the new product down with it.
        db_.transaction([&] { alerts_.refresh(input.companyId, input.deviceId); });
    } catch (...) {
    }
    return productId;
}

// Must run inside the caller's transaction, as it writes to several tables and the outbox. The
// product goes in first because the later rows carry its id. Without a barcode there is neither a
// barcode row nor a lot, but the balance row is still written.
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

    // Stays empty without a barcode, and the opening movement then names no lot.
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

    // Written even for a quantity of 0, so the product starts with a balance row in its warehouse.
    // The figure is set directly here, which is why the matching movement below is also written by
    // hand and not through _move; going through the ledger as well would count the stock twice.
    auto balance = InventoryBalancesCompanion::insert(productId, input.warehouseId, now);
    balance.quantityMilli = input.initialQuantityMilli;
    db_.insert(db_.inventoryBalances(), balance);

    const QString openingType = QStringLiteral("initialStock");
    const QString openingReason = QStringLiteral("Entrada no cadastro do produto");
    std::optional<QString> movementId;
    // An opening of 0 is no movement: movementId stays empty, and that also skips the second
    // outbox entry at the end.
    if (input.initialQuantityMilli > 0) {
        movementId = uuids_.v7();
        auto movement = InventoryMovementsCompanion::insert(*movementId, now, now, input.deviceId, input.companyId,
                                                            productId, input.warehouseId, openingType,
                                                            input.initialQuantityMilli, 0, input.initialQuantityMilli);
        movement.reason = std::optional<QString>(openingReason);
        movement.userId = std::optional<QString>(input.userId);
        movement.lotId = lotId;
        db_.insert(db_.inventoryMovements(), movement);
    }

    SyncOutbox outbox(db_, uuids_);
    outbox.append({
        .entityType = QStringLiteral("product"),
        .entityId = productId,
        .operation = QStringLiteral("CREATE"),
        .deviceId = input.deviceId,
        .payload = createPayload(input, now),
        .createdAt = now,
        .version = 1,
    });
    // The opening stock travels as a movement of its own, after its product,
    // so the shop's other computers count it too.
    if (movementId) {
        // Only supplies the values for movementPayload; the movement itself is already in the
        // table. The entry reuses its id, type, reason and time, so the other computers receive
        // the same movement.
        InventoryMove opening;
        opening.companyId = input.companyId;
        opening.deviceId = input.deviceId;
        opening.productId = productId;
        opening.quantityMilli = input.initialQuantityMilli;
        opening.userId = input.userId;
        opening.warehouseId = input.warehouseId;
        outbox.append({
            .entityType = QStringLiteral("inventory_movement"),
            .entityId = *movementId,
            .operation = QStringLiteral("CREATE"),
            .deviceId = input.deviceId,
            .payload = InventoryLedger::movementPayload(*movementId, opening, openingType, openingReason, now),
            .createdAt = now,
            .version = 1,
        });
    }
}

// The ledger reports a refusal as a return value, and a normal return would let the surrounding
// transaction commit. Throwing Refusal undoes the work so far; updateComplete and setQuantity
// catch it and hand the ledger's own failure to the caller.
qint64 ProductCatalog::_move(const InventoryMove &move)
{
    const Result<qint64> moved = InventoryLedger(db_, alerts_, uuids_, clock_).move(move);
    if (moved.isFailure())
        throw Refusal{moved.failure()};
    return moved.value();
}

// Checks the input, lets _writeEdit do the whole write in one transaction and translates what it
// throws.
Result<void> ProductCatalog::updateComplete(const ProductEditInput &input)
{
    const ProductUpdateFields &f = input.fields;
    if (f.name.trimmed().isEmpty() || f.costMinor < 0 || f.saleMinor < 0 || f.wholesaleMinor < 0
        || f.minimumPriceMinor < 0)
        return ValidationFailure(kEditInvalidMessage);
    // Without a wanted quantity the warehouse, user and expected balance are ignored. With one,
    // all three are required, as _writeEdit dereferences them without asking again. A wanted
    // quantity of 0 is valid and empties the warehouse.
    if (input.quantityMilli
        && (*input.quantityMilli < 0 || !present(input.warehouseId) || !present(input.userId)
            || !input.expectedQuantityMilli))
        return ValidationFailure(kEditQuantityMessage);
    try {
        db_.transaction([&] { _writeEdit(input); });
    } catch (const Refusal &refused) {
        return refused.failure;
    } catch (...) {
        const auto error = std::current_exception();
        return StorageFailure(isUniqueViolation(error) ? kBarcodeTakenMessage : kUpdateMessage, error);
    }
    return {};
}

// Runs inside updateComplete's transaction and relies on its checks. Stock comes first, then the
// product row, the primary barcode and the outbox entry; a throw at any step undoes the earlier
// ones, the stock move included.
void ProductCatalog::_writeEdit(const ProductEditInput &input)
{
    const Product &product = input.product;
    const ProductUpdateFields &f = input.fields;
    if (input.quantityMilli) {
        // Read inside the write, so a sale made since the page loaded is seen.
        const qint64 balance = balanceOf(db_, product.id, *input.warehouseId);
        // With 10000 shown and 1000 sold since, the balance is 9000 and the whole edit is refused,
        // prices and texts included. setQuantity differs here: it works from the new balance and
        // carries on.
        if (balance != *input.expectedQuantityMilli)
            throw Refusal{ValidationFailure(kStockChangedMessage)};
        qint64 change = 0;
        // A negative balance can push the difference past 64 bits: 9223372036854775807 less -1
        // does not fit. Signed overflow is undefined in C++, so it is caught before the
        // subtraction is used.
        if (__builtin_sub_overflow(*input.quantityMilli, balance, &change))
            throw Refusal{ValidationFailure(kEditQuantityMessage)};
        // An edit that keeps the quantity books no movement. Past this test change is never 0, so
        // "change < 1" below means a decrease: 7000 wanted against 9000 gives -2000 and
        // adjustmentOut.
        if (change != 0) {
            _move({
                .companyId = product.companyId,
                .deviceId = product.deviceId,
                .productId = product.id,
                .quantityMilli = change,
                .reason = kEditReason,
                .type = change < 1 ? InventoryMovementType::adjustmentOut : InventoryMovementType::adjustmentIn,
                .userId = *input.userId,
                .warehouseId = *input.warehouseId,
                .allowNegative = false,
                .lotId = std::nullopt,
                .referenceId = std::nullopt,
            });
        }
    }

    const Timestamp now = clock_.nowUtc();
    // Counted from the version the page loaded, not from the row as it is now. The row and the
    // outbox entry carry the same number: loaded as 4, both say 5.
    const qint64 version = product.version + 1;
    ProductsCompanion row;
    row.name = f.name.trimmed();
    row.description = trimmedOrNone(f.description);
    row.sku = trimmedOrNone(f.sku);
    row.location = trimmedOrNone(f.location);
    row.shelf = trimmedOrNone(f.shelf);
    row.categoryId = f.categoryId;
    row.brandId = f.brandId;
    row.unitId = f.unitId;
    row.costMinor = f.costMinor;
    row.saleMinor = f.saleMinor;
    row.wholesaleMinor = f.wholesaleMinor;
    row.minimumPriceMinor = f.minimumPriceMinor;
    row.minimumStockMilli = f.minimumStockMilli;
    row.maximumStockMilli = f.maximumStockMilli;
    row.productType = f.productType;
    row.trackLots = f.trackLots;
    row.trackSerials = f.trackSerials;
    row.weightMilli = f.weightMilli;
    row.trackStock = f.trackStock;
    row.allowNegativeStock = f.allowNegativeStock;
    row.active = f.active;
    row.updatedAt = now;
    row.version = version;
    // No row, no outbox entry for it.
    if (db_.update(db_.products(), row, QStringLiteral("id = ?"), {product.id}) == 0)
        throw DatabaseError(QStringLiteral("No product with id %1").arg(product.id));

    // In the same transaction as the row: a code that belongs to another product fails on the
    // unique barcode, and the edit is dropped whole with the barcode message.
    _writePrimaryBarcode(product, f.barcode.trimmed(), now);

    SyncOutbox(db_, uuids_).append({
        .entityType = QStringLiteral("product"),
        .entityId = product.id,
        .operation = QStringLiteral("UPDATE"),
        .deviceId = product.deviceId,
        .payload = updatePayload(product.companyId, f, now),
        .createdAt = now,
        .version = version,
    });
}

// Keeps one primary row per product and reuses it. A blank code marks the row deleted but leaves
// its text in place; a later code overwrites the text and clears the mark. A new row is inserted
// only when the product has no primary row and the code is not blank.
void ProductCatalog::_writePrimaryBarcode(const Product &product, const QString &barcode, Timestamp now)
{
    // Deleted rows are not filtered out, which is what lets a removed primary barcode be revived
    // instead of getting a second row beside it. The order by rowid makes the choice stable should
    // several rows be marked primary.
    const auto primary = db_.selectRow(db_.productBarcodes(),
                                       QStringLiteral("WHERE product_id = ? AND primary_barcode = 1 ORDER BY rowid LIMIT 1"),
                                       {product.id});
    if (primary) {
        ProductBarcodesCompanion change;
        change.updatedAt = now;
        change.version = primary->version + 1;
        if (barcode.isEmpty()) {
            change.deletedAt = std::optional<Timestamp>(now);
        } else {
            change.barcode = barcode;
            // An assigned empty optional writes null, whereas a field left unassigned keeps its
            // stored value. Without this line a revived barcode would stay marked as deleted.
            change.deletedAt = std::optional<Timestamp>();
        }
        db_.update(db_.productBarcodes(), change, QStringLiteral("id = ?"), {primary->id});
    } else if (!barcode.isEmpty()) {
        auto code = ProductBarcodesCompanion::insert(uuids_.v7(), now, now, product.deviceId, product.id, barcode);
        code.primaryBarcode = true;
        code.expiresAt = std::optional<Timestamp>();
        db_.insert(db_.productBarcodes(), code);
    }
}

// StockEntries does the work, and its result is returned unchanged.
Result<void> ProductCatalog::addStockEntry(const StockEntryInput &in)
{
    return StockEntries(db_, uuids_, clock_, alerts_).add(in);
}

// The first three checks need only the input and end before a transaction is opened. The unit
// check and the balance are read inside the transaction, so they match the state the move is
// applied to.
Result<qint64> ProductCatalog::setQuantity(const SetQuantityInput &in)
{
    if (in.quantityMilli < 0)
        return ValidationFailure(StockAdjustmentService::kNegativeSetMessage);
    // Compares with the figure shown, not with the stored balance: a user who changed nothing is
    // told so, even if a sale has moved the stock since.
    if (in.quantityMilli == in.shownQuantityMilli)
        return ValidationFailure(kSetQuantityUnchangedMessage);
    if (in.reason.trimmed().isEmpty())
        return ValidationFailure(StockAdjustmentService::kReasonMessage);
    const Product &product = in.product;
    try {
        return db_.transaction([&]() -> qint64 {
            if (const auto refusal = productQuantityRefusal(db_, product.id, in.quantityMilli))
                throw Refusal{ValidationFailure(*refusal)};
            const qint64 balance = balanceOf(db_, product.id, in.warehouseId);
            qint64 change = 0;
            // With 10000 shown, 12000 wanted and 1000 sold meanwhile, the balance is 9000 and the
            // change 3000, so the stock ends at 12000. Taking the difference from the shown figure
            // would give 2000 and end at 11000.
            if (__builtin_sub_overflow(in.quantityMilli, balance, &change))
                throw Refusal{ValidationFailure(QStringLiteral("Quantidade inválida."))};
            // Possible although the wanted quantity differs from the shown one: 10000 shown, 9000
            // wanted, and a sale of 1000 has already brought the balance there.
            if (change == 0)
                return balance;
            return _move({
                .companyId = product.companyId,
                .deviceId = product.deviceId,
                .productId = product.id,
                .quantityMilli = change,
                .reason = in.reason,
                .type = change < 1 ? InventoryMovementType::adjustmentOut : InventoryMovementType::adjustmentIn,
                .userId = in.userId,
                .warehouseId = in.warehouseId,
                .allowNegative = product.allowNegativeStock,
                .lotId = std::nullopt,
                .referenceId = std::nullopt,
            });
        });
    } catch (const Refusal &refused) {
        return refused.failure;
    } catch (...) {
        return StorageFailure(InventoryLedger::kStorageMessage, std::current_exception());
    }
}

Result<void> ProductCatalog::setBarcodeExpiry(const QString &barcodeId, QDate day)
{
    try {
        ProductBarcodesCompanion change;
        // Built inside the try block because midnightUtc throws on an invalid date; that too
        // reaches the caller as the expiry failure.
        change.expiresAt = std::optional<Timestamp>(midnightUtc(day));
        if (db_.update(db_.productBarcodes(), change, QStringLiteral("id = ?"), {barcodeId}) == 0)
            throw DatabaseError(QStringLiteral("No barcode with id %1").arg(barcodeId));
    } catch (...) {
        return StorageFailure(kExpiryMessage, std::current_exception());
    }
    return {};
}

Result<void> ProductCatalog::setLotExpiry(const QString &lotId, QDate day)
{
    try {
        LotsCompanion change;
        change.expiresAt = std::optional<Timestamp>(midnightUtc(day));
        change.updatedAt = clock_.nowUtc();
        // An update that matches no row is not an error to the database, so the count is checked;
        // otherwise an unknown lot id would be reported as saved.
        if (db_.update(db_.lots(), change, QStringLiteral("id = ?"), {lotId}) == 0)
            throw DatabaseError(QStringLiteral("No lot with id %1").arg(lotId));
    } catch (...) {
        return StorageFailure(kExpiryMessage, std::current_exception());
    }
    return {};
}

// Marks the row instead of removing it, so its barcodes stay taken and _barcodeClash can still
// name the product as archived.
Result<void> ProductCatalog::archive(const QString &productId)
{
    try {
        db_.transaction([&] {
            // Read inside the transaction, so the new version follows the stored one: 7 becomes 8,
            // in the row and in the outbox entry alike. The row also supplies the device id for
            // that entry.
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
