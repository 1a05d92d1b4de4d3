/*
 * Checks what the shop reads back about its sales: the list query, the detail of one sale, the
 * version string that tells when a detail has changed, and the receipt built from a detail. The
 * tests write through the fixture's sell, giveBack and reverse, or change rows directly with SQL,
 * and then query the same database. A detail is a snapshot, so it has to be fetched again after
 * each change before its items, actions or receipt are compared. The last test sends a receipt to
 * a closed local port to see that a failed print changes no data.
 */
#include "core/printing/escpos_receipt_printer.h"
#include "core/utils/money.h"
#include "features/deliveries/domain/sale_delivery_service.h"
#include "features/sales/domain/sale_receipt.h"
#include "features/sales/domain/sales_queries.h"
#include "features/sales/sales_fixture.h"

#include <QTcpServer>
#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// The sales list as the page's model reads it, every row.
std::vector<ResultRow> listed(AppDatabase &db, const QString &companyId)
{
    const StreamListModel::Query query = SalesQueries::listQuery(companyId, 0);
    return db.select(query.sql, query.binds);
}

// Keeps the first 15 characters, the length of "VEN-2025-000005", which drops the suffix that
// follows the sequence number.
QStringList numbers(const std::vector<ResultRow> &rows)
{
    QStringList out;
    for (const ResultRow &row : rows)
        out << row.text(u"documentNumber").left(15);
    return out;
}

} // namespace

// Every test starts from a new SalesShop, so the first sale is number 000001 and the clock stands
// at the fixture's start time until the test moves it.
class TestSalesQueries : public QObject {
    Q_OBJECT

private slots:
    // Newest first; sales of one second keep their stored order reversed,
    // so the pages the model reads never shift.
    void listIsNewestFirstAndTheCompanysOwn()
    {
        SalesShop shop;
        for (int i = 0; i < 5; ++i) {
            shop.sell({saleLine(kArroz, 1000, 1000)}, {paid(QStringLiteral("cash"), 1000)});
            // Skipping the step after the second sale gives sales 2 and 3 the same time. Number 3
            // must still be listed before number 2, which time alone could not decide.
            if (i != 1)
                shop.clock.advanceMillis(1000);
        }
        QCOMPARE(numbers(listed(*shop.db, shop.companyId)),
                 (QStringList{"VEN-2025-000005", "VEN-2025-000004", "VEN-2025-000003", "VEN-2025-000002",
                              "VEN-2025-000001"}));
        QVERIFY(listed(*shop.db, QStringLiteral("other-company")).empty());
    }

    void listCarriesTheDeliveryStateOfEachSale()
    {
        SalesShop shop;
        // The last argument set to false leaves the goods undelivered. With both lines pending,
        // the sale counts 2000 + 1500 = 3500.
        const QString pending = shop.sell({saleLine(kArroz, 2000, 1000), saleLine(kAcucar, 1500, 1000)},
                                          {paid(QStringLiteral("cash"), 3500)}, false, false);
        shop.clock.advanceMillis(1000);
        const QString partial = shop.sell({saleLine(kArroz, 2000, 1000)}, {paid(QStringLiteral("cash"), 2000)}, false, false);
        shop.clock.advanceMillis(1000);
        shop.sell({saleLine(kArroz, 2000, 1000)}, {paid(QStringLiteral("cash"), 2000)});
        // Hands over 500 of the 2000, which leaves 1500 pending and puts this sale between none
        // and full.
        SaleDeliveryService(*shop.db, shop.clock)
            .deliver(*shop.db->selectRow(shop.db->saleItems(), QStringLiteral("WHERE id = ?"), {shop.itemOf(partial)}),
                     500);
        // The clock has not moved since the third sale, so the mirror ties with it on time and
        // comes first in the list because it was stored later.
        const auto mirror = shop.reverse(pending);
        QVERIFY(mirror.isSuccess());

        const std::vector<ResultRow> rows = listed(*shop.db, shop.companyId);
        QCOMPARE(rows.size(), size_t(4));
        // The map points into rows, so rows must stay alive and unchanged while it is used.
        std::map<QString, const ResultRow *> byId;
        for (const auto &row : rows)
            byId[row.text(u"saleId")] = &row;
        // The id must be one of the listed sales, since looking up another would give a null
        // pointer. The state is worked out from the two sums the query returns, not read from a
        // column.
        const auto delivery = [&](const QString &id) {
            return deliveryState(byId[id]->integer(u"pending_milli"), byId[id]->integer(u"delivered_milli"));
        };
        // Cancelling the sale does not clear its pending quantity; the list still reports all 3500
        // beside the cancelled status.
        QCOMPARE(byId[pending]->integer(u"pending_milli"), qint64(3500));
        QCOMPARE(delivery(pending), DeliveryState::none);
        QCOMPARE(byId[pending]->text(u"status"), QStringLiteral("cancelled"));
        QCOMPARE(byId[partial]->integer(u"pending_milli"), qint64(1500));
        QCOMPARE(byId[partial]->integer(u"delivered_milli"), qint64(500));
        QCOMPARE(delivery(partial), DeliveryState::partial);
        // The mirror's items are negative: nothing is pending.
        QCOMPARE(delivery(mirror.value()), DeliveryState::full);
        QCOMPARE(rows.front().text(u"saleId"), mirror.value());
    }

