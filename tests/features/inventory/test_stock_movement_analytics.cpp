/*
 * Checks the stock movement figures: the time range of each period, the summary cards, the daily
 * timeline and the product chart. Small cases compare them with figures worked out by hand. A
 * larger random history compares them with `Oracle`, which computes the same figures by plain SQL
 * and repeats the check after writes from this connection, from another one and inside a
 * transaction. Ranges include their start and exclude their end, which is the midnight after the
 * last day. The oracle's timeline uses the process's own time zone, so that comparison needs the
 * tests to run in Maputo time.
 */
#include "features/inventory/domain/movement_time_index.h"
#include "features/inventory/domain/stock_movement_analytics.h"
#include "features/inventory/movement_fixture.h"
#include "features/support/stock_moves.h"

#include <QtTest>

#include <algorithm>
#include <map>
#include <random>

using namespace korvane;
using korvane::test::MovementShop;

// `QTest::addColumn` and `QFETCH` carry values as QVariant, which needs these enums registered.
// The macro has to stand at global scope, outside any namespace, and before the first use of the
// type as a column.
Q_DECLARE_METATYPE(korvane::AnalyticsPeriod)
Q_DECLARE_METATYPE(korvane::ProductChartMode)

namespace {

// Maputo is two hours ahead of UTC and has no summer time, so its days start at 22:00 UTC on the
// day before and last exactly 86400 seconds.
const QTimeZone kMaputo(QByteArrayLiteral("Africa/Maputo"));

// Both days are included: the range runs from midnight of `first` to the midnight that ends
// `last`.
AnalyticsRange maputoDays(QDate first, QDate last)
{
    return StockMovementAnalytics::rangeOfDays(first, last, kMaputo);
}

// The figures as the plain grouped queries over the whole table give them,
// with the chart's choice made here: what the service must agree with.
struct Oracle {
    // Held by reference, so the shop has to outlive the oracle, and each call reads the database
    // as it stands at that moment.
    MovementShop &shop;

    struct Totals {
        QString id, name, unit;
        qint64 incoming = 0, outgoing = 0, sold = 0, transfer = 0, stock = 0, minimum = 0;
    };

    // One row for each product of the company that is not deleted, with its flows inside the
    // range. `stock` is the balance as it is now, summed over the warehouses; the range does not
    // affect it.
    std::vector<Totals> perProduct(const AnalyticsRange &range)
    {
        // The company and time conditions sit in the join, not in WHERE, so a product without
        // movements keeps a row of zeros; the idle chart and the product count need it. Stock
        // comes from a subquery because joining the balances would repeat them for each movement.
        // A transfer is taken from its `transferOut` side alone, so its two rows count once. The
        // company id is bound twice, for the movements and for the products.
        const auto rows = shop.db->select(
            QStringLiteral(
                "SELECT p.id, p.name, COALESCE(u.code, '') AS unit, p.minimum_stock_milli AS minimum_qty, "
                "COALESCE((SELECT SUM(b.quantity_milli) FROM inventory_balances b WHERE b.product_id = p.id), 0) AS stock, "
                "COALESCE(SUM(CASE WHEN im.quantity_milli > 0 AND im.movement_type NOT IN ('transferIn', 'transferOut') "
                "THEN im.quantity_milli ELSE 0 END), 0) AS incoming, "
                "COALESCE(SUM(CASE WHEN im.quantity_milli < 0 AND im.movement_type NOT IN ('transferIn', 'transferOut') "
                "THEN -im.quantity_milli ELSE 0 END), 0) AS outgoing, "
                "COALESCE(SUM(CASE WHEN im.movement_type = 'sale' THEN -im.quantity_milli ELSE 0 END), 0) AS sold, "
                "COALESCE(SUM(CASE WHEN im.movement_type = 'transferOut' THEN -im.quantity_milli ELSE 0 END), 0) "
                "AS transfer_qty "
                "FROM products p LEFT JOIN units u ON u.id = p.unit_id "
                "LEFT JOIN inventory_movements im ON im.product_id = p.id AND im.company_id = ? "
                "AND im.created_at >= ? AND im.created_at < ? "
                "WHERE p.company_id = ? AND p.deleted_at IS NULL GROUP BY p.id, p.name, u.code, p.minimum_stock_milli"),
            {shop.companyId, range.start, range.end, shop.companyId});
        std::vector<Totals> totals;
        for (const ResultRow &r : rows)
            totals.push_back({r.text(u"id"), r.text(u"name"), r.text(u"unit"), r.integer(u"incoming"),
                              r.integer(u"outgoing"), r.integer(u"sold"), r.integer(u"transfer_qty"),
                              r.integer(u"stock"), r.integer(u"minimum_qty")});
        return totals;
    }

