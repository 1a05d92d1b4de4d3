/*
 * Stores quotes and budgets with their lines, edits and archives them, and turns one into a sale.
 * Each writing method does its work in one transaction. Update, archive and convert reload the
 * stored row, compare its version with the caller's copy, raise the version by one and append an
 * outbox operation. A refusal inside a transaction is thrown as Refusal, so it leaves by exception
 * and not through the normal return; the public method catches it and returns its failure, while
 * other exceptions become a StorageFailure.
 */
#include "features/quotes/domain/quote_service.h"

#include "features/cash/domain/cash_session_service.h"

#include "core/database/document_number_service.h"
#include "core/database/sync_outbox.h"
#include "core/shop/shop_context.h"
#include "core/utils/money.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "features/pos/domain/pos_warehouse.h"
#include "features/sales/domain/complete_sale.h"

#include <QHash>

#include <algorithm>

namespace korvane {

namespace {

// One statement, so the document and its lines always come from the same commit.
const QString kDetailSql = QStringLiteral(
    "SELECT q.*, i.id AS item_id, i.product_id AS item_product_id, i.description AS item_description, "
    "i.quantity_milli AS item_quantity_milli, i.unit_price_minor AS item_unit_price_minor, "
    "i.total_minor AS item_total_minor, s.document_number AS sale_number "
    "FROM quotes q LEFT JOIN quote_items i ON i.quote_id = q.id "
    "LEFT JOIN sales s ON s.id = q.converted_sale_id WHERE q.id = ? ORDER BY i.rowid");

// The join repeats the quote's columns on every line's row, so the first row is enough for the
// document. A quote with three lines gives three rows; one without lines still gives one, with a
// null item_id, which is skipped. No rows at all means no quote has the id.
std::optional<QuoteDetail> detailOf(const std::vector<ResultRow> &rows)
{
    if (rows.empty())
        return std::nullopt;
    QuoteDetail detail{Quote::build(ResultRowSource(Quote::tableInfo(), rows.front(), QString())),
                       rows.front().text(u"sale_number"),
                       {}};
    for (const ResultRow &row : rows) {
        if (row.value(u"item_id").isNull())
            continue;
        detail.items.push_back(ResultRow::fromPairs({
            {QStringLiteral("itemId"), row.value(u"item_id")},
            {QStringLiteral("description"), row.value(u"item_description")},
            {QStringLiteral("productId"), row.value(u"item_product_id")},
            {QStringLiteral("quantityMilli"), row.value(u"item_quantity_milli")},
            {QStringLiteral("unitPriceMinor"), row.value(u"item_unit_price_minor")},
            {QStringLiteral("totalMinor"), row.value(u"item_total_minor")},
        }));
    }
    return detail;
}

// Being noreturn, it lets callers use an optional right after the check that refuses an empty one.
// It has to be called under a catch for Refusal.
[[noreturn]] void refuseQuote(const char *code, const QString &message)
{
    throw Refusal{ValidationFailure(QString::fromLatin1(code), message)};
}

// Accepts a quantity from one thousandth up and a price of 0, and requires the sum to fit in
// qint64. create and update rely on this check when they dereference totalOf, and _insertLines
// when it dereferences lineTotalMinor, without testing again.
bool quoteLinesValid(const std::vector<QuoteLineInput> &lines)
{
    if (lines.empty())
        return false;
    for (const auto &line : lines) {
        if (line.quantityMilli < 1 || line.unitPriceMinor < 0)
            return false;
    }
    return QuoteService::totalOf(lines).has_value();
}

// Shared by the update and convert payloads, so both describe lines alike; line ids and line
// totals are left out.
JsonArray quoteLinesJson(const std::vector<QuoteLineInput> &lines)
{
    JsonArray out;
    out.reserve(lines.size());
    for (const auto &line : lines) {
        out.push_back(JsonObject{
            {QStringLiteral("productId"), line.productId},
            {QStringLiteral("description"), line.description},
            {QStringLiteral("quantityMilli"), line.quantityMilli},
            {QStringLiteral("unitPriceMinor"), line.unitPriceMinor},
        });
    }
    return out;
}

} // namespace

QuoteService::QuoteService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock)
    : db_(db), uuids_(uuids), clock_(clock)
{
}

bool QuoteService::isKind(const QString &kind)
{
    return kind == u"quote" || kind == u"budget";
}