    void unknownSaleHasNoDetail()
    {
        SalesShop shop;
        // An unknown id gives an empty result, so callers have to test the detail before reading
        // it.
        QVERIFY(!SalesQueries(*shop.db).detail(QStringLiteral("no-such-sale")));
    }

    void detailHoldsItemsPaymentsAndReturns()
    {
        SalesShop shop;
        // 3000 + 5000 = 8000 against 9000 paid in two cash rows leaves 1000 of change.
        const QString sale = shop.sell({saleLine(kArroz, 3000, 1000), saleLine(kAcucar, 2500, 2000)},
                                       {paid(QStringLiteral("cash"), 5000), paid(QStringLiteral("cash"), 4000)},
                                       false, false);
        // Index 1 picks the sugar line; 1500 of its 2500 at 2000 is a refund of 3000.
        const auto returned = shop.giveBack(sale, {{shop.itemOf(sale, 1), 1500, true}});
        QVERIFY(returned.isSuccess());

        const auto detail = SalesQueries(*shop.db).detail(sale);
        QVERIFY(detail);
        QCOMPARE(detail->company.tradeName, QStringLiteral("Loja Teste"));
        QCOMPARE(detail->sale.id, sale);
        QCOMPARE(detail->items.size(), size_t(2));
        QCOMPARE(detail->items[0].item.productId, kArroz);
        QCOMPARE(detail->items[0].quantityDecimals, 0);
        // The return touched only the sugar, so the rice stays fully returnable, and fully pending
        // because nothing was delivered.
        QCOMPARE(detail->items[0].returnableMilli(), qint64(3000));
        QCOMPARE(detail->items[0].pendingMilli(), qint64(3000));
        // Sugar is sold by the kilo: a return may be typed as "1,5".
        QCOMPARE(detail->items[1].quantityDecimals, 3);
        QCOMPARE(detail->items[1].returnedMilli, qint64(1500));
        // What can still be returned is the sold quantity less what came back: 2500 - 1500 = 1000.
        QCOMPARE(detail->items[1].returnableMilli(), qint64(1000));
        QCOMPARE(parseQuantityMilli(u"1,5", detail->items[1].quantityDecimals), qint64(1500));

        QStringList payments;
        for (const Payment &p : detail->payments)
            payments << p.method + QLatin1Char(' ') + QString::number(p.amountMinor);
        // The change row comes before the payments it belongs to, and the refund comes last.
        // Outgoing money is negative, so the rows add up to 5000, the 8000 sold less the 3000
        // returned.
        QCOMPARE(payments, (QStringList{"change:cash -1000", "cash 5000", "cash 4000", "refund_cash -3000"}));
        QCOMPARE(detail->returns.size(), size_t(1));
        QCOMPARE(detail->returns[0].header.id, returned.value());
        QCOMPARE(detail->returns[0].items.size(), size_t(1));
        QCOMPARE(detail->returns[0].items[0].quantityMilli, qint64(1500));
        // A partial return closes nothing: the sale can still be returned, cancelled and
        // delivered.
        QVERIFY(detail->canReturn() && detail->canCancel() && detail->canDeliver());
    }

