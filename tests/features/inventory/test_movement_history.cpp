/*
 * Checks the two movement lists: the history of a date range, and the recent entries of stock that
 * came in. Each test fills a fresh MovementShop, then reads through MovementHistory and compares
 * order, limits and the names joined to each row. Rows that must stay out, such as those of
 * another company or just outside the range, are given times that would make them visible in the
 * result if a filter failed.
 */
#include "features/inventory/domain/movement_history.h"
#include "features/inventory/movement_fixture.h"

#include <QtTest>

using namespace korvane;
using korvane::test::MovementShop;

namespace {

// Days are cut at local midnight. Maputo is two hours ahead of UTC all year, so a local day begins
// at 22:00 UTC of the day before.
const QTimeZone kMaputo(QByteArrayLiteral("Africa/Maputo"));

// Both dates are included, yet the end is an exclusive instant: the range runs from 1 March 00:00
// up to, but not including, 1 April 00:00 in Maputo.
AnalyticsRange march()
{
    return StockMovementAnalytics::rangeOfDays(QDate(2026, 3, 1), QDate(2026, 3, 31), kMaputo);
}

// Keeps the order of the rows, so comparing two lists of ids checks sequence as well as content.
QStringList idsOf(const std::vector<MovementRow> &rows)
{
    QStringList ids;
    for (const MovementRow &row : rows)
        ids << row.movement.id;
    return ids;
}

} // namespace

class TestMovementHistory : public QObject {
    Q_OBJECT

private slots:
    // Latest first, ties of one second by id; a longer list (the page asks
    // for more as it scrolls) starts with the shorter one, even where the
    // shorter one ends inside a second.
    void latestFirstInOrder()
    {
        MovementShop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        // The remainders of 3 and 5 combine into 15 different seconds, each shared by 8 or 9 of
        // the 130 movements. The latest day holds 43, so a limit of 50 stops at the seventh of
        // nine movements in one second, which makes the tie order by id matter at the cut.
        for (int i = 0; i < 130; ++i) {
            // About ten movements a second over three days, not written in time order.
            const qint64 at = MovementShop::maputo(2026, 3, 5 + i % 3).sqlSeconds() + (i * 7) % 5;
            // Every tenth arrives late, far from the others in a large table.
            shop.addMovement(QStringLiteral("p-1"), Timestamp::fromSeconds(at), QStringLiteral("purchase"), 1000, {},
                             std::nullopt, {}, i % 10 == 9 ? std::optional<qint64>(100000 * (i + 1)) : std::nullopt);
        }
        // These two sit at the edges of the range: the first falls exactly on its exclusive end,
        // the second one minute before its start. Neither may be listed.
        shop.addMovement(QStringLiteral("p-1"), MovementShop::maputo(2026, 4, 1, 0, 0), QStringLiteral("sale"), -1000);
        shop.addMovement(QStringLiteral("p-1"), MovementShop::maputo(2026, 2, 28, 23, 59), QStringLiteral("sale"), -1000);
        MovementHistory history(*shop.db);
        QStringList expected;
        // The expected order comes from a plain query with the same bounds and tie rule. It needs
        // no company filter because this shop's movements all belong to one company.
        for (const ResultRow &row : shop.db->select(
                 QStringLiteral("SELECT id FROM inventory_movements WHERE created_at >= ? AND created_at < ? "
                                "ORDER BY created_at DESC, id DESC"),
                 {march().start, march().end}))
            expected << row.at(0).toText();
        // Proves the reference list itself before it is used: all 130 March movements are in and
        // both edge movements are out.
        QCOMPARE(expected.size(), 130);
        // The limit of 150 is more than there is; mid() then gives the whole list, and latest must
        // likewise return all 130.
        for (const int limit : {50, 100, 150})
            QCOMPARE(idsOf(history.latest(shop.companyId, march(), limit)), expected.mid(0, limit));
    }