// Anything but "budget" gets COT, so an unknown kind has to be stopped by isKind beforehand, as
// create does.
QString QuoteService::prefixFor(const QString &kind)
{
    return kind == u"budget" ? QStringLiteral("ORC") : QStringLiteral("COT");
}

// Empty when a line's total cannot be computed or the running sum overflows:
// __builtin_add_overflow returns true in that case. An empty list gives 0, which is why
// quoteLinesValid tests for it separately.
std::optional<qint64> QuoteService::totalOf(const std::vector<QuoteLineInput> &lines)
{
    qint64 total = 0;
    for (const auto &line : lines) {
        const auto lineTotal = lineTotalMinor(line.quantityMilli, line.unitPriceMinor);
        if (!lineTotal || __builtin_add_overflow(total, *lineTotal, &total))
            return std::nullopt;
    }
    return total;
}

JsonObject QuoteService::updatePayload(const QString &kind, qint64 totalMinor, const std::vector<QuoteLineInput> &lines)
{
    return JsonObject{
        {QStringLiteral("kind"), kind},
        {QStringLiteral("totalMinor"), totalMinor},
        {QStringLiteral("lines"), quoteLinesJson(lines)},
    };
}

JsonObject QuoteService::deletePayload(Timestamp at)
{
    return JsonObject{{QStringLiteral("deletedAt"), payloadTimeText(at)}};
}

// Extends the update payload, so the operation carries the document's full lines and total along
// with the link to its sale.
JsonObject QuoteService::convertPayload(const Quote &quote, const std::vector<QuoteLineInput> &lines,
                                        const QString &saleId)
{
    JsonObject payload = updatePayload(quote.kind, quote.totalMinor, lines);
    payload.emplace_back(QStringLiteral("status"), QStringLiteral("converted"));
    payload.emplace_back(QStringLiteral("convertedSaleId"), saleId);
    return payload;
}

Result<qint64> QuoteService::readQuantity(const QString &text, int decimalPlaces)
{
    const Result<qint64> read = readQuantityMilli(text, decimalPlaces);
    if (read.isFailure())
        return read;
    if (read.value() < 1)
        return ValidationFailure(kQuantityMessage);
    return read;
}

// A deleted or inactive product counts as absent. Without a unit, quantityPrecision is given an
// empty optional and decides the decimals itself.
std::optional<QuoteProduct> QuoteService::product(const QString &productId)
{
    const auto product =
        db_.selectRow(db_.products(), QStringLiteral("WHERE id = ? AND deleted_at IS NULL AND active = 1"), {productId});
    if (!product)
        return std::nullopt;
    const auto unit = product->unitId ? db_.selectRow(db_.units(), QStringLiteral("WHERE id = ?"), {*product->unitId})
                                      : std::nullopt;
    return QuoteProduct{product->id, product->name, product->saleMinor, quantityPrecision(unit)};
}

bool QuoteService::anyProduct()
{
    return db_.selectFirst(QStringLiteral("SELECT 1 FROM products WHERE deleted_at IS NULL AND active = 1 LIMIT 1"))
        .has_value();
}

// Name and sale price are copied into the line here, so it keeps them if the product changes
// later. A quantity failure keeps its message but gets kQuantityCode, which lets the caller tell
// it from a missing product.
Result<QuoteLineInput> QuoteService::line(const QString &productId, const QString &quantityText)
{
    const std::optional<QuoteProduct> chosen = product(productId);
    if (!chosen)
        return ValidationFailure(kNoProductCode, kNoProductMessage);
    const Result<qint64> quantity = readQuantity(quantityText, chosen->decimals);
    if (quantity.isFailure())
        return ValidationFailure(kQuantityCode, quantity.failure().message());
    return QuoteLineInput{chosen->id, chosen->name, quantity.value(), chosen->saleMinor};
}

// Writes thousandths as a decimal with a point and at least one decimal digit: 3000 gives "3.0",
// 2500 gives "2.5" and -1500 gives "-1.5".
QString QuoteService::quantityText(qint64 quantityMilli)
{
    const qint64 whole = quantityMilli / 1000;
    const qint64 fraction = std::abs(quantityMilli % 1000);
    // Integer division turns -500 into a whole of 0, which has no sign, so the minus is added by
    // hand: "-0.5". For -1500 the whole is -1 and brings its own.
    const QString sign = quantityMilli < 0 && whole == 0 ? QStringLiteral("-") : QString();
    if (fraction == 0)
        return sign + QString::number(whole) + QStringLiteral(".0");
    // Padding to three digits keeps the place value: 1050 leaves a fraction of 50, written "050"
    // and cut to "05", giving "1.05". Unpadded it would read "1.5". The loop below ends because
    // the fraction is not 0.
    QString digits = QStringLiteral("%1").arg(fraction, 3, 10, QLatin1Char('0'));
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    return sign + QString::number(whole) + QLatin1Char('.') + digits;
}