    // The detail's version moves with the sale's own rows, not another sale's.
    void detailVersionFollowsTheSaleOnly()
    {
        SalesShop shop;
        const QString sale = shop.sell({saleLine(kArroz, 3000, 1000), saleLine(kAcucar, 2500, 2000)},
                                       {paid(QStringLiteral("cash"), 9000)}, false, false);
        SalesQueries queries(*shop.db);
        const QString sold = queries.detailVersion(sale);
        QVERIFY(!sold.isEmpty());
        // Reading twice without a write must give the same string, otherwise a page comparing
        // versions would reload for no reason.
        QCOMPARE(queries.detailVersion(sale), sold);
        // This sale is of the same shop and the same product, so a version that followed the
        // shop's rows or the product would change here.
        shop.sell({saleLine(kArroz, 1000, 1000)}, {paid(QStringLiteral("cash"), 1000)}, false, false);
        QCOMPARE(queries.detailVersion(sale), sold);
        QVERIFY(shop.giveBack(sale, {{shop.itemOf(sale, 1), 1500, true}}).isSuccess());
        QVERIFY(queries.detailVersion(sale) != sold);
    }

    // The actions each state allows, as the services accept them.
    void actionsFollowTheSaleState()
    {
        SalesShop shop;
        const QString open = shop.sell({saleLine(kArroz, 1000, 1000)}, {paid(QStringLiteral("cash"), 1000)}, false, false);
        const QString returned = shop.sell({saleLine(kArroz, 1000, 1000)}, {paid(QStringLiteral("cash"), 1000)}, false, false);
        // This sale was never delivered, yet returning everything must also end its delivery, as
        // the goods are no longer owed to the customer.
        QVERIFY(shop.giveBack(returned, {{shop.itemOf(returned), 1000, true}}).isSuccess());
        const QString cancelled = shop.sell({saleLine(kArroz, 1000, 1000)}, {paid(QStringLiteral("cash"), 1000)});
        const auto mirror = shop.reverse(cancelled);
        QVERIFY(mirror.isSuccess());

        SalesQueries queries(*shop.db);
        // Writes the three permissions as one string, with a dash for each one refused, so that
        // "RCD" allows all and "---" none. The id must belong to a sale that has a detail.
        auto actions = [&](const QString &id) {
            const auto d = queries.detail(id);
            return QStringLiteral("%1%2%3").arg(d->canReturn() ? "R" : "-", d->canCancel() ? "C" : "-",
                                                d->canDeliver() ? "D" : "-");
        };
        QCOMPARE(actions(open), QStringLiteral("RCD"));
        QCOMPARE(actions(returned), QStringLiteral("---"));
        QCOMPARE(actions(cancelled), QStringLiteral("---"));
        QCOMPARE(actions(mirror.value()), QStringLiteral("---"));
    }

    // Two payments of one method stay two receipt rows; change has its own row.
    void receiptListsEveryPaymentRow()
    {
        SalesShop shop;
        // Set before the detail is read, because the receipt takes the tax number from that
        // detail.
        shop.db->execute(QStringLiteral("UPDATE companies SET tax_id = '400123456'"));
        // 10000 + 12000 = 22000 against 25000 in cash leaves 3000 of change.
        const QString sale = shop.sell({saleLine(kArroz, 2000, 5000), saleLine(kAcucar, 1500, 8000)},
                                       {paid(QStringLiteral("cash"), 20000), paid(QStringLiteral("cash"), 5000)});
        const Receipt receipt = saleReceipt(*SalesQueries(*shop.db).detail(sale));
        QCOMPARE(receipt.title, QStringLiteral("Loja Teste"));
        QCOMPARE(receipt.number, QStringLiteral("VEN-2025-000001-DEVI"));
        QCOMPARE(receipt.date.sqlSeconds(), test::kShopTime.sqlSeconds());
        QCOMPARE(receipt.lines.size(), size_t(2));
        QCOMPARE(receipt.lines[1].description, kAcucar);
        QCOMPARE(receipt.lines[1].quantityMilli, qint64(1500));
        QCOMPARE(receipt.lines[1].unitPriceMinor, qint64(8000));
        QCOMPARE(receipt.lines[1].totalMinor, qint64(12000));
        QCOMPARE(receipt.subtotalMinor, qint64(22000));
        QCOMPARE(receipt.totalMinor, qint64(22000));
        QStringList rows;
        for (const ReceiptPayment &p : receipt.payments)
            rows << p.label + QLatin1Char(' ') + QString::number(p.amountMinor);
        // The customer reads each payment's method in words, never its code.
        QCOMPARE(rows, (QStringList{"Troco -3000", "Dinheiro 20000", "Dinheiro 5000"}));
        QCOMPARE(receipt.taxId, std::optional<QString>(QStringLiteral("400123456")));
        QCOMPARE(receipt.footer, QStringLiteral("Obrigado pela preferência!"));

        // Money given back on a return prints as such.
        QVERIFY(shop.giveBack(sale, {{shop.itemOf(sale), 1000, true}}).isSuccess());
        // The refund was stored after the sale's payments, so it is the last row. Its label must
        // differ from a plain "Dinheiro", or it would read as money received.
        QCOMPARE(saleReceipt(*SalesQueries(*shop.db).detail(sale)).payments.back().label,
                 QStringLiteral("Devolução (Dinheiro)"));

        // With a NULL tax number the receipt holds no value at all, so the optional itself is what
        // gets tested.
        shop.db->execute(QStringLiteral("UPDATE companies SET tax_id = NULL"));
        QVERIFY(!saleReceipt(*SalesQueries(*shop.db).detail(sale)).taxId);

        // A deleted return and its deleted refund are no longer the sale's:
        // neither the detail nor the receipt shows them.
        shop.db->execute(QStringLiteral("UPDATE payments SET deleted_at = 1 WHERE method = 'refund_cash'"));
        shop.db->execute(QStringLiteral("UPDATE sale_returns SET deleted_at = 1"));
        const auto detail = SalesQueries(*shop.db).detail(sale);
        QVERIFY(detail->returns.empty());
        QCOMPARE(detail->items[0].returnedMilli, qint64(0));
        rows.clear();
        for (const ReceiptPayment &p : saleReceipt(*detail).payments)
            rows << p.label + QLatin1Char(' ') + QString::number(p.amountMinor);
        QCOMPARE(rows, (QStringList{"Troco -3000", "Dinheiro 20000", "Dinheiro 5000"}));
    }