    void listsAtMostFiveHundred()
    {
        MovementShop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        // One movement a second, so the times are distinct and the newest is at second 519.
        for (int i = 0; i < 520; ++i)
            shop.addMovement(QStringLiteral("p-1"), Timestamp::fromSeconds(MovementShop::maputo(2026, 3, 10).sqlSeconds() + i),
                             QStringLiteral("purchase"), 1000);
        MovementHistory history(*shop.db);
        const auto rows = history.latest(shop.companyId, march(), 600);
        // Both the 600 asked for and the 520 stored exceed the cap, so the size can come only from
        // kMostListed. The next check shows that the cut keeps the newest end of the list.
        QCOMPARE(rows.size(), size_t(MovementHistory::kMostListed));
        QCOMPARE(rows.front().movement.createdAt.sqlSeconds(), MovementShop::maputo(2026, 3, 10).sqlSeconds() + 519);
    }

    void rowsCarryTheNamesTheCardShows()
    {
        MovementShop shop;
        shop.addOtherCompany();
        shop.addUnit(QStringLiteral("u-un"), QStringLiteral("UN"));
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        shop.setUnit(QStringLiteral("p-1"), QStringLiteral("u-un"));
        shop.addProduct(QStringLiteral("p-2"), QStringLiteral("Feijão"));
        // Marks the product as deleted while its row stays, so the history can still find it for
        // the older movement.
        shop.db->execute(QStringLiteral("UPDATE products SET deleted_at = 1 WHERE id = 'p-2'"));
        const QString withUser = shop.addMovement(QStringLiteral("p-1"), MovementShop::maputo(2026, 3, 10, 9),
                                                  QStringLiteral("sale"), -2000, {}, shop.userId);
        const QString withoutUser = shop.addMovement(QStringLiteral("p-2"), MovementShop::maputo(2026, 3, 10, 8),
                                                     QStringLiteral("purchase"), 1000);
        // This movement is the latest of the three, so it would appear as the first row if the
        // company filter were missing.
        shop.addMovement(QStringLiteral("p-x"), MovementShop::maputo(2026, 3, 10, 10), QStringLiteral("purchase"),
                         1000, QStringLiteral("wh-x"), std::nullopt, QStringLiteral("company-2"));

        const auto rows = MovementHistory(*shop.db).latest(shop.companyId, march(), 50);
        QCOMPARE(rows.size(), size_t(2));
        const MovementRow &sale = rows[0];
        QCOMPARE(sale.movement.id, withUser);
        QCOMPARE(sale.movement.quantityMilli, qint64(-2000));
        QCOMPARE(sale.productName, QStringLiteral("Arroz"));
        QCOMPARE(sale.warehouseName, QStringLiteral("Armazém A01"));
        QCOMPARE(sale.unitCode, QStringLiteral("UN"));
        QCOMPARE(sale.userName, std::optional<QString>(QStringLiteral("Ana")));
        // A deleted product's movement still shows; one without user has no name.
        QCOMPARE(rows[1].movement.id, withoutUser);
        // Product p-2 was given no unit, which yields an empty code; a missing user, in contrast,
        // is an empty optional.
        QCOMPARE(rows[1].unitCode, QString());
        QVERIFY(!rows[1].userName);
    }