    // The overall totals add up across units, while `units` keeps a flow for each unit code.
    // Products without movement still raise `productCount`.
    MovementSummary summary(const AnalyticsRange &range)
    {
        MovementSummary s;
        std::map<QString, UnitFlow> units;
        for (const Totals &t : perProduct(range)) {
            ++s.productCount;
            s.incomingMilli += t.incoming;
            s.outgoingMilli += t.outgoing;
            s.transferMilli += t.transfer;
            // Without this check a unit whose products did not move would get an entry of zeros.
            if (t.incoming != 0 || t.outgoing != 0 || t.transfer != 0) {
                UnitFlow &flow = units[t.unit];
                flow.unitCode = t.unit;
                flow.incomingMilli += t.incoming;
                flow.outgoingMilli += t.outgoing;
                flow.transferMilli += t.transfer;
            }
        }
        // The map hands the units over in order of their code, which gives the list a fixed order.
        // The comparison with the service depends on it.
        for (auto &[code, flow] : units) {
            if (flow.incomingMilli != 0 || flow.outgoingMilli != 0 || flow.transferMilli != 0)
                s.units.push_back(flow);
        }
        return s;
    }

    // Days without any movement have no entry. A day with transfers alone has one with zeros,
    // since its rows are grouped but neither sum takes them. Products are not joined here, so
    // movements of a deleted product count, unlike in `perProduct()`.
    std::vector<MovementDay> timeline(const AnalyticsRange &range)
    {
        // The computer's own zone is the shop's in these tests (TZ=Africa/Maputo).
        const auto rows = shop.db->select(
            QStringLiteral(
                "SELECT strftime('%Y-%m-%d', created_at, 'unixepoch', 'localtime') AS day, "
                "COALESCE(SUM(CASE WHEN quantity_milli > 0 AND movement_type NOT IN ('transferIn', 'transferOut') "
                "THEN quantity_milli ELSE 0 END), 0), "
                "COALESCE(SUM(CASE WHEN quantity_milli < 0 AND movement_type NOT IN ('transferIn', 'transferOut') "
                "THEN -quantity_milli ELSE 0 END), 0) "
                "FROM inventory_movements WHERE company_id = ? AND created_at >= ? AND created_at < ? "
                "GROUP BY day ORDER BY day"),
            {shop.companyId, range.start, range.end});
        std::vector<MovementDay> days;
        // The two sums have no names in the query, so the columns are read by position: day,
        // incoming, outgoing.
        for (const ResultRow &r : rows)
            days.push_back({QDate::fromString(r.at(0).toText(), Qt::ISODate), r.at(1).toInteger(), r.at(2).toInteger()});
        return days;
    }