    // A deleted sale is not the shop's any more: not listed, no detail, and
    // neither returned nor reversed.
    void deletedSaleIsLeftOut()
    {
        SalesShop shop;
        const QString kept = shop.sell({saleLine(kArroz, 1000, 1000)}, {paid(QStringLiteral("cash"), 1000)});
        shop.clock.advanceMillis(1000);
        const QString gone = shop.sell({saleLine(kArroz, 2000, 1000)}, {paid(QStringLiteral("cash"), 2000)});
        // Read while the sale still exists, to have something to compare with after the deletion.
        const QString version = SalesQueries(*shop.db).detailVersion(gone);
        // Only the sale row is marked as deleted. Its items keep their own state, so refusing it
        // has to depend on the sale row.
        shop.db->execute(QStringLiteral("UPDATE sales SET deleted_at = 1 WHERE id = ?"), {gone});

        QCOMPARE(numbers(listed(*shop.db, shop.companyId)), QStringList{"VEN-2025-000001"});
        QVERIFY(SalesQueries(*shop.db).detail(kept));
        QVERIFY(!SalesQueries(*shop.db).detail(gone));
        // An open detail page learns of it.
        QVERIFY(SalesQueries(*shop.db).detailVersion(gone) != version);

        // Taken after the deletion, so any difference could only come from the two refused calls.
        const QString before = shop.footprint();
        // The quantity is valid and the item is found, which leaves the deleted sale as the reason
        // for the refusal.
        QVERIFY(shop.giveBack(gone, {{shop.itemOf(gone), 1000, true}}).isFailure());
        QVERIFY(shop.reverse(gone).isFailure());
        QCOMPARE(shop.footprint(), before);
    }

    // A printer that is not there fails the print and nothing else.
    void failedPrintLeavesTheSaleAlone()
    {
        SalesShop shop;
        const QString sale = shop.sell({saleLine(kArroz, 2000, 5000)}, {paid(QStringLiteral("cash"), 10000)});
        const QString before = shop.footprint();
        // Listening without naming a port lets the system choose a free one. Closing the server
        // then leaves a port number where nothing answers, so the connection fails without
        // depending on a fixed port.
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost));
        const quint16 port = gone.serverPort();
        gone.close();
        EscPosReceiptPrinter printer(NetworkPrinterTransport(QStringLiteral("127.0.0.1"), port));
        const auto result = printer.print(saleReceipt(*SalesQueries(*shop.db).detail(sale)));
        QVERIFY(result.isFailure());
        // The failure must carry the printer's own message, and the unchanged footprint shows that
        // the print attempt wrote nothing to the sale.
        QCOMPARE(result.failure().message(), EscPosReceiptPrinter::kFailedMessage);
        QCOMPARE(shop.footprint(), before);
    }
};

// A QCoreApplication is enough for these tests, the socket code included. The .moc include below
// supplies the meta-object code for the class declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSalesQueries)
#include "test_sales_queries.moc"
