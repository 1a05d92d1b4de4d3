/*
 * Turns a basket and its payments into database rows in two phases. Sums and checks come first and
 * touch no storage; then one transaction writes everything, with a single sale id and timestamp
 * shared by all steps. The computed totals are passed unchanged to each writer, so the sale row,
 * the payments, the till, the sync payload and the customer's debt agree on the same figures.
 * Inside the transaction a failure travels as an exception, which undoes the writes and is turned
 * back into a returned failure at the edge.
 */
#include "features/sales/domain/complete_sale.h"

#include "core/database/app_database.h"
#include "core/database/report_sums_schema.h"
#include "core/database/sync_outbox.h"
#include "core/utils/money.h"

#include <QHash>
#include <QSet>

#include <stdexcept>

namespace korvane {

namespace {

// Leaves the sale's transaction carrying the failure to report after the rollback.
struct _SaleFailure {
    // Not derived from a standard exception, so call has to catch this type by name, ahead of its
    // catch-all, to keep the specific failure.
    AppFailure failure;
};

// The method codes accepted from a caller. "change:cash" is deliberately absent: _writePayments
// adds that row itself, and call refuses a payment that arrives with it.
const QSet<QString> &callerMethods()
{
    static const QSet<QString> methods{
        QStringLiteral("cash"),  QStringLiteral("card"),  QStringLiteral("transfer"), QStringLiteral("mpesa"),
        QStringLiteral("emola"), QStringLiteral("mkesh"), QStringLiteral("credit"),   QStringLiteral("other"),
    };
    return methods;
}

// Returns false on overflow. By then sum already holds the wrapped value, so a caller must give up
// on the totals, as compute does.
bool add(qint64 &sum, qint64 value)
{
    return !__builtin_add_overflow(sum, value, &sum);
}

} // namespace

std::optional<SaleTotals> SaleTotals::compute(const std::vector<SaleLineInput> &lines,
                                              const std::vector<PaymentInput> &payments)
{
    // Every amount is an integer in minor units, and the first sum that overflows abandons the
    // whole result, so no partly filled totals leave this function.
    SaleTotals t;
    t.lineTotals.reserve(lines.size());
    for (const auto &line : lines) {
        const auto lineTotal = lineTotalMinor(line.quantityMilli, line.unitPriceMinor);
        const auto lineCost = lineTotalMinor(line.quantityMilli, line.unitCostMinor);
        if (!lineTotal || !lineCost)
            return std::nullopt;
        // One entry per input line in the same order; _writeDocument and _queueForSync index this
        // vector by line number.
        t.lineTotals.push_back(*lineTotal);
        if (!add(t.subtotal, *lineTotal) || !add(t.discount, line.discountMinor) || !add(t.tax, line.taxMinor)
            || !add(t.cost, *lineCost))
            return std::nullopt;
    }
    // Subtotal less discount plus tax: 1000 - 100 + 50 gives 950. Line totals stay before discount
    // and tax, which are applied only here.
    if (__builtin_sub_overflow(t.subtotal, t.discount, &t.total) || !add(t.total, t.tax))
        return std::nullopt;
    for (const auto &payment : payments) {
        if (!add(t.tendered, payment.amountMinor))
            return std::nullopt;
        // Cash and credit are counted twice on purpose, once in tendered and once in their own
        // sum, because change is limited by the cash and paid excludes the credit.
        if (payment.method == QLatin1String("cash") && !add(t.cashTendered, payment.amountMinor))
            return std::nullopt;
        if (payment.method == QLatin1String("credit") && !add(t.credit, payment.amountMinor))
            return std::nullopt;
    }
    // For a total of 1000 met by 400 cash and 600 credit, change is 0 and paid is 400. Change
    // comes out negative when the payments fall short; call refuses that case, not this function.
    if (__builtin_sub_overflow(t.tendered, t.total, &t.change) || __builtin_sub_overflow(t.total, t.credit, &t.paid))
        return std::nullopt;
    // The till and the customer's account add these up.
    if (t.subtotal > kMostMoneyMinor || t.total > kMostMoneyMinor || t.tendered > kMostMoneyMinor)
        return std::nullopt;
    return t;
}

CompleteSale::CompleteSale(AppDatabase &db, UuidGenerator &uuids, InventoryLedger &ledger, const Clock &clock)
    : db_(db), uuids_(uuids), ledger_(ledger), clock_(clock)
{
}

Result<QString> CompleteSale::call(const CompleteSaleInput &input)
{
    // The checks run in a fixed order: lines, then sizes, then payments. The first one that fails
    // decides the message, and nothing has been written yet.
    if (input.lines.empty())
        return ValidationFailure(QStringLiteral("sale.invalid_lines"), kLinesMessage);
    for (const auto &line : input.lines) {
        if (line.quantityMilli < 1 || line.unitPriceMinor < 0)
            return ValidationFailure(QStringLiteral("sale.invalid_lines"), kLinesMessage);
    }

    // Computed before the payment methods are checked, so an unknown method counts towards
    // tendered here and is refused just below.
    const auto totals = SaleTotals::compute(input.lines, input.payments);
    if (!totals)
        return ValidationFailure(QStringLiteral("sale.amounts_too_large"), kTooLargeMessage);

    // Only the caller's eight codes, never a negative amount: anything else
    // would put wrong money in the till or on the customer's account.
    for (const auto &payment : input.payments) {
        if (!callerMethods().contains(payment.method) || payment.amountMinor < 0)
            return ValidationFailure(QStringLiteral("sale.payment_not_covered"), kPaymentMessage);
    }
    const bool credit = totals->credit > 0;
    // Change may not exceed the cash handed over: a card payment of 1200 on a total of 1000 needs
    // 200 back with no cash and is refused, while 1000 by card plus 200 cash passes. As amounts
    // are not negative, this also keeps credit at or below the total, so paid cannot drop below
    // zero.
    if (totals->total < 0 || totals->tendered < totals->total || totals->change > totals->cashTendered
        || (credit && (!input.customerId || !input.creditDueAt)))
        return ValidationFailure(QStringLiteral("sale.payment_not_covered"), kPaymentMessage);

    // Taken once, before the transaction, so that all rows of the sale carry the same id and time.
    const QString saleId = uuids_.v7();
    const Timestamp now = clock_.nowUtc();
    try {
        db_.transaction([&] { _write(input, *totals, saleId, now); });
    } catch (const _SaleFailure &refused) {
        // A failure chosen deeper down, such as the ledger refusing a stock move, reaches the
        // caller with its own message.
        return refused.failure;
    } catch (...) {
        // Anything else, including the DatabaseError for an unknown product, becomes the general
        // storage message with the exception attached as the cause.
        return StorageFailure(QStringLiteral("sale.storage_failed"), kStorageMessage, {}, std::current_exception());
    }
    return saleId;
}

QString CompleteSale::_write(const CompleteSaleInput &input, const SaleTotals &totals, const QString &saleId,
                             Timestamp now)
{
    // Credit cannot be negative here, so below 1 means none. A sale wholly on credit also gets
    // "partially_paid", with a paid amount of 0.
    const QString status = totals.credit < 1 ? QStringLiteral("paid") : QStringLiteral("partially_paid");
    _writeDocument(input, totals, saleId, status, now);
    _writePayments(input, totals, saleId, now);
    _queueForSync(input, totals, saleId, status, now);
    // The guard matters: _recordCredit dereferences the customer id, which call has only insisted
    // on for credit sales.
    if (totals.credit > 0)
        _recordCredit(input, totals, saleId, now);
    return saleId;
}

void CompleteSale::_writeDocument(const CompleteSaleInput &input, const SaleTotals &totals, const QString &saleId,
                                  const QString &status, Timestamp now)
{
    const QString saleReason = QStringLiteral("Venda ") + input.documentNumber;
    // The lines' product sums in two grouped statements, not two trigger
    // runs per line.
    const bool deferred = reportsums::deferSaleLines(db_, saleId);
    auto sale = SalesCompanion::insert(saleId, now, now, input.deviceId, input.companyId, input.warehouseId,
                                       input.documentNumber, totals.subtotal, totals.total, totals.cost, input.userId);
    sale.customerId = input.customerId;
    sale.status = status;
    sale.discountMinor = totals.discount;
    sale.taxMinor = totals.tax;
    sale.paidMinor = totals.paid;
    // Written before the items, payments and stock moves, which all refer to this sale by its id.
    db_.insert(db_.sales(), sale);

    // Only what the stock moves need of the products, not their whole rows,
    // read for all lines in one statement rather than one per line.
    JsonArray ids;
    // The ids travel as one JSON array in a single bound parameter, which json_each unpacks, so
    // the statement stays the same for any number of lines. A product sold on two lines appears
    // twice in the array but yields one row.
    for (const SaleLineInput &line : input.lines)
        ids.emplace_back(line.productId);
    QHash<QString, std::pair<bool, bool>> stockFlags; // id -> (track stock, allow negative)
    for (const ResultRow &row : db_.select(QStringLiteral("SELECT id, track_stock, allow_negative_stock FROM products "
                                                          "WHERE id IN (SELECT value FROM json_each(?))"),
                                           {JsonValue(std::move(ids)).toJsonText()}))
        stockFlags.insert(row.at(0).toText(), {row.at(1).toInteger() != 0, row.at(2).toInteger() != 0});

    for (size_t i = 0; i < input.lines.size(); ++i) {
        const SaleLineInput &line = input.lines[i];
        auto item = SaleItemsCompanion::insert(uuids_.v7(), saleId, line.productId, line.description,
                                               line.quantityMilli, line.unitPriceMinor, line.unitCostMinor,
                                               totals.lineTotals[i]);
        item.discountMinor = line.discountMinor;
        item.taxMinor = line.taxMinor;
        // Delivery only affects these two columns. Goods still to be delivered get 0 and no
        // delivery time, yet their stock leaves below all the same.
        item.deliveredQuantityMilli = input.deliverNow ? line.quantityMilli : qint64(0);
        item.deliveredAt = input.deliverNow ? std::optional<Timestamp>(now) : std::optional<Timestamp>();
        db_.insert(db_.saleItems(), item);

        const auto product = stockFlags.constFind(line.productId);
        // The query returns no row for an unknown id, so a missing entry means the product does
        // not exist. The throw also undoes the item just inserted.
        if (product == stockFlags.constEnd())
            throw DatabaseError(QStringLiteral("No product with id %1").arg(line.productId));
        // The item row is already written at this point; only the stock move is skipped for a
        // product that does not track stock.
        if (!product->first)
            continue;
        // No savepoint per line: a refused line rolls the whole sale back.
        try {
            // The sign gives the direction: selling 2 units, 2000 thousandths, moves -2000.
            // Whether stock may fall below zero is decided by the product's own flag.
            ledger_.moveInTransaction({
                .companyId = input.companyId,
                .deviceId = input.deviceId,
                .productId = line.productId,
                .quantityMilli = -line.quantityMilli,
                .reason = saleReason,
                .type = InventoryMovementType::sale,
                .userId = input.userId,
                .warehouseId = input.warehouseId,
                .allowNegative = product->second,
                .lotId = std::nullopt,
                .referenceId = saleId,
            });
        } catch (const Refusal &refused) {
            // Rewrapped so that call returns the ledger's reason instead of the general sale
            // message.
            throw _SaleFailure{refused.failure};
        } catch (...) {
            // An unexpected error in the ledger is reported with the ledger's storage message,
            // which tells a failed stock move from a failed sale write.
            throw _SaleFailure{StorageFailure(InventoryLedger::kStorageMessage, std::current_exception())};
        }
    }

    // Runs once all items are in, and only if the sums were deferred above. When a line throws,
    // this is skipped and the rollback removes the sale.
    if (deferred)
        reportsums::settleDeferredSale(db_, saleId);
}

void CompleteSale::_writePayments(const CompleteSaleInput &input, const SaleTotals &totals, const QString &saleId,
                                  Timestamp now)
{
    const QString saleReason = QStringLiteral("Venda ") + input.documentNumber;
    // Dereferences the cash session, so it may be called only after checking that there is one.
    auto cashMovement = [&](const QString &type, qint64 amount, const QString &reason) {
        auto row = CashMovementsCompanion::insert(uuids_.v7(), now, now, input.deviceId, *input.cashSessionId, type,
                                                  amount, reason, input.userId);
        row.referenceId = std::optional<QString>(saleId);
        db_.insert(db_.cashMovements(), row);
    };
    auto payment = [&](const QString &method, qint64 amount, const std::optional<QString> &reference) {
        auto row = PaymentsCompanion::insert(uuids_.v7(), now, now, input.deviceId, input.companyId, saleId, method,
                                             amount);
        if (reference)
            row.reference = reference;
        db_.insert(db_.payments(), row);
    };

    // Change is stored as a negative payment so the rows add up to the sale total: 1500 cash on a
    // total of 1000 gives -500 and 1500. The till gets the same pair and ends up 1000 higher.
    if (totals.change > 0) {
        payment(QStringLiteral("change:cash"), -totals.change, std::nullopt);
        if (input.cashSessionId)
            cashMovement(QStringLiteral("change"), -totals.change, QStringLiteral("Troco da venda ") + input.documentNumber);
    }
    for (const auto &paid : input.payments) {
        payment(paid.method, paid.amountMinor, paid.reference);
        // Only cash reaches the till. Without a cash session the payment rows are still written,
        // but no cash movement is.
        if (input.cashSessionId && paid.method == QLatin1String("cash"))
            cashMovement(QStringLiteral("sale"), paid.amountMinor, saleReason);
    }
}

// The sale as the other computers receive it.
void CompleteSale::_queueForSync(const CompleteSaleInput &input, const SaleTotals &totals, const QString &saleId,
                                 const QString &status, Timestamp now)
{
    // Built from the same input and totals as the database rows, so a field added to one of them
    // usually needs adding here too.
    JsonArray items;
    for (size_t i = 0; i < input.lines.size(); ++i) {
        const SaleLineInput &line = input.lines[i];
        items.push_back(JsonObject{
            {QStringLiteral("id"), uuids_.v7()},
            {QStringLiteral("productId"), line.productId},
            {QStringLiteral("description"), line.description},
            {QStringLiteral("quantityMilli"), line.quantityMilli},
            {QStringLiteral("unitPriceMinor"), line.unitPriceMinor},
            {QStringLiteral("unitCostMinor"), line.unitCostMinor},
            {QStringLiteral("discountMinor"), line.discountMinor},
            {QStringLiteral("taxMinor"), line.taxMinor},
            {QStringLiteral("totalMinor"), totals.lineTotals[i]},
            {QStringLiteral("deliveredQuantityMilli"), input.deliverNow ? line.quantityMilli : qint64(0)},
        });
    }
    JsonArray payments;
    for (const auto &paid : input.payments) {
        payments.push_back(JsonObject{
            {QStringLiteral("id"), uuids_.v7()},
            {QStringLiteral("method"), paid.method},
            {QStringLiteral("amountMinor"), paid.amountMinor},
            {QStringLiteral("reference"), paid.reference ? JsonValue(*paid.reference) : JsonValue()},
        });
    }
    // Mirrors the negative change row of _writePayments, so the payments in the payload also add
    // up to the total.
    if (totals.change > 0) {
        payments.push_back(JsonObject{
            {QStringLiteral("id"), uuids_.v7()},
            {QStringLiteral("method"), QStringLiteral("change:cash")},
            {QStringLiteral("amountMinor"), -totals.change},
        });
    }
    JsonObject payload{
        {QStringLiteral("companyId"), input.companyId},
        {QStringLiteral("warehouseId"), input.warehouseId},
        {QStringLiteral("customerId"), input.customerId ? JsonValue(*input.customerId) : JsonValue()},
        {QStringLiteral("documentNumber"), input.documentNumber},
        {QStringLiteral("status"), status},
        {QStringLiteral("subtotalMinor"), totals.subtotal},
        {QStringLiteral("discountMinor"), totals.discount},
        {QStringLiteral("taxMinor"), totals.tax},
        {QStringLiteral("totalMinor"), totals.total},
        {QStringLiteral("costMinor"), totals.cost},
        {QStringLiteral("paidMinor"), totals.paid},
        {QStringLiteral("deliveryStatus"), input.deliverNow ? QStringLiteral("delivered") : QStringLiteral("pending")},
        {QStringLiteral("changeMinor"), totals.change},
        {QStringLiteral("createdBy"), input.userId},
        {QStringLiteral("createdAt"), payloadTimeText(now)},
        {QStringLiteral("items"), std::move(items)},
        {QStringLiteral("payments"), std::move(payments)},
    };
    // Appended inside the sale's transaction: a sale that rolls back leaves nothing queued, and a
    // committed one is never without its entry.
    SyncOutbox(db_, uuids_).append({
        .entityType = QStringLiteral("sale"),
        .entityId = saleId,
        .operation = QStringLiteral("CREATE"),
        .deviceId = input.deviceId,
        .payload = std::move(payload),
        .createdAt = now,
        .version = 1,
    });
}

// What was sold on credit, owed by the customer from now.
void CompleteSale::_recordCredit(const CompleteSaleInput &input, const SaleTotals &totals, const QString &saleId,
                                 Timestamp now)
{
    // Only the credit part is owed: on a total of 1000 with 400 paid in cash, the movement is 600.
    auto debt = CustomerAccountMovementsCompanion::insert(uuids_.v7(), now, now, input.deviceId, input.companyId,
                                                          *input.customerId, QStringLiteral("credit_sale"),
                                                          totals.credit);
    debt.saleId = std::optional<QString>(saleId);
    debt.dueAt = input.creditDueAt;
    debt.notes = std::optional<QString>(QStringLiteral("Venda ") + input.documentNumber);
    db_.insert(db_.customerAccountMovements(), debt);
    // The stored balance rises by exactly the movement's amount in the same transaction, which
    // keeps the two in step. Adding within the statement avoids reading the old balance first.
    db_.execute(QStringLiteral("UPDATE customers SET balance_minor = balance_minor + ?, updated_at = ? WHERE id = ?"),
                {totals.credit, now.sqlSeconds(), *input.customerId});
}

} // namespace korvane
