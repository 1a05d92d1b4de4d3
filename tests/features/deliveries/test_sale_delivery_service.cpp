/*
 * Checks how sold goods are handed over after a sale: delivered quantities add up on the sale
 * item, the delivery time is set once the sold quantity is reached, and the list of sales still
 * owing goods shrinks to match. Each test builds its own SalesShop, makes its sales through it,
 * and then works with SaleDeliveryService or DeliveryQueries on that shop's database and clock.
 * Item states are read back from the database and turned into short texts, so one comparison
 * covers a whole state. Quantities are in thousandths: 1500 is one and a half units.
 */
#include "features/deliveries/domain/delivery_queries.h"
#include "features/deliveries/domain/sale_delivery_service.h"
#include "features/sales/sales_fixture.h"

#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Reads the item as it is stored now, so a test sees what the service wrote and not its own older
// copy. The id must exist, because the row is dereferenced directly.
SaleItem itemRow(SalesShop &shop, const QString &itemId)
{
    return *shop.db->selectRow(shop.db->saleItems(), QStringLiteral("WHERE id = ?"), {itemId});
}

// Puts both delivery fields into one text: "2000 -" is two units handed over with no delivery time
// yet, "5000 at" is five units with the time set.
QString delivered(SalesShop &shop, const QString &itemId)
{
    const SaleItem item = itemRow(shop, itemId);
    return QStringLiteral("%1 %2").arg(item.deliveredQuantityMilli).arg(item.deliveredAt ? "at" : "-");
}

// Keeps the order of the cards and of the items within a card, so comparing the text also checks
// the sorting.
QStringList cardsText(const std::vector<DeliveryCard> &cards)
{
    QStringList out;
    for (const DeliveryCard &card : cards) {
        QStringList items;
        for (const SaleItem &item : card.items)
            items << item.description;
        out << card.sale.documentNumber + QStringLiteral(": ") + items.join(QStringLiteral(", "));
    }
    return out;
}

} // namespace

class TestSaleDeliveryService : public QObject {
    Q_OBJECT

private slots:
    void partialDeliveriesThenTheRest()
    {
        SalesShop shop;
        const QString sale = shop.sell({saleLine(kArroz, 5000, 1000)}, {paid(QStringLiteral("cash"), 5000)}, false, false);
        const QString item = shop.itemOf(sale);
        SaleDeliveryService service(*shop.db, shop.clock);
        // Counted after the sale, so that the rows written by the sale itself are not mistaken for
        // writes of a delivery.
        const qint64 movements = shop.count(QStringLiteral("inventory_movements"));
        const qint64 outbox = shop.count(QStringLiteral("sync_operations"));

        QVERIFY(service.deliver(itemRow(shop, item), 2000).isSuccess());
        QCOMPARE(delivered(shop, item), QStringLiteral("2000 -"));
        // With 2000 of 5000 handed over, 3000 are left, so 3001 is one thousandth too many. Zero
        // and negative amounts get the same message.
        for (qint64 refused : {qint64(0), qint64(-1), qint64(3001)}) {
            const auto result = service.deliver(itemRow(shop, item), refused);
            QVERIFY(result.isFailure() && result.failure().isValidation());
            QCOMPARE(result.failure().message(), SaleDeliveryService::kQuantityMessage);
        }
        // Exactly the rest is allowed: 2000 + 3000 reaches the 5000 sold, and only then is
        // deliveredAt set.
        QVERIFY(service.deliver(itemRow(shop, item), 3000).isSuccess());
        const SaleItem done = itemRow(shop, item);
        QCOMPARE(done.deliveredQuantityMilli, qint64(5000));
        QCOMPARE(done.deliveredAt->sqlSeconds(), test::kShopTime.sqlSeconds());
        // The stock left with the sale: nothing else is written.
        QCOMPARE(shop.count(QStringLiteral("inventory_movements")), movements);
        QCOMPARE(shop.count(QStringLiteral("sync_operations")), outbox);
        QCOMPARE(shop.status(sale), QStringLiteral("paid"));
    }

