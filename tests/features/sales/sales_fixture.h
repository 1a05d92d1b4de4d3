/*
 * Builds a seeded shop and drives the real sale, return and reversal services against its
 * database. Tests call sell() first, pass the returned sale id to giveBack() or reverse(), and
 * then read the tables through the small query helpers. The services share the shop's database, id
 * source and clock, so later steps see the rows of earlier ones. Cash movements need openTill()
 * before sell(), because the open session is copied into the sale's input.
 */
#pragma once

// Sales recorded through CompleteSale in a small shop, so returns,
// reversals and deliveries start from the rows a real sale writes.

#include "features/inventory/domain/inventory_ledger.h"
#include "features/sales/domain/complete_sale.h"
#include "features/sales/domain/return_sale.h"
#include "features/sales/domain/reverse_sale.h"
#include "features/support/shop_fixture.h"

#include <QStringList>

#include <stdexcept>

namespace korvane::test {

// Rice is sold by the unit and sugar by the kilo, both tracking stock;
// delivery is a service.
inline const QString kArroz = QStringLiteral("p-arroz");
inline const QString kAcucar = QStringLiteral("p-acucar");
inline const QString kEntrega = QStringLiteral("p-entrega");

// Quantities are in thousandths, so 1000 is one unit. The product id doubles as the description,
// and the unit cost is half the price in integer division, so a price of 101 gives a cost of 50.
inline SaleLineInput saleLine(const QString &product, qint64 quantityMilli, qint64 priceMinor)
{
    return {product, product, quantityMilli, priceMinor, priceMinor / 2, 0, 0};
}

inline PaymentInput paid(const QString &method, qint64 amountMinor)
{
    return {method, amountMinor, std::nullopt};
}

struct SalesShop : Shop {
    // Opening stock of rice and of sugar in thousandths, which is 100 units and 100 kilos.
    static constexpr qint64 kStock = 100000;

    SalesShop()
    {
        // The units go in before the updates below point products at them, as addProduct is given
        // no unit.
        db->insert(db->units(), UnitsCompanion::insert(QStringLiteral("unit-un"), kShopTime, kShopTime, deviceId,
                                                       companyId, QStringLiteral("UN"), QStringLiteral("Unidade")));
        db->insert(db->units(), UnitsCompanion::insert(QStringLiteral("unit-kg"), kShopTime, kShopTime, deviceId,
                                                       companyId, QStringLiteral("KG"), QStringLiteral("Quilograma")));
        addProduct(kArroz, QStringLiteral("Arroz"));
        addProduct(kAcucar, QStringLiteral("Açúcar"));
        // The false turns stock tracking off, which is why this product gets no opening balance.
        addProduct(kEntrega, QStringLiteral("Entrega"), false);
        db->execute(QStringLiteral("UPDATE products SET unit_id = 'unit-un' WHERE id = 'p-arroz'"));
        db->execute(QStringLiteral("UPDATE products SET unit_id = 'unit-kg' WHERE id = 'p-acucar'"));
        setBalance(kArroz, warehouseId, kStock);
        setBalance(kAcucar, warehouseId, kStock);
        // The customer starts with a balance of 1000, so debt checks must count from there and not
        // from zero.
        addCustomer(QStringLiteral("cust-1"), 1000);
    }

    // Records a sale; throws when CompleteSale refuses it.
    QString sell(std::vector<SaleLineInput> lines, std::vector<PaymentInput> payments, bool onCredit = false,
                 bool deliverNow = true)
    {
        CompleteSaleInput in;
        in.companyId = companyId;
        in.deviceId = deviceId;
        // Raised before use and padded to six digits, so the first sale is VEN-2025-000001-DEVI. A
        // refused sale uses up its number in this counter too.
        in.documentNumber = QStringLiteral("VEN-2025-%1-DEVI").arg(++sales_, 6, 10, QLatin1Char('0'));
        in.lines = std::move(lines);
        in.payments = std::move(payments);
        in.userId = userId;
        in.warehouseId = warehouseId;
        in.deliverNow = deliverNow;
        // Empty until openTill() has run, and the sale is then recorded without a cash session.
        in.cashSessionId = openSession();
        // This adds just the customer and due time. The credit amount itself must be among the
        // payments passed in.
        if (onCredit) {
            in.customerId = QStringLiteral("cust-1");
            in.creditDueAt = Timestamp::fromSeconds(1743379200);
        }
        InventoryLedger ledger(*db, AlertRefresher::none(), uuids, clock);
        const auto result = CompleteSale(*db, uuids, ledger, clock).call(in);
        // A sale is groundwork for these tests, so a refusal stops the test here with its message
        // instead of surfacing later as a missing row.
        if (result.isFailure())
            throw std::runtime_error(result.failure().message().toStdString());
        return result.value();
    }