    // Gives each product a value according to the mode, drops those that do not belong in the
    // chart, sorts the rest and keeps the first `limit`.
    std::vector<ProductChartBar> top(const AnalyticsRange &range, ProductChartMode mode, int limit = 6)
    {
        std::vector<ProductChartBar> bars;
        for (const Totals &t : perProduct(range)) {
            // Transfers are in neither part, so a product that only changed warehouse has moved 0
            // and counts as idle.
            const qint64 moved = t.incoming + t.outgoing;
            qint64 value = 0;
            switch (mode) {
            case ProductChartMode::moved: value = moved; break;
            case ProductChartMode::sold: value = t.sold; break;
            case ProductChartMode::received: value = t.incoming; break;
            case ProductChartMode::stock: value = t.stock; break;
            // The shortage below the minimum, never less than 0: a minimum of 10000 with 2000 in
            // stock gives 8000. A negative balance is a shortage even with a minimum of 0.
            case ProductChartMode::low: value = std::max<qint64>(t.minimum - t.stock, 0); break;
            case ProductChartMode::idle: value = moved == 0 ? t.stock : 0; break;
            }
            // Idle products are chosen for their lack of movement and stay even when their stock
            // is 0 or negative. In the other modes a bar needs at least one thousandth.
            const bool kept = mode == ProductChartMode::idle ? moved == 0 : value >= 1;
            if (kept)
                bars.push_back({t.id, t.name, t.unit, value});
        }
        // `a` and `b` change sides for the value alone, so larger values come first while names
        // and then ids run upwards. Since ids are unique, the order is fully settled and the bars
        // can be compared one by one.
        std::sort(bars.begin(), bars.end(), [](const ProductChartBar &a, const ProductChartBar &b) {
            return std::tie(b.valueMilli, a.productName, a.productId) < std::tie(a.valueMilli, b.productName, b.productId);
        });
        // `resize` is guarded because on a shorter list it would add empty bars.
        if (bars.size() > size_t(limit))
            bars.resize(size_t(limit));
        return bars;
    }
};

// A mode added to the enum has to be listed here as well, or the comparison below skips it.
const std::vector<ProductChartMode> kModes{ProductChartMode::moved,    ProductChartMode::sold, ProductChartMode::received,
                                           ProductChartMode::stock,    ProductChartMode::low,  ProductChartMode::idle};

// Every figure of every period against the plain queries.
void compareWithPlainQueries(MovementShop &shop, const std::vector<AnalyticsRange> &ranges)
{
    // A new service is built on each call, so whatever carries over from one comparison to the
    // next is held outside the service object.
    StockMovementAnalytics analytics(*shop.db);
    Oracle oracle{shop};
    for (const AnalyticsRange &range : ranges) {
        // Names the failing range by its start. QVERIFY2 returns from this function only, so after
        // a mismatch the calling test still continues with its next step.
        const QString where = range.start.toDateTime().toString(Qt::ISODate);
        QVERIFY2(analytics.summary(shop.companyId, range) == oracle.summary(range), qPrintable(where));
        QVERIFY2(analytics.timeline(shop.companyId, range, kMaputo) == oracle.timeline(range), qPrintable(where));
        for (const ProductChartMode mode : kModes)
            QVERIFY2(analytics.topProducts(shop.companyId, range, mode) == oracle.top(range, mode),
                     qPrintable(where + QStringLiteral(" mode %1").arg(int(mode))));
    }
}

// The types the random history draws from. `addSome` decides the sign of the quantity by name, so
// a new outgoing type has to be added to its check as well.
const QStringList kTypes{QStringLiteral("sale"),        QStringLiteral("purchase"),     QStringLiteral("transferOut"),
                         QStringLiteral("transferIn"),  QStringLiteral("adjustmentIn"), QStringLiteral("adjustmentOut"),
                         QStringLiteral("returnIn"),    QStringLiteral("initialStock")};

} // namespace

class TestStockMovementAnalytics : public QObject {
    Q_OBJECT

private slots:
    // At 10:00 in Maputo on 15 March 2026.
    void periodsAreTheShopsCalendarDays_data()
    {
        QTest::addColumn<AnalyticsPeriod>("period");
        QTest::addColumn<QDate>("first");
        QTest::newRow("today") << AnalyticsPeriod::today << QDate(2026, 3, 15);
        // Today counts as one of the days: 9 to 15 March are seven.
        QTest::newRow("seven days") << AnalyticsPeriod::sevenDays << QDate(2026, 3, 9);
        // 14 to 28 February are 15 days and 1 to 15 March another 15, which makes thirty with
        // today included.
        QTest::newRow("thirty days") << AnalyticsPeriod::thirtyDays << QDate(2026, 2, 14);
        QTest::newRow("this month") << AnalyticsPeriod::month << QDate(2026, 3, 1);
        // With no dates picked, `custom` falls back to the thirty days ending today.
        QTest::newRow("custom without a range") << AnalyticsPeriod::custom << QDate(2026, 2, 14);
    }
    void periodsAreTheShopsCalendarDays()
    {
        QFETCH(AnalyticsPeriod, period);
        QFETCH(QDate, first);
        const Timestamp now = MovementShop::maputo(2026, 3, 15, 10);
        const auto range = StockMovementAnalytics::rangeForPeriod(period, std::nullopt, now, kMaputo);
        QCOMPARE(range.start, MovementShop::maputo(first.year(), first.month(), first.day(), 0));
        // The range ends at the coming midnight and not at the current 10:00, so movements later
        // in the day fall inside it too.
        QCOMPARE(range.end, MovementShop::maputo(2026, 3, 16, 0));
    }