    void recentEntriesAreTheLatestStockThatCameIn()
    {
        MovementShop shop;
        shop.addOtherCompany();
        shop.addUnit(QStringLiteral("u-kg"), QStringLiteral("KG"));
        // The product name is the id without its "p-" prefix, so p-oldest is called "oldest" and
        // the checks below can tell entries apart by name.
        for (const char *id : {"p-primary", "p-oldest", "p-none", "p-gone"})
            shop.addProduct(QString::fromLatin1(id), QString::fromLatin1(id).mid(2));
        shop.setUnit(QStringLiteral("p-primary"), QStringLiteral("u-kg"));
        shop.db->execute(QStringLiteral("UPDATE products SET deleted_at = 1 WHERE id = 'p-gone'"));
        // secondsLater shifts only the first of the two timestamps, which sets the age order of a
        // product's barcodes regardless of the order in which they are inserted.
        auto barcode = [&](const QString &id, const QString &product, const QString &code, int secondsLater,
                           bool primary, bool deleted) {
            auto b = ProductBarcodesCompanion::insert(id, Timestamp::fromSeconds(test::kShopTime.sqlSeconds() + secondsLater),
                                                      test::kShopTime, shop.deviceId, product, code);
            b.primaryBarcode = primary;
            if (deleted)
                b.deletedAt = std::optional<Timestamp>(test::kShopTime);
            shop.db->insert(shop.db->productBarcodes(), b);
        };
        // The primary flag outranks age: 2222 is five seconds younger than 1111 but must be the
        // one shown.
        barcode(QStringLiteral("b-1"), QStringLiteral("p-primary"), QStringLiteral("1111"), 0, false, false);
        barcode(QStringLiteral("b-2"), QStringLiteral("p-primary"), QStringLiteral("2222"), 5, true, false);
        // With no primary barcode the oldest is shown: 4444, at one second, wins over 3333, at
        // nine, although it is inserted later.
        barcode(QStringLiteral("b-3"), QStringLiteral("p-oldest"), QStringLiteral("3333"), 9, false, false);
        barcode(QStringLiteral("b-4"), QStringLiteral("p-oldest"), QStringLiteral("4444"), 1, false, false);
        // The only barcode of p-none is deleted, so the entry has an empty barcode even though the
        // primary flag is set.
        barcode(QStringLiteral("b-5"), QStringLiteral("p-none"), QStringLiteral("5555"), 0, true, true);
        shop.setBalance(QStringLiteral("p-primary"), shop.warehouseId, 12250);

        const Timestamp day = MovementShop::maputo(2026, 3, 10);
        const Timestamp later = MovementShop::maputo(2026, 3, 11);
        shop.addMovement(QStringLiteral("p-primary"), day, QStringLiteral("purchase"), 1500);
        shop.addMovement(QStringLiteral("p-primary"), later, QStringLiteral("sale"), -500);       // out: never listed
        shop.addMovement(QStringLiteral("p-oldest"), later, QStringLiteral("transferIn"), 2000); // same second,
        shop.addMovement(QStringLiteral("p-none"), later, QStringLiteral("returnIn"), 1000);     // larger id first
        // A deleted product is left out here, although the range history above still lists one.
        shop.addMovement(QStringLiteral("p-gone"), later, QStringLiteral("purchase"), 1000);
        shop.addMovement(QStringLiteral("p-x"), later, QStringLiteral("purchase"), 1000, QStringLiteral("wh-x"),
                         std::nullopt, QStringLiteral("company-2"));
        // More than a year older than the rest, yet expected in the list: recent entries have no
        // date limit, and a product appears once per movement, not once in all.
        shop.addMovement(QStringLiteral("p-none"), MovementShop::maputo(2025, 1, 2), QStringLiteral("initialStock"), 3000);

        MovementHistory history(*shop.db);
        const auto entries = history.recentEntries(shop.companyId);
        // Seven movements are written; the sale, the deleted product's purchase and the other
        // company's purchase drop out, which leaves four.
        QCOMPARE(entries.size(), size_t(4));
        QCOMPARE(entries[0].productName, QStringLiteral("none"));
        QCOMPARE(entries[0].barcode, QString());
        QCOMPARE(entries[1].productName, QStringLiteral("oldest"));
        QCOMPARE(entries[1].barcode, QStringLiteral("4444"));
        QCOMPARE(entries[2].productName, QStringLiteral("primary"));
        QCOMPARE(entries[2].barcode, QStringLiteral("2222"));
        QCOMPARE(entries[2].unitCode, QStringLiteral("KG"));
        // The quantity is what this movement brought in, 1.5, while the stock on the next line is
        // the balance held now, 12.25. The two must not be mixed up.
        QCOMPARE(entries[2].quantityMilli, qint64(1500));
        QCOMPARE(entries[2].stockMilli, qint64(12250));
        QCOMPARE(entries[2].createdAt, day);
        QCOMPARE(entries[3].createdAt, MovementShop::maputo(2025, 1, 2));

        // The limit applies after sorting and filtering, so the two kept are the first two of the
        // full list.
        const auto two = history.recentEntries(shop.companyId, 2);
        QCOMPARE(two.size(), size_t(2));
        QCOMPARE(two[1].productName, QStringLiteral("oldest"));
        QVERIFY(history.recentEntries(QStringLiteral("company-none")).empty());
    }
};

QTEST_GUILESS_MAIN(TestMovementHistory)
#include "test_movement_history.moc"