    // Hands back the Result without throwing, unlike sell(), so tests can examine a refusal.
    Result<QString> giveBack(const QString &saleId, std::vector<ReturnLineInput> lines,
                             const QString &reason = QStringLiteral("Cliente desistiu"))
    {
        InventoryLedger ledger(*db, AlertRefresher::none(), uuids, clock);
        return ReturnSale(*db, uuids, ledger, clock).call(deviceId, lines, reason, saleId, userId);
    }

    // Reverses a whole sale, so it takes no lines. A refusal comes back in the Result, as with
    // giveBack().
    Result<QString> reverse(const QString &saleId, const QString &reason = QStringLiteral("Venda errada"))
    {
        InventoryLedger ledger(*db, AlertRefresher::none(), uuids, clock);
        return ReverseSale(*db, ledger, uuids, clock).call(deviceId, reason, saleId, userId);
    }

    // The session the till of the main warehouse has open, once opened.
    std::optional<QString> openSession() const { return session_; }
    void openTill() { session_ = openCashSession(); }

    // The sale's first (or only) item.
    QString itemOf(const QString &saleId, int index = 0)
    {
        // Row order is insertion order, so index counts the items as they were stored, from 0.
        return db->select(QStringLiteral("SELECT id FROM sale_items WHERE sale_id = ? ORDER BY rowid"), {saleId})
            .at(size_t(index))
            .text(u"id");
    }

    QStringList column(const QString &sql, const SqlValues &binds = {})
    {
        // Takes the first column of each row as text, so queries that need several values join
        // them in SQL.
        QStringList out;
        for (const auto &row : db->select(sql, binds))
            out << row.at(0).toText();
        return out;
    }

    // "method amount" per payment row of a sale, in stored order.
    QStringList payments(const QString &saleId)
    {
        return column(QStringLiteral("SELECT method || ' ' || amount_minor FROM payments WHERE sale_id = ? ORDER BY rowid"),
                      {saleId});
    }

    QStringList cashMovements()
    {
        return column(QStringLiteral("SELECT type || ' ' || amount_minor FROM cash_movements ORDER BY rowid"));
    }

    QString status(const QString &saleId)
    {
        return db->selectSingle(QStringLiteral("SELECT status FROM sales WHERE id = ?"), {saleId}).text(u"status");
    }

    qint64 customerBalance()
    {
        return db->selectSingle(QStringLiteral("SELECT balance_minor FROM customers WHERE id = 'cust-1'")).at(0).toInteger();
    }

    // Everything a return or reversal may write, to prove a refused one left nothing.
    QString footprint()
    {
        // Row counts reveal added or removed rows. The balances, the status and version of sales,
        // and the next document numbers reveal changes made in place, which leave the counts the
        // same. Fixed orderings make two footprints comparable as plain strings.
        QStringList parts;
        for (const char *t : {"sales", "sale_items", "sale_returns", "sale_return_items", "inventory_movements",
                              "payments", "cash_movements", "sync_operations", "customer_account_movements",
                              "audit_logs", "document_sequences"})
            parts << QStringLiteral("%1=%2").arg(QLatin1String(t)).arg(count(QString::fromLatin1(t)));
        parts << column(QStringLiteral("SELECT product_id || ':' || quantity_milli FROM inventory_balances ORDER BY 1"));
        parts << column(QStringLiteral("SELECT status || ':' || version FROM sales ORDER BY rowid"));
        // A refused document gives its number back.
        parts << column(QStringLiteral("SELECT document_type || ':' || next_value FROM document_sequences ORDER BY 1"));
        parts << QString::number(customerBalance());
        return parts.join(QLatin1Char(' '));
    }

private:
    // Number of sales tried so far, the source of their document numbers.
    int sales_ = 0;
    std::optional<QString> session_;
};

} // namespace korvane::test