    void customRangesAreWholeDays()
    {
        const auto picked = maputoDays(QDate(2026, 3, 3), QDate(2026, 3, 5));
        QCOMPARE(picked.start, MovementShop::maputo(2026, 3, 3, 0));
        // The 5th is included in full, so the end is midnight of the 6th.
        QCOMPARE(picked.end, MovementShop::maputo(2026, 3, 6, 0));
        QCOMPARE(picked.start.sqlSeconds(), qint64(1772488800)); // 2026-03-02 22:00 UTC
        const Timestamp now = MovementShop::maputo(2026, 3, 15, 10);
        // With `custom` the picked range comes back unchanged; the next check shows that another
        // period ignores it.
        QCOMPARE(StockMovementAnalytics::rangeForPeriod(AnalyticsPeriod::custom, picked, now, kMaputo), picked);
        QCOMPARE(StockMovementAnalytics::rangeForPeriod(AnalyticsPeriod::today, picked, now, kMaputo).start,
                 MovementShop::maputo(2026, 3, 15, 0));

        // Where clocks change, a day is still a calendar day.
        const QTimeZone lisbon(QByteArrayLiteral("Europe/Lisbon"));
        // The seven days run from 25 to 31 March and include the 29th, when clocks in Lisbon go
        // forward an hour.
        const auto week = StockMovementAnalytics::rangeForPeriod(
            AnalyticsPeriod::sevenDays, std::nullopt,
            Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 31), QTime(10, 0), lisbon)), lisbon);
        QCOMPARE(week.start, Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 25), QTime(0, 0), lisbon)));
        // The week lasts 604800 - 3600 = 601200 seconds. Going back a fixed 7 * 86400 seconds from
        // its end would start it at 23:00 on the 24th.
        QCOMPARE(week.end.sqlSeconds() - week.start.sqlSeconds(), qint64(7 * 86400 - 3600));
        // Where clocks skip midnight, the day starts at its first hour.
        const QTimeZone santiago(QByteArrayLiteral("America/Santiago"));
        // Midnight of 8 September 2024 does not exist in Santiago, where clocks go from 00:00
        // straight to 01:00. The day starts at 01:00 and lasts 23 hours.
        const auto skipped = StockMovementAnalytics::rangeOfDays(QDate(2024, 9, 8), QDate(2024, 9, 8), santiago);
        QCOMPARE(skipped.start, Timestamp::fromDateTime(QDateTime(QDate(2024, 9, 8), QTime(1, 0), santiago)));
        QCOMPARE(skipped.end, Timestamp::fromDateTime(QDateTime(QDate(2024, 9, 9), QTime(0, 0), santiago)));
    }

    void cardsCountEachKindOfMovementOnce()
    {
        MovementShop shop;
        shop.addOtherCompany();
        shop.addWarehouse(QStringLiteral("wh-b"), QStringLiteral("B02"), false);
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        shop.addProduct(QStringLiteral("p-2"), QStringLiteral("Feijão"));
        shop.addProduct(QStringLiteral("p-idle"), QStringLiteral("Sal"));
        shop.addProduct(QStringLiteral("p-gone"), QStringLiteral("Antigo"));
        // The product's movement is still in the table, so the figures have to leave it out by
        // looking at the product.
        shop.db->execute(QStringLiteral("UPDATE products SET deleted_at = 1 WHERE id = 'p-gone'"));
        const Timestamp day = MovementShop::maputo(2026, 3, 10);
        shop.addMovement(QStringLiteral("p-1"), day, QStringLiteral("sale"), -2000);
        shop.addMovement(QStringLiteral("p-1"), day, QStringLiteral("purchase"), 5000);
        // The two sides of one transfer. They add 3000 to the transfers, not 6000, and nothing to
        // incoming or outgoing.
        shop.addMovement(QStringLiteral("p-2"), day, QStringLiteral("transferOut"), -3000);
        shop.addMovement(QStringLiteral("p-2"), day, QStringLiteral("transferIn"), 3000, QStringLiteral("wh-b"));
        // Joins the sale in outgoing: 2000 + 500 = 2500.
        shop.addMovement(QStringLiteral("p-2"), day, QStringLiteral("adjustmentOut"), -500);
        // Not counted: a deleted product, another company, outside the period.
        shop.addMovement(QStringLiteral("p-gone"), day, QStringLiteral("purchase"), 9000);
        shop.addMovement(QStringLiteral("p-x"), day, QStringLiteral("purchase"), 9000, QStringLiteral("wh-x"),
                         std::nullopt, QStringLiteral("company-2"));
        // One minute before the range begins, to check its lower edge.
        shop.addMovement(QStringLiteral("p-1"), MovementShop::maputo(2026, 3, 9, 23, 59), QStringLiteral("purchase"),
                         9000);

        const auto summary = StockMovementAnalytics(*shop.db).summary(shop.companyId,
                                                                       maputoDays(QDate(2026, 3, 10), QDate(2026, 3, 10)));
        // The three products are p-1, p-2 and p-idle, which counts although it did not move. None
        // has a unit, so the flows meet in one entry with an empty code.
        QCOMPARE(summary, (MovementSummary{3, 5000, 2500, 3000, {{QString(), 5000, 2500, 3000}}}));
        QCOMPARE(summary.text(&UnitFlow::incomingMilli), QStringLiteral("5"));
        // 5000 - 2500 = 2500, shown with its sign and with a comma as the decimal sign.
        QCOMPARE(summary.netText(), QStringLiteral("+2,5"));
    }

    // Units and kilograms are not added together: each unit shows apart.
    void cardsKeepUnitsApart()
    {
        MovementShop shop;
        for (const char *unit : {"UN", "KG"}) {
            shop.db->insert(shop.db->units(),
                            UnitsCompanion::insert(QStringLiteral("unit-") + QLatin1String(unit), korvane::test::kShopTime, korvane::test::kShopTime,
                                                   shop.deviceId, shop.companyId, QLatin1String(unit),
                                                   QLatin1String(unit)));
        }
        shop.addProduct(QStringLiteral("p-un"), QStringLiteral("Arroz"));
        shop.addProduct(QStringLiteral("p-kg"), QStringLiteral("Açúcar"));
        // The units are assigned after both products and units exist, and before the summary is
        // read, which groups by the unit the product has at that time.
        shop.db->execute(QStringLiteral("UPDATE products SET unit_id = 'unit-UN' WHERE id = 'p-un'"));
        shop.db->execute(QStringLiteral("UPDATE products SET unit_id = 'unit-KG' WHERE id = 'p-kg'"));
        const Timestamp day = MovementShop::maputo(2026, 3, 10);
        shop.addMovement(QStringLiteral("p-un"), day, QStringLiteral("purchase"), 45000);
        shop.addMovement(QStringLiteral("p-kg"), day, QStringLiteral("purchase"), 14750);
        shop.addMovement(QStringLiteral("p-kg"), day, QStringLiteral("sale"), -20000);

        const auto summary = StockMovementAnalytics(*shop.db).summary(shop.companyId,
                                                                       maputoDays(QDate(2026, 3, 10), QDate(2026, 3, 10)));
        QCOMPARE(summary.units.size(), size_t(2));
        // Units come in order of their code, KG before UN, and zeros at the end of the decimals
        // are dropped: 14750 shows as 14,75 and 45000 as 45.
        QCOMPARE(summary.text(&UnitFlow::incomingMilli), QStringLiteral("14,75 KG · 45 UN"));
        // Nothing measured in UN went out, so that unit is left out instead of showing as 0.
        QCOMPARE(summary.text(&UnitFlow::outgoingMilli), QStringLiteral("20 KG"));
        // When no unit has a value the text is a single 0 without a unit, not an empty string.
        QCOMPARE(summary.text(&UnitFlow::transferMilli), QStringLiteral("0"));
        // KG: 14750 - 20000 = -5250. UN: 45000 with nothing out. Each unit keeps its own sign.
        QCOMPARE(summary.netText(), QStringLiteral("-5,25 KG · +45 UN"));
        // A loss in one unit beside a gain in another does not make the net negative.
        QVERIFY(!summary.netNegative());
    }

    // A movement late in the UTC evening belongs to the next day in Maputo;
    // a day of transfers only still shows, with nothing in or out.
    void timelineDaysAreTheShopsDays()
    {
        MovementShop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        // 01:30 on the 10th in Maputo is 23:30 UTC on the 9th, so grouping by UTC day would put
        // this purchase on the wrong date.
        shop.addMovement(QStringLiteral("p-1"), MovementShop::maputo(2026, 3, 10, 1, 30), QStringLiteral("purchase"), 4000);
        shop.addMovement(QStringLiteral("p-1"), MovementShop::maputo(2026, 3, 10, 23, 30), QStringLiteral("sale"), -1000);
        shop.addMovement(QStringLiteral("p-1"), MovementShop::maputo(2026, 3, 12, 9), QStringLiteral("transferOut"), -500);
        const auto days = StockMovementAnalytics(*shop.db).timeline(
            shop.companyId, maputoDays(QDate(2026, 3, 1), QDate(2026, 3, 31)), kMaputo);
        // The purchase and the sale share the 10th, the 11th has no entry, and the transfer on the
        // 12th gives a day of zeros.
        QCOMPARE(days, (std::vector<MovementDay>{{QDate(2026, 3, 10), 4000, 1000}, {QDate(2026, 3, 12), 0, 0}}));

        // Around the change to summer time in Lisbon (29 March 2026, 01:00 UTC).
        const QTimeZone lisbon(QByteArrayLiteral("Europe/Lisbon"));
        // Takes UTC times, so the Lisbon day of each movement comes from the conversion being
        // tested and not from the test's own input.
        auto at = [&](int day, int hour, int minute) {
            return Timestamp::fromDateTime(QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::UTC));
        };
        shop.addMovement(QStringLiteral("p-1"), at(28, 23, 30), QStringLiteral("purchase"), 1000); // 28th, 23:30 local
        shop.addMovement(QStringLiteral("p-1"), at(29, 23, 30), QStringLiteral("purchase"), 2000); // 30th, 00:30 local
        const auto range = StockMovementAnalytics::rangeOfDays(QDate(2026, 3, 27), QDate(2026, 3, 31), lisbon);
        const auto lisbonDays = StockMovementAnalytics(*shop.db).timeline(shop.companyId, range, lisbon);
        // Lisbon is on UTC until the change and an hour ahead after it. The second movement
        // therefore moves to the 30th, and the 29th gets no entry.
        QCOMPARE(lisbonDays, (std::vector<MovementDay>{{QDate(2026, 3, 28), 1000, 0}, {QDate(2026, 3, 30), 2000, 0}}));
    }

    void chartModesPickTheirProducts_data()
    {
        QTest::addColumn<ProductChartMode>("mode");
        QTest::addColumn<QStringList>("expected"); // "id:value"
        // p-a moved 5000 in and 2000 out, which makes 7000. p-c only received a transfer, so it is
        // missing.
        QTest::newRow("moved") << ProductChartMode::moved << QStringList{"p-a:7000", "p-b:2000"};
        QTest::newRow("sold") << ProductChartMode::sold << QStringList{"p-a:2000"};
        QTest::newRow("received") << ProductChartMode::received << QStringList{"p-a:5000", "p-b:2000"};
        // Largest first. p-e with 0 and p-d with -1000 are left out because a bar needs a value
        // above zero.
        QTest::newRow("stock") << ProductChartMode::stock << QStringList{"p-c:12000", "p-a:3000", "p-b:2000"};
        // p-b is 10000 - 2000 = 8000 short. p-d is 1000 below zero and appears without a minimum
        // being set for it.
        QTest::newRow("low") << ProductChartMode::low << QStringList{"p-b:8000", "p-d:1000"};
        // p-c is idle despite its transfer. Zero and negative stock stay in the list and sort
        // last.
        QTest::newRow("idle") << ProductChartMode::idle << QStringList{"p-c:12000", "p-e:0", "p-d:-1000"};
    }
    void chartModesPickTheirProducts()
    {
        QFETCH(ProductChartMode, mode);
        QFETCH(QStringList, expected);
        MovementShop shop;
        shop.addUnit(QStringLiteral("u-kg"), QStringLiteral("KG"));
        for (const char *id : {"p-a", "p-b", "p-c", "p-d", "p-e"})
            shop.addProduct(QString::fromLatin1(id), QStringLiteral("Produto ") + QString::fromLatin1(id).right(1));
        shop.setUnit(QStringLiteral("p-a"), QStringLiteral("u-kg"));
        shop.db->execute(QStringLiteral("UPDATE products SET minimum_stock_milli = 10000 WHERE id = 'p-b'"));
        const Timestamp day = MovementShop::maputo(2026, 3, 10);
        shop.addMovement(QStringLiteral("p-a"), day, QStringLiteral("purchase"), 5000);
        shop.addMovement(QStringLiteral("p-a"), day, QStringLiteral("sale"), -2000);
        shop.addMovement(QStringLiteral("p-b"), day, QStringLiteral("purchase"), 2000);
        shop.addMovement(QStringLiteral("p-c"), day, QStringLiteral("transferIn"), 12000); // a transfer is not movement
        // The balances are set by hand, which allows p-d a negative stock without any movement, so
        // that it is both short and idle.
        shop.setBalance(QStringLiteral("p-a"), shop.warehouseId, 3000);
        shop.setBalance(QStringLiteral("p-b"), shop.warehouseId, 2000);
        shop.setBalance(QStringLiteral("p-c"), shop.warehouseId, 12000);
        shop.setBalance(QStringLiteral("p-d"), shop.warehouseId, -1000);

        const auto bars = StockMovementAnalytics(*shop.db).topProducts(
            shop.companyId, maputoDays(QDate(2026, 3, 1), QDate(2026, 3, 31)), mode);
        QStringList got;
        // Joined into a list in chart order, so the comparison checks the order as well as the
        // products and their values.
        for (const ProductChartBar &bar : bars)
            got << bar.productId + QLatin1Char(':') + QString::number(bar.valueMilli);
        QCOMPARE(got, expected);
        if (mode == ProductChartMode::moved) {
            QCOMPARE(bars[0].unitCode, QStringLiteral("KG"));
            QCOMPARE(bars[0].productName, QStringLiteral("Produto a"));
            // p-b has no unit, which gives an empty code; the product is not dropped for it.
            QCOMPARE(bars[1].unitCode, QString());
        }
    }

    void movedShowsTheSixLargestOfEight()
    {
        MovementShop shop;
        for (int i = 1; i <= 8; ++i) {
            const QString id = QStringLiteral("p-%1").arg(i);
            shop.addProduct(id, QStringLiteral("Produto %1").arg(i));
            shop.addMovement(id, MovementShop::maputo(2026, 3, 10), QStringLiteral("purchase"), i * 1000);
        }
        // No limit is passed, so this checks the service's own default of six. Product i moved i *
        // 1000, so p-8 comes first, p-3 last, and p-2 and p-1 fall away.
        const auto bars = StockMovementAnalytics(*shop.db).topProducts(
            shop.companyId, maputoDays(QDate(2026, 3, 10), QDate(2026, 3, 10)), ProductChartMode::moved);
        QCOMPARE(bars.size(), size_t(6));
        QCOMPARE(bars.front().productId, QStringLiteral("p-8"));
        QCOMPARE(bars.back().productId, QStringLiteral("p-3"));
    }

    // A history written out of time order (late arrivals from another
    // computer, writes of another connection, writes after the first read)
    // gives the figures of the plain queries for every period.
    void figuresAgreeWithThePlainQueries()
    {
        MovementShop shop;
        shop.addOtherCompany();
        shop.addWarehouse(QStringLiteral("wh-b"), QStringLiteral("B02"), false);
        // Nine products share four names: p-0, p-4 and p-8 are all "Produto 0". Bars with equal
        // values and equal names then have to be ordered by id.
        for (int i = 0; i < 9; ++i)
            shop.addProduct(QStringLiteral("p-%1").arg(i), QStringLiteral("Produto %1").arg(i % 4));
        // Gives part of the products a minimum, so the shortage chart has more to show than
        // negative balances.
        shop.db->execute(QStringLiteral("UPDATE products SET minimum_stock_milli = 3000 WHERE rowid % 3 = 0"));
        // The seed is fixed so that a failing history can be produced again.
        std::mt19937 random(20260315);
        const qint64 first = MovementShop::maputo(2026, 1, 1, 0).sqlSeconds();
        const qint64 last = MovementShop::maputo(2026, 3, 31, 0).sqlSeconds();
        qint64 farRowid = 0; // 0: the next row id
        // Writes `count` random movements at times from `from` up to but not including `to`. The
        // span has to be above zero, since it is the divisor, and has to fit in 32 bits.
        auto addSome = [&](int count, qint64 from, qint64 to) {
            for (int i = 0; i < count; ++i) {
                const qint64 at = from + qint64(random() % quint32(to - from));
                const QString type = kTypes[int(random() % kTypes.size())];
                const qint64 size = qint64(random() % 5000) + 1;
                // Sizes are drawn from 1 to 5000, never 0. These three types take stock out and
                // get a minus sign, which the figures rely on to tell incoming from outgoing.
                const bool negative = type == QLatin1String("sale") || type == QLatin1String("transferOut")
                                      || type == QLatin1String("adjustmentOut");
                // With `farRowid` set, each row goes 20000 ids beyond the one before: 120000, then
                // 140000 and so on. At 0 no id is given and the database chooses it.
                shop.addMovement(QStringLiteral("p-%1").arg(random() % 9), Timestamp::fromSeconds(at), type,
                                 negative ? -size : size, random() % 2 ? shop.warehouseId : QStringLiteral("wh-b"),
                                 std::nullopt, {}, farRowid ? std::optional<qint64>(farRowid += 20000) : std::nullopt);
            }
        };
        // Mostly in time order, as one computer writes them.
        for (qint64 day = first; day < last; day += 86400)
            addSome(3, day, day + 86400);
        // Arrived late, each far from the others in a large table.
        farRowid = 100000;
        // Forty rows at random times but with rising row ids, so the order of the ids no longer
        // follows the order of time.
        addSome(40, first, last);
        // Back to ids chosen by the database for the rows that follow.
        farRowid = 0;
        shop.addMovement(QStringLiteral("p-x"), MovementShop::maputo(2026, 3, 10), QStringLiteral("purchase"), 7000,
                         QStringLiteral("wh-x"), std::nullopt, QStringLiteral("company-2"));
        // The movements were added directly, so the balances are worked out from them here; the
        // stock, low and idle charts need them.
        shop.db->rebuildInventoryBalances();

        const Timestamp now = MovementShop::maputo(2026, 3, 20, 15);
        std::vector<AnalyticsRange> ranges;
        for (const AnalyticsPeriod period : {AnalyticsPeriod::today, AnalyticsPeriod::sevenDays,
                                             AnalyticsPeriod::thirtyDays, AnalyticsPeriod::month})
            ranges.push_back(StockMovementAnalytics::rangeForPeriod(period, std::nullopt, now, kMaputo));
        // A stretch that ended long before `now`, so rows at both of its edges have to be cut off.
        ranges.push_back(maputoDays(QDate(2026, 1, 5), QDate(2026, 1, 19)));
        ranges.push_back(maputoDays(QDate(2025, 6, 1), QDate(2025, 6, 30))); // nothing in it
        compareWithPlainQueries(shop, ranges);
        // Taken once the first comparison has done its reading, so the check further down counts
        // only reads in full made after this point.
        const quint64 readsAfterFirst = MovementTimeIndex::readsInFull();

        // This connection's writes are followed without reading everything again.
        InventoryLedger ledger(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock);
        // Puts the clock an hour before `now`, so that the movement the ledger writes falls inside
        // the periods that include today. Its 99000 is far above the 5000 limit of the random
        // ones, so missing it would show.
        shop.clock.set(MovementShop::maputo(2026, 3, 20, 14));
        QVERIFY(ledger.move(test::stockMove(shop, QStringLiteral("p-2"), 99000, InventoryMovementType::purchase))
                    .isSuccess());
        addSome(20, first, last);
        shop.db->rebuildInventoryBalances();
        compareWithPlainQueries(shop, ranges);
        // The new rows were in the figures just compared, yet the counter has not moved: they were
        // picked up without another read in full.
        QCOMPARE(MovementTimeIndex::readsInFull(), readsAfterFirst);

        // Another connection's commit is seen too.
        auto other = AppDatabase::openFile(shop.db->path());
        // Dated 10 January, so of the ranges compared only the one from 5 to 19 January can show
        // it.
        auto m = InventoryMovementsCompanion::insert(QStringLiteral("m-other"), MovementShop::maputo(2026, 1, 10),
                                                     MovementShop::maputo(2026, 1, 10), shop.deviceId, shop.companyId,
                                                     QStringLiteral("p-5"), shop.warehouseId,
                                                     QStringLiteral("purchase"), 55000, 0, 55000);
        other->insert(other->inventoryMovements(), m);
        compareWithPlainQueries(shop, ranges);

        // And inside a transaction, whose writes the figures must include.
        shop.db->transaction([&] {
            // These rows are not committed while the comparison runs, so only this connection can
            // see them.
            addSome(5, first, last);
            compareWithPlainQueries(shop, ranges);
        });
        // Compared once more after the transaction has ended, when the same rows must still be
        // counted, and counted once.
        compareWithPlainQueries(shop, ranges);
    }
};

QTEST_GUILESS_MAIN(TestStockMovementAnalytics)
#include "test_stock_movement_analytics.moc"