    // The page's row may be old: the delivery adds to what is stored now.
    void deliveryAddsToTheStoredQuantityNotTheCallersCopy()
    {
        SalesShop shop;
        const QString sale = shop.sell({saleLine(kArroz, 5000, 1000)}, {paid(QStringLiteral("cash"), 5000)}, false, false);
        const SaleItem stale = itemRow(shop, shop.itemOf(sale));
        SaleDeliveryService service(*shop.db, shop.clock);
        QVERIFY(service.deliver(stale, 2000).isSuccess());
        // The copy still says 0 delivered. Writing 0 + 2000 twice would leave 2000; adding to the
        // stored row gives 4000.
        QVERIFY(service.deliver(stale, 2000).isSuccess());
        QCOMPARE(delivered(shop, stale.id), QStringLiteral("4000 -"));
        // By the old copy 5000 are still open, but the stored row has only 1000 left, so the limit
        // must come from the database too.
        const auto beyond = service.deliver(stale, 2000);
        QVERIFY(beyond.isFailure());
        QCOMPARE(beyond.failure().message(), SaleDeliveryService::kQuantityMessage);
        QCOMPARE(delivered(shop, stale.id), QStringLiteral("4000 -"));
    }

    void deliverAllSkipsWhatIsDeliveredAndWritesAllOrNothing()
    {
        SalesShop shop;
        const QString sale = shop.sell({saleLine(kArroz, 5000, 1000), saleLine(kAcucar, 1500, 1000)},
                                       {paid(QStringLiteral("cash"), 6500)}, false, false);
        const QString rice = shop.itemOf(sale);
        const QString sugar = shop.itemOf(sale, 1);
        SaleDeliveryService service(*shop.db, shop.clock);
        QVERIFY(service.deliver(itemRow(shop, sugar), 1500).isSuccess());
        const Timestamp sugarAt = *itemRow(shop, sugar).deliveredAt;
        // A minute passes, so a second stamp on the sugar would differ from sugarAt.
        shop.clock.advanceMillis(60000);

        // A copy with an unknown id fails as a storage error. It stands after the rice in the
        // list, so the rice must still read 0 even if its turn came first.
        SaleItem missing = itemRow(shop, rice);
        missing.id = QStringLiteral("no-such-item");
        const auto failed = service.deliverAll({itemRow(shop, rice), missing});
        QVERIFY(failed.isFailure() && failed.failure().isStorage());
        QCOMPARE(failed.failure().message(), SaleDeliveryService::kStorageMessage);
        QCOMPARE(delivered(shop, rice), QStringLiteral("0 -"));

        // The sugar is already complete, so it is passed over and keeps its first time. The rice
        // gets its whole 5000 and the new time.
        QVERIFY(service.deliverAll({itemRow(shop, rice), itemRow(shop, sugar)}).isSuccess());
        QCOMPARE(delivered(shop, rice), QStringLiteral("5000 at"));
        QCOMPARE(itemRow(shop, rice).deliveredAt->sqlSeconds(), shop.clock.nowUtc().sqlSeconds());
        QCOMPARE(*itemRow(shop, sugar).deliveredAt, sugarAt);
        QVERIFY(service.deliverAll({}).isSuccess());
    }

    // A reversal put the goods back into stock; handing them over now would
    // leave the stock wrong.
    void goodsOfACancelledSaleAreNotHandedOver()
    {
        SalesShop shop;
        const QString sale = shop.sell({saleLine(kArroz, 5000, 1000)}, {paid(QStringLiteral("cash"), 5000)}, false, false);
        QVERIFY(shop.reverse(sale).isSuccess());
        SaleDeliveryService service(*shop.db, shop.clock);
        const SaleItem item = itemRow(shop, shop.itemOf(sale));
        // Both calls have run before the loop body checks the first result. The single and the
        // batch path must refuse with the same message.
        for (const auto &result : {service.deliver(item, 1000), service.deliverAll({item})}) {
            QVERIFY(result.isFailure() && result.failure().isValidation());
            QCOMPARE(result.failure().message(), SaleDeliveryService::kClosedSaleMessage);
        }
        QCOMPARE(delivered(shop, item.id), QStringLiteral("0 -"));
    }