Result<QString> QuoteService::create(const QString &companyId, const QString &deviceId, const QString &kind,
                                     const std::vector<QuoteLineInput> &lines, const QString &userId,
                                     const QString &warehouseId)
{
    if (!isKind(kind))
        return ValidationFailure(QStringLiteral("quotes.kind"), kKindMessage);
    if (!quoteLinesValid(lines))
        return ValidationFailure(QStringLiteral("quotes.lines"), kLinesMessage);
    try {
        return db_.transaction([&] {
            const Timestamp now = clock_.nowUtc();
            const QString id = uuids_.v7();
            // The number is taken in the same transaction that stores the quote carrying it.
            const QString number = DocumentNumberService(db_, clock_).next(companyId, deviceId, prefixFor(kind), kind);
            auto row = QuotesCompanion::insert(id, now, now, deviceId, companyId, warehouseId, number,
                                               *totalOf(lines), userId);
            // insert is not given the kind, so it is set on the row before storing.
            row.kind = kind;
            db_.insert(db_.quotes(), row);
            _insertLines(id, lines);
            // No outbox row: other computers learn of a document from its first edit.
            return id;
        });
    } catch (...) {
        return StorageFailure(kCreateFailed, std::current_exception());
    }
}

// Replaces the lines as a whole: the old rows are deleted and the new ones get fresh ids, so
// nothing should hold on to a line id across an edit. The version and the deletion happen in one
// transaction with the outbox entry.
Result<void> QuoteService::update(const Quote &quote, const QString &kind, const std::vector<QuoteLineInput> &lines)
{
    if (!isKind(kind) || !quoteLinesValid(lines))
        return ValidationFailure(QStringLiteral("quotes.lines"), kLinesMessage);
    try {
        db_.transaction([&] {
            const Quote stored = _current(quote);
            if (stored.convertedSaleId)
                refuseQuote("quotes.converted", kConvertedMessage);
            const Timestamp now = clock_.nowUtc();
            const qint64 version = stored.version + 1;
            const qint64 total = *totalOf(lines);
            db_.execute(QStringLiteral("UPDATE quotes SET kind = ?, total_minor = ?, updated_at = ?, version = ? "
                                       "WHERE id = ?"),
                        {kind, total, now.sqlSeconds(), version, stored.id});
            db_.execute(QStringLiteral("DELETE FROM quote_items WHERE quote_id = ?"), {stored.id});
            _insertLines(stored.id, lines);
            _writeOperation(stored, QStringLiteral("UPDATE"), version, now, updatePayload(kind, total, lines));
        });
    } catch (const Refusal &refused) {
        return refused.failure;
    } catch (...) {
        return StorageFailure(kUpdateFailed, std::current_exception());
    }
    return {};
}

// Marks the row with deleted_at and leaves it and its lines in place. The raised version makes
// copies read earlier stale for later edits.
Result<void> QuoteService::archive(const Quote &quote)
{
    try {
        db_.transaction([&] {
            const Quote stored = _current(quote);
            const Timestamp now = clock_.nowUtc();
            const qint64 version = stored.version + 1;
            db_.execute(QStringLiteral("UPDATE quotes SET deleted_at = ?, updated_at = ?, version = ? WHERE id = ?"),
                        {now.sqlSeconds(), now.sqlSeconds(), version, stored.id});
            _writeOperation(stored, QStringLiteral("DELETE"), version, now, deletePayload(now));
        });
    } catch (const Refusal &refused) {
        return refused.failure;
    } catch (...) {
        return StorageFailure(kArchiveFailed, std::current_exception());
    }
    return {};
}

