/*
 * Keeps the lines of a shop cart and stores them as JSON in the settings table after changes.
 * Adding, scanning and weighing all end in setQuantity, which checks the cart's sum and the stock
 * before it changes a line and saves; decrease, remove and clear edit the lines directly. A
 * product sold by the kilogram first opens a weighing, which blocks further adding until it is
 * confirmed or cancelled. Suspending moves the cart to a second settings key, and load rebuilds a
 * stored cart from product ids and quantities, reading the products afresh.
 */
#include "features/pos/domain/pos_cart.h"

#include "core/database/app_settings_store.h"
#include "core/shop/shop_context.h"
#include "core/security/services/session_state.h"
#include "features/inventory/domain/negative_stock_policy.h"

#include "core/utils/json.h"
#include "core/utils/money.h"
#include "features/pos/domain/pos_warehouse.h"
#include "features/sales/domain/complete_sale.h"

#include <algorithm>

namespace korvane {

namespace {

// Call it only inside a catch block: std::current_exception picks up the exception being handled
// there and would be null elsewhere.
StorageFailure addFailed()
{
    return StorageFailure(QStringLiteral("pos.add_failed"), QStringLiteral("Não foi possível adicionar o produto."), {},
                          std::current_exception());
}

ValidationFailure invalidQuantity(const QString &message)
{
    return ValidationFailure(QStringLiteral("pos.invalid_quantity"), message);
}

} // namespace

PosCart::PosCart(AppDatabase &db, const Clock &clock) : db_(db), clock_(clock) {}

// The pointer leads into lines_, so adding or erasing a line may leave it dangling. Callers copy
// what they need before they change the cart.
const PosCartLine *PosCart::lineOf(const QString &productId) const
{
    for (const auto &line : lines_)
        if (line.product.id == productId)
            return &line;
    return nullptr;
}

qint64 PosCart::quantityOf(const QString &productId) const
{
    const PosCartLine *line = lineOf(productId);
    return line ? line->quantityMilli : 0;
}

qint64 PosCart::total() const
{
    qint64 sum = 0;
    // A line whose total cannot be computed counts as 0 here; setQuantity turns such quantities
    // away.
    for (const auto &line : lines_)
        sum += lineTotalMinor(line.quantityMilli, line.product.saleMinor).value_or(0);
    return sum;
}

// Null means either that the product has no unit or that its unit is not in units_. unitCode then
// falls back to "UN".
const Unit *PosCart::unitOf(const Product &product) const
{
    if (!product.unitId)
        return nullptr;
    const auto it = units_.constFind(*product.unitId);
    return it == units_.constEnd() ? nullptr : &*it;
}

QString PosCart::unitCode(const Product &product) const
{
    const Unit *unit = unitOf(product);
    return unit ? unit->code : QStringLiteral("UN");
}

// Upper-casing makes "kg" and "Kg" count as well. A unit not yet in units_ reads as "UN", so it
// must be loaded before this is asked.
bool PosCart::isKg(const Product &product) const
{
    return unitCode(product).toUpper() == u"KG";
}

int PosCart::precision(const Product &product) const
{
    return quantityPrecision(unitOf(product));
}

void PosCart::loadUnits()
{
    for (auto &unit : db_.selectRows(db_.units()))
        units_.insert(unit.id, unit);
}

Result<PosAddOutcome> PosCart::add(const Product &given)
{
    // Scans pass through here too, so neither a tap nor a scan changes the cart during a weighing
    // or while a sale is finishing.
    if (dialogOpen_ || finishing_)
        return PosAddOutcome::Ignored;
    // The line's prices stay those it went in with, whichever copy was tapped.
    const PosCartLine *line = lineOf(given.id);
    const Product product = line ? line->product : given;
    try {
        // The unit has to be known before isKg below, or a product sold by weight would go in as
        // one piece. Units already held cost no query.
        if (product.unitId && !units_.contains(*product.unitId)) {
            if (auto unit = db_.selectRow(db_.units(), QStringLiteral("WHERE id = ?"), {*product.unitId}))
                units_.insert(unit->id, *unit);
        }
    } catch (...) {
        return addFailed();
    }
    if (isKg(product)) {
        // Nothing enters the cart yet. The true in the weighing means the weight will be added to
        // what the line already holds.
        dialogOpen_ = true;
        weighing_ = PosWeighing{product, true};
        return PosAddOutcome::NeedsWeight;
    }
    // Quantities are in thousandths, so 1000 is one unit: a line at 2000 is set to 3000, and a
    // product not in the cart starts from 0.
    auto set = setQuantity(product, quantityOf(product.id) + 1000);
    if (set.isFailure())
        return set.failure();
    return PosAddOutcome::Added;
}

// Takes the line's whole new quantity, not the difference. The checks come before setLine, so a
// refusal leaves the cart as it was.
Result<void> PosCart::setQuantity(const Product &product, qint64 quantityMilli)
{
    // A line whose total, or a cart whose sum, cannot be stored would show as
    // nothing and be refused only once paid for (a weight scanned as a code).
    std::optional<qint64> sum = lineTotalMinor(quantityMilli, product.saleMinor);
    // The sum starts from this line's new total and skips its old one, which is being replaced.
    // With lines worth 500 and 300, raising the first to 700 gives 700 + 300 = 1000, not 1500.
    // Once a total or the sum overflows, sum stays empty and the check below refuses the change.
    for (const auto &line : lines_) {
        if (!sum || line.product.id == product.id)
            continue;
        const std::optional<qint64> other = lineTotalMinor(line.quantityMilli, line.product.saleMinor);
        if (!other || __builtin_add_overflow(*sum, *other, &*sum))
            sum.reset();
    }
    if (!sum || *sum > kMostMoneyMinor)
        return ValidationFailure(QStringLiteral("pos.too_large"), CompleteSale::kTooLargeMessage);
    if (product.trackStock && !product.allowNegativeStock) {
        try {
            // The ledger lets the sale go below zero when the shop's rule does.
            if (!NegativeStockPolicy::allowsBelowZero(db_, storedSessionUserId(db_).value_or(QString()))) {
                const auto warehouse = resolvePosWarehouse(db_, product.companyId, product.id);
                // Active warehouses but none chosen: the owner has to choose, not register one.
                if (!warehouse && ShopContext(db_).activeWarehouseCount(product.companyId) > 1)
                    return ValidationFailure(QStringLiteral("pos.no_primary_warehouse"), kNoPrimaryMessage);
                if (!warehouse)
                    return ValidationFailure(QStringLiteral("pos.no_warehouse"), kNoWarehouseMessage);
                const auto row = db_.selectFirst(QStringLiteral("SELECT quantity_milli FROM inventory_balances "
                                                                "WHERE product_id = ? AND warehouse_id = ?"),
                                                 {product.id, warehouse->id});
                // A product without a balance row in this warehouse counts as having none in
                // stock.
                const qint64 available = row ? row->at(0).toInteger() : 0;
                // Compares the whole new quantity, not the increase: with 3000 in stock and 2000
                // in the cart, one more passes at 3000 and the next is refused at 4000.
                if (available < quantityMilli)
                    return ValidationFailure(
                        QStringLiteral("pos.insufficient_stock"),
                        QStringLiteral("Stock insuficiente para %1. Disponível: %2."),
                        {product.name, formatQuantity(available) + QLatin1Char(' ') + unitCode(product)});
            }
        } catch (...) {
            return addFailed();
        }
    }
    // The line must change before save, which writes whatever lines_ holds. Success speaks for the
    // cart in memory, since save swallows storing errors.
    setLine(product, quantityMilli);
    save(kActiveKey);
    return Result<void>::success();
}

QString PosCart::weightFieldText(const Product &product, bool adding) const
{
    // An added weight starts from an empty field; a changed one starts from the line's present
    // quantity, or from 1000 when there is none.
    if (adding)
        return QString();
    const qint64 current = quantityOf(product.id);
    return formatQuantity(current > 0 ? current : 1000);
}

Result<qint64> PosCart::readWeight(const QString &text, int precision)
{
    qint64 quantity = 0;
    try {
        // Only a FormatError becomes a failure for the user; other exceptions pass on to the
        // caller.
        quantity = parseQuantityMilli(text, precision);
    } catch (const FormatError &error) {
        return invalidQuantity(error.message());
    }
    if (quantity < 1)
        return ValidationFailure(QStringLiteral("pos.zero_quantity"), kZeroQuantityMessage);
    return quantity;
}

// For showing a price while the weight is typed: text that cannot be read, a zero weight or a
// total too large gives 0 instead of an error.
qint64 PosCart::weighedSubtotal(const QString &text, int precision, qint64 salePriceMinor)
{
    const auto weight = readWeight(text, precision);
    return weight.isSuccess() ? lineTotalMinor(weight.value(), salePriceMinor).value_or(0) : 0;
}

Result<qint64> PosCart::parseWeight(const Product &product, const QString &text) const
{
    return readWeight(text, precision(product));
}

Result<void> PosCart::setWeight(const Product &product, qint64 weightMilli, bool adding)
{
    qint64 quantity = weightMilli;
    // Adding 500 to a line at 1500 sets 2000; without adding, the line becomes 500. The overflow
    // check keeps a huge weight from wrapping round.
    if (adding && __builtin_add_overflow(quantity, quantityOf(product.id), &quantity))
        return invalidQuantity(QStringLiteral("Quantidade inválida."));
    return setQuantity(product, quantity);
}

// Leaves weighing_ and dialogOpen_ alone; confirmWeighing is the one that also ends the open
// weighing.
Result<void> PosCart::confirmWeight(const Product &product, const QString &text, bool adding)
{
    auto parsed = parseWeight(product, text);
    if (parsed.isFailure())
        return parsed.failure();
    return setWeight(product, parsed.value(), adding);
}

// Opens a weighing only for a kilogram line already in the cart. False means nothing was opened;
// the weight confirmed later replaces the quantity.
bool PosCart::editQuantity(const QString &productId)
{
    if (dialogOpen_ || finishing_)
        return false;
    const PosCartLine *line = lineOf(productId);
    if (!line || !isKg(line->product))
        return false;
    dialogOpen_ = true;
    weighing_ = PosWeighing{line->product, false};
    return true;
}

Result<void> PosCart::confirmWeighing(const QString &text)
{
    if (!weighing_)
        return Result<void>::success();
    // Unreadable text returns before the weighing is ended, so the user can correct it and confirm
    // again.
    auto parsed = parseWeight(weighing_->product, text);
    if (parsed.isFailure())
        return parsed.failure();
    // Copied because cancelWeighing empties weighing_. The weighing is over before setWeight runs,
    // so a refusal for stock or size does not keep it open.
    const PosWeighing open = *weighing_;
    cancelWeighing();
    return setWeight(open.product, parsed.value(), open.adding);
}

// Both must be reset together: with dialogOpen_ left set, add and editQuantity would keep turning
// requests away.
void PosCart::cancelWeighing()
{
    weighing_.reset();
    dialogOpen_ = false;
}

void PosCart::decrease(const QString &productId)
{
    const auto it = std::find_if(lines_.begin(), lines_.end(), [&](const auto &l) { return l.product.id == productId; });
    if (it == lines_.end())
        return;
    // A line at one unit or less is removed, so no quantity falls to zero: 2500 goes to 1500, then
    // 500, then out of the cart.
    if (it->quantityMilli > 1000)
        it->quantityMilli -= 1000;
    else
        lines_.erase(it);
    save(kActiveKey);
}

void PosCart::remove(const QString &productId)
{
    const auto it = std::find_if(lines_.begin(), lines_.end(), [&](const auto &l) { return l.product.id == productId; });
    if (it == lines_.end())
        return;
    lines_.erase(it);
    save(kActiveKey);
}

void PosCart::clear()
{
    if (lines_.empty())
        return;
    lines_.clear();
    save(kActiveKey);
}

std::optional<Product> PosCart::findByBarcode(const QString &companyId, const QString &code)
{
    // Only live barcodes of this shop's live products: a retired code or
    // another company's product must never ring up.
    const auto rows = db_.selectMapped(
        db_.products(),
        QStringLiteral("SELECT p.* FROM products p JOIN product_barcodes b ON b.product_id = p.id "
                       "WHERE b.barcode = ? AND b.deleted_at IS NULL AND p.deleted_at IS NULL "
                       "AND p.company_id = ? LIMIT 1"),
        {code, companyId});
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

Result<PosAddOutcome> PosCart::addScanned(const QString &companyId, const QString &code)
{
    std::optional<Product> product;
    try {
        product = findByBarcode(companyId, code);
    } catch (...) {
        return addFailed();
    }
    // An unknown code gives the same outcome as an add turned away by an open weighing. A known
    // one takes the path of a tap, so a kilogram product asks for its weight.
    if (!product)
        return PosAddOutcome::Ignored;
    return add(*product);
}

void PosCart::suspend()
{
    if (lines_.empty())
        return;
    // Must come before the clear, as save writes the current lines, and it replaces any cart
    // suspended earlier. The second save stores the empty cart, so restoreActive does not bring
    // these lines back.
    save(kSuspendedKey);
    lines_.clear();
    save(kActiveKey);
}

std::vector<AppFailure> PosCart::resume()
{
    // Only an empty cart may take the suspended one, since load discards the lines it finds.
    if (!lines_.empty())
        return {};
    std::optional<QString> stored;
    try {
        stored = readAppSetting(db_, kSuspendedKey);
    } catch (...) {
        return {};
    }
    if (!stored)
        return {};
    auto notices = load(*stored);
    try {
        db_.deleteWhere(db_.appSettings(), QStringLiteral("key = ?"), {kSuspendedKey});
    } catch (...) {
        // The suspended cart stays stored; resuming again is harmless.
    }
    save(kActiveKey);
    return notices;
}

std::vector<AppFailure> PosCart::restoreActive()
{
    std::optional<QString> stored;
    try {
        stored = readAppSetting(db_, kActiveKey);
    } catch (...) {
        return {};
    }
    if (!stored)
        return {};
    auto notices = load(*stored);
    // Keep the stored cart in step when archived lines were left out.
    if (!notices.empty())
        save(kActiveKey);
    return notices;
}

ValidationFailure PosCart::archivedNotice(const QString &name)
{
    return ValidationFailure(QStringLiteral("pos.archived_left_cart"),
                             QStringLiteral("%1 foi arquivado e saiu do carrinho."), {name});
}

std::vector<AppFailure> PosCart::load(const QString &json)
{
    // Cleared before parsing, so text that is not a JSON array leaves an empty cart.
    lines_.clear();
    std::vector<AppFailure> notices;
    QString error;
    const JsonValue value = parseJson(json, &error);
    if (!error.isEmpty() || !value.isArray())
        return notices;
    for (const JsonValue &entry : value.array()) {
        // A malformed entry or a failed read ends the loading and keeps the lines read so far,
        // while a missing or archived product skips just its own entry.
        if (!entry.isObject())
            break;
        const JsonValue id = entry.value(u"productId");
        const JsonValue quantity = entry.value(u"quantityMilli");
        if (!id.isString() || !quantity.isInteger())
            break;
        std::optional<Product> product;
        try {
            // Only the id and quantity were stored, so a restored line takes the product's present
            // name and price.
            product = db_.selectRow(db_.products(), QStringLiteral("WHERE id = ?"), {id.toString()});
        } catch (...) {
            break;
        }
        if (!product)
            continue;
        // An archived product can no longer be sold: leave it out and say so.
        if (product->deletedAt) {
            notices.push_back(archivedNotice(product->name));
            continue;
        }
        if (quantity.toInteger() < 1)
            continue;
        // If an id appears twice, setLine overwrites the first entry and the last quantity stands.
        setLine(*product, quantity.toInteger());
    }
    return notices;
}

void PosCart::restoreFavorites()
{
    QStringList stored;
    try {
        stored = ShopContext(db_).favoriteProducts();
    } catch (...) {
        return;
    }
    // Merges into the marks already set and skips duplicates; toggleFavorite removes a single
    // occurrence, so a doubled id would stay marked.
    for (const QString &id : stored) {
        if (!favorites_.contains(id))
            favorites_.append(id);
    }
}

void PosCart::toggleFavorite(const QString &productId)
{
    // removeOne returns false when the id was not there, and that is when it is added. The whole
    // list is then stored.
    if (!favorites_.removeOne(productId))
        favorites_.append(productId);
    try {
        ShopContext(db_).setFavoriteProducts(favorites_, clock_.nowUtc());
    } catch (...) {
        // Storing is best effort; the marks shown stay as they are.
    }
}

// An existing line keeps its place in the cart but takes the given product data as well as the
// quantity; a new one goes to the end.
void PosCart::setLine(const Product &product, qint64 quantityMilli)
{
    for (auto &line : lines_) {
        if (line.product.id == product.id) {
            line.product = product;
            line.quantityMilli = quantityMilli;
            return;
        }
    }
    lines_.push_back({product, quantityMilli});
}

QString PosCart::cartJson() const
{
    JsonArray entries;
    for (const auto &line : lines_)
        entries.emplace_back(JsonObject{{QStringLiteral("productId"), line.product.id},
                                        {QStringLiteral("quantityMilli"), line.quantityMilli}});
    return JsonValue(std::move(entries)).toJsonText();
}

void PosCart::save(const QString &key)
{
    try {
        writeSetting(key, cartJson());
    } catch (...) {
        // Not shown: the cart on screen stays right and the next change stores it again.
    }
}

// Replaces the row under the same key, so each key holds one cart. Errors are thrown from here and
// caught in save.
void PosCart::writeSetting(const QString &key, const QString &json)
{
    db_.insert(db_.appSettings(), AppSettingsCompanion::insert(key, json, clock_.nowUtc()), InsertMode::InsertOrReplace);
}

} // namespace korvane