    void pendingListShowsOpenSalesAndNarrowsBySearch()
    {
        SalesShop shop;
        const QString first = shop.sell({saleLine(kArroz, 2000, 1000), saleLine(kAcucar, 1000, 1000)},
                                        {paid(QStringLiteral("cash"), 3000)}, false, false);
        // Gives the sales different times, so that newest first has one clear answer below.
        shop.clock.advanceMillis(1000);
        const QString second = shop.sell({saleLine(kAcucar, 1000, 1000)}, {paid(QStringLiteral("cash"), 1000)}, false, false);
        shop.clock.advanceMillis(1000);
        shop.sell({saleLine(kArroz, 1000, 1000)}, {paid(QStringLiteral("cash"), 1000)}); // delivered at once
        // This sale and the next are undelivered but owe nothing: one is reversed, the other has
        // its whole 1000 given back. Like the sale delivered at once, they must be missing from
        // the list.
        const QString cancelled = shop.sell({saleLine(kArroz, 1000, 1000)}, {paid(QStringLiteral("cash"), 1000)},
                                            false, false);
        QVERIFY(shop.reverse(cancelled).isSuccess());
        const QString returned = shop.sell({saleLine(kArroz, 1000, 1000)}, {paid(QStringLiteral("cash"), 1000)},
                                           false, false);
        QVERIFY(shop.giveBack(returned, {{shop.itemOf(returned), 1000, true}}).isSuccess());
        // The capital Ç and Ú make the search below need more than ASCII case folding. The first
        // sale keeps p-acucar, which the accented search does not find.
        shop.db->execute(QStringLiteral("UPDATE sale_items SET description = 'AÇÚCAR AMARELO' WHERE sale_id = ?"),
                         {second});

        DeliveryQueries queries(*shop.db);
        QCOMPARE(cardsText(queries.pending(shop.companyId)),
                 (QStringList{"VEN-2025-000002-DEVI: AÇÚCAR AMARELO", "VEN-2025-000001-DEVI: p-arroz, p-acucar"}));
        // The spaces around the search text must not count.
        QCOMPARE(cardsText(queries.pending(shop.companyId, QStringLiteral("  açúcar "))),
                 QStringList{"VEN-2025-000002-DEVI: AÇÚCAR AMARELO"});
        // A match on a description narrows the card to the matching items, so the sugar of the
        // same sale drops out. A match on the document number, as in the next search, keeps the
        // whole card.
        QCOMPARE(cardsText(queries.pending(shop.companyId, QStringLiteral("arroz"))),
                 QStringList{"VEN-2025-000001-DEVI: p-arroz"});
        QCOMPARE(cardsText(queries.pending(shop.companyId, QStringLiteral("ven-2025-000001"))),
                 QStringList{"VEN-2025-000001-DEVI: p-arroz, p-acucar"});
        QVERIFY(queries.pending(shop.companyId, QStringLiteral("nada")).empty());

        // With the newest first, back() is the first sale. Without a search text its card carries
        // both items, so delivering them takes the sale off the list.
        QVERIFY(SaleDeliveryService(*shop.db, shop.clock).deliverAll(queries.pending(shop.companyId).back().items)
                    .isSuccess());
        QCOMPARE(cardsText(queries.pending(shop.companyId)), QStringList{"VEN-2025-000002-DEVI: AÇÚCAR AMARELO"});
        QCOMPARE(queries.pending(shop.companyId).front().sale.id, second);
        Q_UNUSED(first);
    }

    void watchedPendingListFollowsDeliveries()
    {
        SalesShop shop;
        const QString sale = shop.sell({saleLine(kArroz, 2000, 1000)}, {paid(QStringLiteral("cash"), 2000)}, false, false);
        QObject context;
        // Starts with a value that neither comparison expects, so the first check can pass only
        // after the callback has run.
        QStringList latest{QStringLiteral("nothing yet")};
        // The DeliveryQueries object is a temporary that ends with this statement, so the watch
        // must go on without it. The callback writes to latest by reference; latest is declared
        // before handle and so outlives it.
        auto handle = DeliveryQueries(*shop.db).watchPending(shop.companyId, &context,
                                                             [&](const std::vector<DeliveryCard> &cards) {
                                                                 latest = cardsText(cards);
                                                             });
        QTRY_COMPARE(latest, QStringList{"VEN-2025-000001-DEVI: p-arroz"});
        QVERIFY(SaleDeliveryService(*shop.db, shop.clock).deliver(itemRow(shop, shop.itemOf(sale)), 2000).isSuccess());
        // The watcher must be told of the empty list as well; silence would leave the old card in
        // latest.
        QTRY_COMPARE(latest, QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestSaleDeliveryService)
#include "test_sale_delivery_service.moc"