// One transaction spans the sale, the quote's new status and the outbox entry, so a quote is not
// marked converted without its sale, nor a sale kept without the mark.
Result<QuoteSale> QuoteService::convert(const Quote &quote, const PosPaymentRecord &payment,
                                        const std::optional<QString> &customerId, const QString &userId,
                                        AlertRefresher &alerts)
{
    try {
        return db_.transaction([&] { return _convert(quote, payment, customerId, userId, alerts); });
    } catch (const Refusal &refused) {
        return refused.failure;
    } catch (...) {
        return StorageFailure(kConvertFailed, std::current_exception());
    }
}

QuoteSale QuoteService::_convert(const Quote &quote, const PosPaymentRecord &payment,
                                 const std::optional<QString> &customerId, const QString &userId,
                                 AlertRefresher &alerts)
{
    const auto found = db_.selectRow(db_.quotes(), QStringLiteral("WHERE id = ?"), {quote.id});
    if (!found)
        refuseQuote("quotes.not_found", kNotFoundMessage);
    // Checked before the version: a second click carries the first one's copy.
    if (found->convertedSaleId)
        refuseQuote("quotes.converted", kConvertedMessage);
    if (found->deletedAt)
        refuseQuote("quotes.archived", kArchivedMessage);
    if (found->version != quote.version)
        refuseQuote("quotes.stale", kStaleMessage);
    const Quote &stored = *found;

    const auto items =
        db_.selectRows(db_.quoteItems(), QStringLiteral("WHERE quote_id = ? ORDER BY rowid"), {stored.id});
    if (items.empty())
        refuseQuote("quotes.lines", kLinesMessage);
    const auto company = db_.selectRow(db_.companies(), QStringLiteral("WHERE id = ?"), {stored.companyId});
    if (!company)
        throw DatabaseError(QStringLiteral("No company %1").arg(stored.companyId));

    CompleteSaleInput input;
    std::vector<QuoteLineInput> lines;
    PosStockRequirement required;
    QHash<QString, size_t> requiredAt;
    for (const QuoteItem &item : items) {
        // Read without the deleted and active filter of product(), so a product withdrawn since
        // can still be sold from its quote. The cost is today's, while price and description are
        // those of the quote.
        const auto product = db_.selectRow(db_.products(), QStringLiteral("WHERE id = ?"), {item.productId});
        if (!product)
            throw DatabaseError(QStringLiteral("No product %1").arg(item.productId));
        input.lines.push_back({item.productId, item.description, item.quantityMilli, item.unitPriceMinor,
                               product->costMinor, item.discountMinor, item.taxMinor});
        lines.push_back({item.productId, item.description, item.quantityMilli, item.unitPriceMinor});
        if (!product->trackStock || product->allowNegativeStock)
            continue;
        // The warehouse must hold the sum of a product's lines.
        const auto at = requiredAt.constFind(item.productId);
        // requiredAt maps a product to its index in required. Two lines of 2000 and 3000 of one
        // product become a single entry of 5000; kept apart, a warehouse holding 3000 would seem
        // to cover both.
        if (at == requiredAt.cend()) {
            requiredAt.insert(item.productId, required.size());
            required.emplace_back(item.productId, item.quantityMilli);
        } else if (__builtin_add_overflow(required[*at].second, item.quantityMilli, &required[*at].second)) {
            refuseQuote("quotes.lines", kLinesMessage);
        }
    }
    const auto warehouse = resolvePosWarehouseForCart(db_, stored.companyId, required);
    // An empty required means no line needed stock to be covered, so the fault lies in the primary
    // warehouse and its reason is given. Otherwise no warehouse could cover the cart.
    if (!warehouse)
        throw Refusal{ValidationFailure(
            required.empty() ? ShopContext(db_).noPrimaryWarehouseReason(stored.companyId, PosCheckout::kNoWarehouseMessage)
                             : PosCheckout::kNoCoveringWarehouseMessage)};

    input.companyId = stored.companyId;
    input.customerId = customerId;
    input.deviceId = company->deviceId;
    input.documentNumber =
        DocumentNumberService(db_, clock_).next(stored.companyId, company->deviceId, QStringLiteral("VEN"),
                                                QStringLiteral("sale"));
    input.payments = payment.payments;
    input.userId = userId;
    input.warehouseId = warehouse->id;
    // May be empty when no session is open; that is looked at again at the end.
    input.cashSessionId = openCashSessionId(db_, warehouse->id, company->deviceId);
    input.creditDueAt = payment.creditDueAt;
    input.deliverNow = payment.deliverNow;

    InventoryLedger ledger(db_, alerts, uuids_, clock_);
    const auto sale = CompleteSale(db_, uuids_, ledger, clock_).call(input);
    // CompleteSale reports failure by return value. It has to be thrown on, because a normal
    // return from here would end the transaction as a success.
    if (sale.isFailure())
        throw Refusal{sale.failure()};

    const Timestamp now = clock_.nowUtc();
    const qint64 version = stored.version + 1;
    // Repeats the version and conversion checks in the statement itself: a quote read at version 4
    // becomes 5 if it is still at 4 and unconverted. With no row changed, the refusal takes the
    // sale just made back with it.
    const int changed = db_.execute(
        QStringLiteral("UPDATE quotes SET status = 'converted', converted_sale_id = ?, updated_at = ?, version = ? "
                       "WHERE id = ? AND version = ? AND converted_sale_id IS NULL"),
        {sale.value(), now.sqlSeconds(), version, stored.id, stored.version});
    if (changed != 1)
        refuseQuote("quotes.converted", kConvertedMessage);
    _writeOperation(stored, QStringLiteral("UPDATE"), version, now, convertPayload(stored, lines, sale.value()));

    // CompleteSale has accepted these sums, so they are known to fit.
    QuoteSale done{sale.value(), input.documentNumber, SaleTotals::compute(input.lines, input.payments)->change,
                   std::nullopt};
    // A missing till matters when cash changed hands. A card payment, or a cash entry of 0, sets
    // no note; cash of 500 without a session returns the warehouse's name in noTillIn.
    const bool cashMoved = std::any_of(input.payments.begin(), input.payments.end(), [](const PaymentInput &p) {
        return p.method == u"cash" && p.amountMinor != 0;
    });
    if (cashMoved && !input.cashSessionId)
        done.noTillIn = warehouse->name;
    return done;
}

// Guards against overwriting someone else's edit: a caller holding version 3 while the row is at 4
// is refused as stale. It does not look at convertedSaleId, so update tests that itself.
Quote QuoteService::_current(const Quote &quote)
{
    auto stored = db_.selectRow(db_.quotes(), QStringLiteral("WHERE id = ?"), {quote.id});
    if (!stored)
        refuseQuote("quotes.not_found", kNotFoundMessage);
    if (stored->version != quote.version)
        refuseQuote("quotes.stale", kStaleMessage);
    return std::move(*stored);
}

// Insertion order is the line order, since detail and _convert read the lines back by rowid. The
// line total is dereferenced unchecked, so the lines must have passed quoteLinesValid.
void QuoteService::_insertLines(const QString &quoteId, const std::vector<QuoteLineInput> &lines)
{
    for (const auto &line : lines) {
        db_.insert(db_.quoteItems(),
                   QuoteItemsCompanion::insert(uuids_.v7(), quoteId, line.productId, line.description,
                                               line.quantityMilli, line.unitPriceMinor,
                                               *lineTotalMinor(line.quantityMilli, line.unitPriceMinor)));
    }
}

void QuoteService::_writeOperation(const Quote &quote, const QString &operation, qint64 version, Timestamp at,
                                   JsonObject payload)
{
    // The time is added here for the three operations alike. version is a separate argument
    // because quote is the row as read, still carrying the old number.
    payload.emplace_back(QStringLiteral("updatedAt"), payloadTimeText(at));
    SyncOutbox(db_, uuids_).append({
        .entityType = QStringLiteral("quote"),
        .entityId = quote.id,
        .operation = operation,
        .deviceId = quote.deviceId,
        .payload = std::move(payload),
        .createdAt = at,
        .version = version,
    });
}

// Archived quotes are returned too, as the query does not filter on deleted_at.
std::optional<QuoteDetail> QuoteService::detail(const QString &quoteId)
{
    return detailOf(db_.select(kDetailSql, {quoteId}));
}

// Uses the same statement and detailOf as detail, so a page gets the same shape from both.
// onDetail receives an empty optional when no quote has the id.
StreamHandle QuoteService::watchDetail(const QString &quoteId, QObject *context,
                                       std::function<void(const std::optional<QuoteDetail> &)> onDetail,
                                       std::function<void(const QString &)> onError)
{
    return db_.watch(kDetailSql, {quoteId}, context,
                     [onDetail = std::move(onDetail)](const std::vector<ResultRow> &rows) { onDetail(detailOf(rows)); },
                     std::move(onError));
}

} // namespace korvane
