/*
 * Runs AlertService against a real shop database and checks the notification rows it leaves behind
 * for low stock, expiring lots and debts about to fall due. AlertShop prepares the data and the
 * clock; a test then calls refresh(), which returns the number of items found, and reads the rows
 * back with rows(). Most tests repeat this after changing stock, time or a row's state, to see
 * whether a row is kept, rewritten, archived or raised anew. Two longer tests compare the faster
 * ways of reading stock with a plain full read made inside a transaction. Quantities are in
 * thousandths and times in whole seconds.
 */
#include "core/notifications/local_notification_service.h"
#include "features/alerts/data/notification_inbox.h"
#include "features/alerts/domain/alert_service.h"
#include "features/debts/debt_fixture.h"
#include "features/inventory/domain/inventory_ledger.h"

#include <QtTest>

#include <limits>
#include <thread>

using namespace korvane;
using namespace korvane::test;

namespace {

constexpr qint64 kDay = 86400;
const qint64 kNow = kShopTime.sqlSeconds(); // 2025-03-01 10:15:30 UTC
// Midnight in UTC, which is 02:00 of the same date in Maputo. kMidnight + n * kDay is therefore n
// calendar days from kNow in both zones.
const qint64 kMidnight = kNow - kNow % kDay;

Timestamp at(qint64 seconds)
{
    return Timestamp::fromSeconds(seconds);
}

// Shows nothing; remembers what it was asked to show.
class RecordingFacility : public NotificationFacility {
public:
    struct Shown {
        QString title;
        QString body;
    };
    void initialize() override { ++initializations; }
    void show(const QString &title, const QString &body) override
    {
        // Throws before recording, so shown holds just the notifications that went through.
        if (failShow)
            throw NotificationError(QStringLiteral("no desktop"));
        shown.push_back({title, body});
    }
    int initializations = 0;
    bool failShow = false;
    std::vector<Shown> shown;
};

// One row of the notifications table as stored, whatever its state. An open, unread alert has
// readAt, archivedAt and deletedAt all empty.
struct AlertRow {
    QString id;
    QString type;
    QString entityId;
    QString title;
    QString body;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    std::optional<qint64> readAt;
    std::optional<qint64> archivedAt;
    std::optional<qint64> deletedAt;
    qint64 version = 0;
};

// The shop fixture extended with products, lots and lot movements for alerts, a recording desktop
// and a customer whose name opens the debt texts.
class AlertShop : public Shop {
public:
    AlertShop()
    {
        auto facility = std::make_unique<RecordingFacility>();
        // The plain pointer is taken before ownership moves into the notification service; it
        // stays valid as long as notifications does.
        desktop = facility.get();
        notifications = std::make_unique<LocalNotificationService>(std::move(facility));
        addCustomerNamed(*this, "cust-1", "Maria");
    }

    // Builds a new service for each call, so whatever a refresh remembers for the next one cannot
    // live in the service object. The result counts items found, even when their rows existed
    // before.
    int refresh(bool notify = false)
    {
        AlertService service(*db, clock, uuids);
        return notify ? service.refresh(companyId, deviceId, *notifications) : service.refresh(companyId, deviceId);
    }

    // Moves the shop's clock alone. Rows inserted by the helpers keep kShopTime as their creation
    // time.
    void setNow(qint64 seconds) { clock.set(at(seconds)); }

    // Writes no balance, so a product added this way counts as having zero stock and, with a
    // minimum of 0 or more, is low from the start. Tests about lots pass a large negative minimum
    // to keep it out of the low stock alerts.
    void addStockProduct(const QString &id, const QString &name, qint64 minimum, bool track = true)
    {
        auto p = ProductsCompanion::insert(id, kShopTime, kShopTime, deviceId, companyId, name);
        p.minimumStockMilli = minimum;
        p.trackStock = track;
        db->insert(db->products(), p);
    }

    // A product holding stock in the main warehouse.
    void addStockedProduct(const QString &id, const QString &name, qint64 minimum, qint64 balance)
    {
        addStockProduct(id, name, minimum);
        setBalance(id, warehouseId, balance);
    }

    void addLot(const QString &id, const QString &productId, const QString &batch, std::optional<qint64> expiresAt)
    {
        auto l = LotsCompanion::insert(id, kShopTime, kShopTime, deviceId, productId, warehouseId, batch);
        // Without a date the field stays unset.
        if (expiresAt)
            l.expiresAt = std::optional<Timestamp>(at(*expiresAt));
        db->insert(db->lots(), l);
    }

    // Inserts the movement row alone and does not set the product's balance, so a test can let the
    // lot's own sum and the balance disagree. Negative quantities are accepted too.
    void addLotMovement(const QString &id, const QString &productId, const QString &lotId, qint64 quantity)
    {
        auto m = InventoryMovementsCompanion::insert(id, kShopTime, kShopTime, deviceId, companyId, productId,
                                                     warehouseId, "purchase", quantity, 0, quantity);
        m.lotId = std::optional<QString>(lotId);
        db->insert(db->inventoryMovements(), m);
    }

    // Returns archived and deleted rows as well, oldest first; rowid settles ties between rows
    // written in the same second. Tests can thus take rows[0] as the first alert raised and the
    // last element as the newest.
    std::vector<AlertRow> rows(const QString &type)
    {
        std::vector<AlertRow> result;
        for (const ResultRow &r : db->select(
                 "SELECT id, type, entity_id, title, body, created_at, updated_at, read_at, archived_at, deleted_at, "
                 "version FROM notifications WHERE type = ? ORDER BY created_at, rowid",
                 {type})) {
            // Keeps a NULL column apart from a stored 0.
            auto opt = [&](int i) { return r.at(i).isNull() ? std::optional<qint64>() : r.at(i).toInteger(); };
            result.push_back({r.at(0).toText(), r.at(1).toText(), r.at(2).toText(), r.at(3).toText(),
                              r.at(4).toText(), r.at(5).toInteger(), r.at(6).toInteger(), opt(7), opt(8), opt(9),
                              r.at(10).toInteger()});
        }
        return result;
    }

    // Not owned; the facility belongs to notifications.
    RecordingFacility *desktop = nullptr;
    std::unique_ptr<LocalNotificationService> notifications;
};

} // namespace

class TestAlertService : public QObject {
    Q_OBJECT

private slots:
    void daysLeftCountShopCalendarDays_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("target");
        QTest::addColumn<qint64>("days");
        // The target lies hours in the past but on the same date, so it counts as 0 and not as
        // overdue.
        QTest::newRow("same day, earlier hour") << QByteArray("UTC") << kNow << kMidnight + 1 << qint64(0);
        QTest::newRow("next day just after midnight") << QByteArray("UTC") << kNow << kMidnight + kDay << qint64(1);
        // A single second apart, yet on two dates: the count follows the calendar and not elapsed
        // time divided by 86400.
        QTest::newRow("one second before midnight")
            << QByteArray("UTC") << kMidnight + kDay - 1 << kMidnight + kDay << qint64(1);
        QTest::newRow("yesterday late") << QByteArray("UTC") << kNow << kMidnight - 1 << qint64(-1);
        // Second -10 is 23:59:50 on the last day of 1969, and the target is the same time one day
        // earlier; negative times have to work as well.
        QTest::newRow("before 1970") << QByteArray("UTC") << qint64(-10) << qint64(-kDay - 10) << qint64(-1);
        // 00:30 in Maputo is 22:30 UTC of the day before.
        QTest::newRow("Maputo 00:30, due that day") << QByteArray("Africa/Maputo") << kMidnight - 5400 << kMidnight
                                                    << qint64(0);
        // The target is 02:00 in Maputo on the following date. Elapsed time is just over a day,
        // and the dates differ by one.
        QTest::newRow("Maputo 00:30, due next day") << QByteArray("Africa/Maputo") << kMidnight - 5400
                                                    << kMidnight + kDay << qint64(1);
        // 7201 seconds before UTC midnight is 23:59:59 in Maputo, and the target two hours and a
        // second later is already the next date.
        QTest::newRow("Maputo 23:59, due next day") << QByteArray("Africa/Maputo") << kMidnight + kDay - 7201
                                                    << kMidnight + kDay << qint64(1);
    }
    void daysLeftCountShopCalendarDays()
    {
        QFETCH(QByteArray, zone);
        QFETCH(qint64, now);
        QFETCH(qint64, target);
        QFETCH(qint64, days);
        QCOMPARE(AlertService::daysLeft(at(now), at(target), QTimeZone(zone)), days);
    }

    // Between 00:00 and 02:00 in Maputo the UTC date is still yesterday: a
    // debt due today is not "1 day" away, and a lot expiring today "vence hoje".
    void justAfterMidnightInMaputo()
    {
        AlertShop shop;
        // Seen in UTC this is still 22:30 of the day before, so a count on UTC dates would be one
        // too high for the debts and the lot below.
        const qint64 halfPastMidnight = kMidnight + kDay - 5400; // 00:30 Maputo on the next day
        shop.setNow(halfPastMidnight);
        // Due at 02:00 Maputo time on the date the clock already shows. That is 0 days away, and
        // debts are announced from 7 days down to 1 day before, so no row is expected.
        addCreditSale(shop, "s-today", "VEN-1", 5000, at(kMidnight + kDay));
        addCreditSale(shop, "s-tomorrow", "VEN-2", 5000, at(kMidnight + 2 * kDay));
        // The negative minimum keeps the product itself from raising a low stock alert.
        shop.addStockProduct("p-1", "Leite", -1000000);
        shop.setBalance("p-1", shop.warehouseId, 3000);
        // 01:00 UTC is 03:00 in Maputo, on the same date as the clock.
        shop.addLot("lot-1", "p-1", "L-1", kMidnight + kDay + 3600);
        shop.refresh();
        const auto debts = shop.rows("debt_due");
        QCOMPARE(debts.size(), size_t(1));
        QCOMPARE(debts[0].entityId, QStringLiteral("s-tomorrow"));
        QCOMPARE(debts[0].body, QStringLiteral("Maria \u00B7 VEN-2 vence em 1 dia."));
        const auto expiry = shop.rows("expiry");
        QCOMPARE(expiry.size(), size_t(1));
        QCOMPARE(expiry[0].body, QStringLiteral("Leite \u00B7 lote L-1 vence hoje."));
    }

    void lowStock_data()
    {
        QTest::addColumn<qint64>("minimum");
        QTest::addColumn<QList<qint64>>("balances");
        QTest::addColumn<bool>("track");
        QTest::addColumn<QString>("title"); // empty: no alert
        // A product without balance rows counts as 0, and 0 is not above a minimum of 0, so even
        // this one alerts.
        QTest::newRow("minimum 0, no balance") << qint64(0) << QList<qint64>{} << true << "Produto sem stock";
        // 500 - 500 = 0: balances are summed over the warehouses before they are judged, and the
        // title for empty stock goes with a sum of exactly 0.
        QTest::newRow("sum exactly 0 over two warehouses") << qint64(100) << QList<qint64>{500, -500} << true
                                                           << "Produto sem stock";
        // Below zero is not the same as empty: -2000 gets the ordinary low stock title.
        QTest::newRow("negative sum") << qint64(1000) << QList<qint64>{-2000} << true << "Stock baixo";
        // 400 + 600 equals the minimum of 1000, which already qualifies; the 1001 in the next case
        // is the first value that does not.
        QTest::newRow("at the minimum") << qint64(1000) << QList<qint64>{400, 600} << true << "Stock baixo";
        QTest::newRow("above the minimum") << qint64(1000) << QList<qint64>{1001} << true << "";
        QTest::newRow("not tracking stock") << qint64(1000) << QList<qint64>{} << false << "";
    }
    void lowStock()
    {
        QFETCH(qint64, minimum);
        QFETCH(QList<qint64>, balances);
        QFETCH(bool, track);
        QFETCH(QString, title);
        AlertShop shop;
        shop.addWarehouse("wh-2", "B02");
        shop.addStockProduct("p-1", "Açúcar", minimum, track);
        // The first balance goes to the main warehouse and the second to wh-2. A list of three
        // would write wh-2 twice, so cases are limited to two entries.
        for (int i = 0; i < balances.size(); ++i)
            shop.setBalance("p-1", i == 0 ? shop.warehouseId : QStringLiteral("wh-2"), balances[i]);

        const int count = shop.refresh();
        const auto rows = shop.rows("low_stock");
        if (title.isEmpty()) {
            QCOMPARE(count, 0);
            QVERIFY(rows.empty());
            return;
        }
        QCOMPARE(count, 1);
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].title, title);
        QCOMPARE(rows[0].body, QStringLiteral("Açúcar atingiu o nível mínimo."));
        QCOMPARE(rows[0].entityId, QStringLiteral("p-1"));
        QCOMPARE(rows[0].createdAt, kNow);
        QCOMPARE(rows[0].version, qint64(1));
        QVERIFY(!rows[0].readAt && !rows[0].archivedAt);
        // AlertRow leaves out the company and device, so the full row is read once to see that
        // both ids of the call were stored.
        const auto stored = shop.db->selectRow(shop.db->notifications(), "WHERE id = ?", {rows[0].id});
        QCOMPARE(stored->companyId, shop.companyId);
        QCOMPARE(stored->deviceId, shop.deviceId);
    }

    void openLowStockRowIsNeitherDuplicatedNorRetitled()
    {
        AlertShop shop;
        shop.addStockProduct("p-1", "Açúcar", 1000);
        shop.addStockProduct("p-2", "Sal", 1000);
        // Neither product has a balance, so both rows start with the title for empty stock.
        QCOMPARE(shop.refresh(), 2);
        // 500 of 1000 is still low but would be titled "Stock baixo" if raised now. The open row
        // has to stay as it was written, title and time included.
        shop.setBalance("p-1", shop.warehouseId, 500);
        // Well past the one day after which a closed alert may return, to show that an open row
        // holds back a second one however old it is.
        shop.setNow(kNow + 3 * kDay);
        // Counts the items found, not the rows written.
        QCOMPARE(shop.refresh(), 2);
        const auto rows = shop.rows("low_stock");
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[0].title, QStringLiteral("Produto sem stock"));
        QCOMPARE(rows[0].updatedAt, kNow);
    }

    void lowStockRowArchivedWhenProductNoLongerQualifies_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("restocked") << "restock";
        QTest::newRow("stops tracking stock") << "untrack";
        QTest::newRow("deleted") << "delete";
    }
    void lowStockRowArchivedWhenProductNoLongerQualifies()
    {
        QFETCH(QString, change);
        AlertShop shop;
        shop.addStockProduct("p-1", "Açúcar", 1000);
        shop.refresh();
        // Each change takes the product off the low stock list by another route: enough stock, no
        // tracking, or a deletion mark. deleted_at = 1 is simply a time that is not NULL.
        if (change == "restock")
            shop.setBalance("p-1", shop.warehouseId, 5000);
        else if (change == "untrack")
            shop.db->execute("UPDATE products SET track_stock = 0");
        else
            shop.db->execute("UPDATE products SET deleted_at = 1");
        shop.setNow(kNow + 60);
        QCOMPARE(shop.refresh(), 0);
        const auto rows = shop.rows("low_stock");
        QCOMPARE(rows.size(), size_t(1));
        // Clearing an alert archives its row and marks it read in the same step, stamped with the
        // time of the refresh that noticed.
        QCOMPARE(rows[0].archivedAt, std::optional<qint64>(kNow + 60));
        QCOMPARE(rows[0].readAt, std::optional<qint64>(kNow + 60));
        QCOMPARE(rows[0].updatedAt, kNow + 60);

        // Later refreshes leave an archived row's times alone.
        shop.setNow(kNow + 600);
        shop.refresh();
        QCOMPARE(shop.rows("low_stock")[0].archivedAt, std::optional<qint64>(kNow + 60));
        QCOMPARE(shop.rows("low_stock")[0].readAt, std::optional<qint64>(kNow + 60));
    }

    // An alert once cleared or dismissed must come back when the product is
    // (still or again) low, no sooner than a day after it was closed.
    void lowStockAlertIsRaisedAgain_data()
    {
        QTest::addColumn<QString>("closedBy");
        QTest::newRow("cleared by a restock") << "restock";
        QTest::newRow("archived by the user") << "archive";
        QTest::newRow("deleted by the user") << "delete";
    }
    void lowStockAlertIsRaisedAgain()
    {
        QFETCH(QString, closedBy);
        AlertShop shop;
        shop.addStockedProduct("p-1", "Açúcar", 1000, 200);
        shop.refresh();
        const QString first = shop.rows("low_stock")[0].id;

        // Closing comes two days after raising, so the test can tell the two apart: the wait of
        // one day has to run from the closing time, as a wait from creation would already be over.
        const qint64 closedAt = kNow + 2 * kDay;
        shop.setNow(closedAt);
        if (closedBy == "restock") {
            shop.setBalance("p-1", shop.warehouseId, 5000);
            // This refresh sees the restocked product and archives the row. Without it the row
            // would still be open when the stock drops again, and no second alert would be due.
            shop.refresh();
            shop.setBalance("p-1", shop.warehouseId, 200);
        } else {
            // The user's action is stamped with the same second as the restock case, so all three
            // cases share the limits below.
            FixedClock userClock(at(closedAt));
            NotificationInboxService inbox(*shop.db, userClock);
            if (closedBy == "archive")
                inbox.archive(first);
            else
                inbox.remove(first);
        }

        // Low within the day after it was closed: nothing new yet.
        shop.setNow(closedAt + kDay - 1);
        // The product is found and counted although the waiting time holds back a new row.
        QCOMPARE(shop.refresh(), 1);
        QCOMPARE(shop.rows("low_stock").size(), size_t(1));

        // Exactly one day is enough; a second earlier was not.
        shop.setNow(closedAt + kDay);
        QCOMPARE(shop.refresh(), 1);
        auto rows = shop.rows("low_stock");
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[0].id, first);
        // The closed row stays closed. A returning alert is a new row and not the old one opened
        // again.
        QVERIFY(rows[0].archivedAt || rows[0].deletedAt);
        // 200 against a minimum of 1000 is low without being empty.
        QCOMPARE(rows[1].title, QStringLiteral("Stock baixo"));
        QCOMPARE(rows[1].createdAt, closedAt + kDay);
        QVERIFY(!rows[1].readAt && !rows[1].archivedAt && !rows[1].deletedAt);

        // And only one while that one is open.
        shop.setNow(closedAt + 5 * kDay);
        shop.refresh();
        QCOMPARE(shop.rows("low_stock").size(), size_t(2));
    }

    void expiryTexts_data()
    {
        QTest::addColumn<qint64>("expiresAt");
        QTest::addColumn<QString>("title"); // empty: not read
        QTest::addColumn<QString>("body");
        const QString lot = QStringLiteral("Leite \u00B7 lote L-7");
        // The title follows the days left: below 0 the lot is expired, 0 to 7 is soon, and 8 to 30
        // is the milder notice.
        QTest::newRow("expired a year ago") << kNow - 365 * kDay << "Produto vencido" << lot + " está vencido.";
        // The expiry time passed hours ago, but the date is today's, so the lot is not called
        // expired until tomorrow.
        QTest::newRow("today, hours ago") << kMidnight + 60 << "Produto vence em breve" << lot + " vence hoje.";
        QTest::newRow("tomorrow") << kMidnight + kDay + 5 << "Produto vence em breve" << lot + " vence em 1 dia.";
        QTest::newRow("3 days") << kNow + 3 * kDay << "Produto vence em breve" << lot + " vence em 3 dias.";
        QTest::newRow("7 days") << kNow + 7 * kDay << "Produto vence em breve" << lot + " vence em 7 dias.";
        QTest::newRow("8 days") << kNow + 8 * kDay << "Validade próxima" << lot + " vence em 8 dias.";
        QTest::newRow("exactly 30 days") << kNow + 30 * kDay << "Validade próxima" << lot + " vence em 30 dias.";
        // One hour later is still 30 days off by the calendar, yet the lot is not listed: the
        // horizon is cut at the exact second, kNow + 30 * kDay, while the texts count calendar
        // days.
        QTest::newRow("30 days and an hour") << kNow + 30 * kDay + 3600 << "" << "";
    }
    void expiryTexts()
    {
        QFETCH(qint64, expiresAt);
        QFETCH(QString, title);
        QFETCH(QString, body);
        AlertShop shop;
        // A balance of 3000 is above the minimum of 0, so the count from refresh() covers the lot
        // alone.
        shop.addStockedProduct("p-1", "Leite", 0, 3000);
        shop.addLot("lot-1", "p-1", "L-7", expiresAt);
        const int count = shop.refresh();
        const auto rows = shop.rows("expiry");
        if (title.isEmpty()) {
            QCOMPARE(count, 0);
            QVERIFY(rows.empty());
            return;
        }
        QCOMPARE(count, 1);
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].entityId, QStringLiteral("lot-1"));
        QCOMPARE(rows[0].title, title);
        QCOMPARE(rows[0].body, body);
    }

    void lotQuantity_data()
    {
        QTest::addColumn<QList<qint64>>("lotMoves");
        QTest::addColumn<qint64>("productBalance");
        QTest::addColumn<bool>("listed");
        // 2000 - 2000 = 0: a lot with movements of its own is judged by their sum, and the 9000
        // held by the product does not bring it back.
        QTest::newRow("own movements win over a higher balance") << QList<qint64>{2000, -2000} << qint64(9000) << false;
        // The reverse case: 2000 - 500 leaves 1500 in the lot, which is listed although the
        // product's balance reads 0.
        QTest::newRow("own movements with stock") << QList<qint64>{2000, -500} << qint64(0) << true;
        // Without movements there is nothing to sum, so the product's balance stands in for the
        // lot.
        QTest::newRow("no movements: the product's balance") << QList<qint64>{} << qint64(4000) << true;
        QTest::newRow("no movements, no stock") << QList<qint64>{} << qint64(0) << false;
    }
    void lotQuantity()
    {
        QFETCH(QList<qint64>, lotMoves);
        QFETCH(qint64, productBalance);
        QFETCH(bool, listed);
        AlertShop shop;
        // Two cases leave the balance at 0. With an ordinary minimum the product would add a low
        // stock alert and upset the count below.
        shop.addStockProduct("p-1", "Leite", -1000000);
        shop.setBalance("p-1", shop.warehouseId, productBalance);
        shop.addLot("lot-1", "p-1", "L-1", kNow + 3 * kDay);
        for (int i = 0; i < lotMoves.size(); ++i)
            shop.addLotMovement(QStringLiteral("mv-%1").arg(i), "p-1", "lot-1", lotMoves[i]);
        // A deleted movement never counts.
        shop.addLotMovement("mv-deleted", "p-1", "lot-1", 7000);
        // Counted by mistake, the 7000 would list the emptied lot of the first case, and in the
        // cases without movements it would keep the balance from being used.
        shop.db->execute("UPDATE inventory_movements SET deleted_at = 1 WHERE id = 'mv-deleted'");
        QCOMPARE(shop.refresh(), listed ? 1 : 0);
        QCOMPARE(shop.rows("expiry").size(), size_t(listed ? 1 : 0));
    }

    void expiryRowsFollowTheReraiseIntervals()
    {
        AlertShop shop;
        shop.addStockedProduct("p-1", "Leite", 0, 3000);
        // 20 days left puts the lot in the weekly range, where a new row is raised seven days
        // after the last; from 7 days left on the wait is one day.
        shop.addLot("lot-1", "p-1", "L-1", kNow + 20 * kDay);

        shop.refresh();
        QCOMPARE(shop.rows("expiry").size(), size_t(1));
        shop.setNow(kNow + 7 * kDay - 1); // 13 days left, row 7 days old less a second
        shop.refresh();
        auto rows = shop.rows("expiry");
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].body, QStringLiteral("Leite \u00B7 lote L-1 vence em 13 dias."));
        // The open row is rewritten in place with the new number of days, and its update time
        // moves along.
        QCOMPARE(rows[0].updatedAt, kNow + 7 * kDay - 1);

        // The row was rewritten one second earlier, yet a new one is due: the interval runs from
        // the row's creation and not from its last update.
        shop.setNow(kNow + 7 * kDay); // a week after the latest row: a new one
        shop.refresh();
        QCOMPARE(shop.rows("expiry").size(), size_t(2));

        // 8 days left: weekly still; then daily from 7 days left on.
        shop.setNow(kNow + 12 * kDay);
        shop.refresh();
        QCOMPARE(shop.rows("expiry").size(), size_t(2));
        // 7 days left switches to the daily interval. The newest row is 6 days old, so the third
        // one comes at once.
        shop.setNow(kNow + 13 * kDay);
        shop.refresh();
        rows = shop.rows("expiry");
        QCOMPARE(rows.size(), size_t(3));
        // All open rows of a lot are rewritten together, so older ones do not keep showing an
        // outdated number of days.
        for (const auto &row : rows) {
            QCOMPARE(row.title, QStringLiteral("Produto vence em breve"));
            QCOMPARE(row.body, QStringLiteral("Leite \u00B7 lote L-1 vence em 7 dias."));
        }
        // One second short of a day after the third row: no fourth row, but the open texts move on
        // to 6 days.
        shop.setNow(kNow + 14 * kDay - 1);
        shop.refresh();
        QCOMPARE(shop.rows("expiry").size(), size_t(3));

        // Whatever the user did with the latest row, the interval counts from it.
        FixedClock userClock(at(kNow + 14 * kDay - 1));
        NotificationInboxService inbox(*shop.db, userClock);
        // Closes all three open rows; none may be rewritten from here on.
        for (const auto &row : shop.rows("expiry"))
            inbox.archive(row.id);
        // The newest row was created on day 13, two days ago. Its being archived neither prevents
        // the next row nor brings it forward.
        shop.setNow(kNow + 15 * kDay);
        shop.refresh();
        rows = shop.rows("expiry");
        QCOMPARE(rows.size(), size_t(4));
        QVERIFY(!rows[3].archivedAt);
        // Archived rows keep the text they were archived with.
        QCOMPARE(rows[0].body, QStringLiteral("Leite \u00B7 lote L-1 vence em 6 dias."));
        QCOMPARE(rows[3].body, QStringLiteral("Leite \u00B7 lote L-1 vence em 5 dias."));
    }

    void unchangedExpiryRowIsNotRewritten()
    {
        AlertShop shop;
        shop.addStockedProduct("p-1", "Leite", 0, 3000);
        shop.addLot("lot-1", "p-1", "L-1", kNow + 20 * kDay);
        shop.refresh();
        // Later the same day: the days left, so the text, are the same.
        shop.setNow(kNow + 3600);
        shop.refresh();
        auto rows = shop.rows("expiry");
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].updatedAt, kNow);
        // The next day the text changes and the row follows it.
        shop.setNow(kNow + kDay);
        shop.refresh();
        rows = shop.rows("expiry");
        QCOMPARE(rows[0].updatedAt, kNow + kDay);
        QCOMPARE(rows[0].body, QStringLiteral("Leite \u00B7 lote L-1 vence em 19 dias."));
    }

    // Each refresh must see every change made since the one before, however
    // it was written, and the passing of time alone.
    void refreshSeesChangesSinceTheLastOne_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("openRows");
        // p-2 starts low with 500 of 1000, so one row is open before the change; p-1 dropping to
        // 100 makes two.
        QTest::newRow("balance drops") << "UPDATE inventory_balances SET quantity_milli = 100 WHERE product_id = 'p-1'"
                                       << "low_stock" << 2;
        QTest::newRow("minimum raised") << "UPDATE products SET minimum_stock_milli = 9000 WHERE id = 'p-1'"
                                        << "low_stock" << 2;
        QTest::newRow("stock arrives") << "UPDATE inventory_balances SET quantity_milli = 9000 WHERE product_id = 'p-2'"
                                       << "low_stock" << 0;
        // Takes 40 days off both lots: lot-1 goes from 60 to 20 days and enters the horizon, while
        // lot-2 goes from 5 to -35 and stays listed as expired.
        QTest::newRow("lot expiry brought forward") << "UPDATE lots SET expires_at = expires_at - 40 * 86400"
                                                    << "expiry" << 2;
        // Written as plain SQL without going through the ledger. 3000 - 3000 leaves lot-2 empty,
        // and lot-1 is beyond the horizon, so no expiry row stays open.
        QTest::newRow("lot movement empties the lot")
            << "INSERT INTO inventory_movements (id, created_at, updated_at, device_id, company_id, product_id, "
               "warehouse_id, lot_id, movement_type, quantity_milli, balance_before_milli, balance_after_milli) "
               "VALUES ('mv-out', 1, 1, 'd', 'company-1', 'p-2', 'wh-main', 'lot-2', 'sale', -3000, 0, 0)"
            << "expiry" << 0;
        // Removes the debt itself. sale-1 is due in 12 days, outside the window of 7, so no open
        // row is left.
        QTest::newRow("debt paid") << "UPDATE customer_account_movements SET deleted_at = 1 WHERE sale_id = 'sale-2'"
                                   << "debt_due" << 0;
        // sale-1 moves from 12 days to 2 and joins sale-2 at 3 days.
        QTest::newRow("due date brought forward")
            << "UPDATE customer_account_movements SET due_at = due_at - 10 * 86400 WHERE sale_id = 'sale-1'"
            << "debt_due" << 2;
    }
    void refreshSeesChangesSinceTheLastOne()
    {
        QFETCH(QString, change);
        QFETCH(QString, type);
        QFETCH(int, openRows);
        for (const bool otherConnection : {false, true}) {
            AlertShop shop;
            shop.addStockedProduct("p-1", "Sal", 1000, 5000);
            shop.addStockedProduct("p-2", "Leite", 1000, 500);
            shop.addLot("lot-1", "p-1", "L-1", kNow + 60 * kDay);
            shop.addLot("lot-2", "p-2", "L-2", kNow + 5 * kDay);
            shop.addLotMovement("mv-in", "p-2", "lot-2", 3000);
            addCreditSale(shop, "sale-1", "VEN-1", 5000, at(kMidnight + 12 * kDay));
            addCreditSale(shop, "sale-2", "VEN-2", 5000, at(kMidnight + 3 * kDay));
            shop.refresh();
            // The second refresh runs with nothing changed in between, so whatever is remembered
            // from the first has been used once before the change arrives.
            shop.refresh();

            if (otherConnection) {
                // Another program or connection on the same file.
                auto other = AppDatabase::openFile(shop.db->path());
                // Nothing passes through the shop's own connection here, so the refresh has to
                // find out some other way that its remembered stock is out of date.
                other->execute(change);
            } else {
                shop.db->execute(change);
            }
            shop.refresh();
            // Archived rows are left out, so a count of 0 means that the alerts raised earlier
            // were closed.
            QCOMPARE(shop.count("notifications", "type = ? AND archived_at IS NULL", {type}), qint64(openRows));
        }
    }

    // After each stock change on the program's own connection the refresh
    // reads again only the products and lots it wrote; what it then writes
    // must be what a refresh reading everything writes.
    void followedChangesMatchAFullRead()
    {
        AlertShop shop;
        shop.addWarehouse("wh-2", "B02");
        shop.addStockedProduct("p-1", "Sal", 1000, 3000);
        shop.addStockedProduct("p-2", "Leite", 1000, 5000);
        shop.addStockedProduct("p-4", "Arroz", 1000, 2000);
        shop.addLot("lot-1", "p-1", "L-1", kNow + 60 * kDay);
        shop.addLot("lot-2", "p-2", "L-2", kNow + 5 * kDay);
        shop.addLotMovement("mv-in2", "p-2", "lot-2", 3000);
        shop.addLot("lot-3", "p-4", "L-3", kNow + 9 * kDay);
        shop.addLotMovement("mv-in3", "p-4", "lot-3", 2000);
        shop.addLot("lot-4", "p-4", "L-4", kNow + 12 * kDay);
        // The ledger gets a refresher that does nothing. Otherwise a move could refresh the alerts
        // by itself before the test takes its counter and measures its own call.
        InventoryLedger ledger(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock);
        auto move = [&](const char *product, qint64 quantity, std::optional<QString> lot = std::nullopt) {
            InventoryMove m{.companyId = shop.companyId,
                            .deviceId = shop.deviceId,
                            .productId = product,
                            .quantityMilli = quantity,
                            .reason = "Ajuste",
                            .type = quantity < 0 ? InventoryMovementType::sale : InventoryMovementType::purchase,
                            .userId = shop.userId,
                            .warehouseId = shop.warehouseId,
                            .allowNegative = true,
                            .lotId = lot,
                            .referenceId = std::nullopt};
            // Inside a lambda a failed QVERIFY leaves just the lambda. The failure is still
            // recorded, but the steps after it go on running.
            QVERIFY(ledger.move(m).isSuccess());
        };
        auto sql = [&](const char *statement) { shop.db->execute(QString::fromUtf8(statement)); };
        // The steps build on one another and must keep their order. p-1 goes 3000 - 2500 = 500,
        // then + 5000 = 5500; p-3 is low with nothing and clears with 700; p-4 ends at 2000 - 2000
        // = 0, which also takes lot-4 off the list because it has no movements of its own.
        const std::vector<std::pair<const char *, std::function<void()>>> steps{
            {"sale takes a product under its minimum", [&] { move("p-1", -2500); }},
            {"sale empties a lot", [&] { move("p-2", -3000, QStringLiteral("lot-2")); }},
            {"purchase lifts the product again", [&] { move("p-1", 5000); }},
            {"lot expiry brought into the horizon", [&] { sql("UPDATE lots SET expires_at = expires_at - 40 * 86400 WHERE id = 'lot-1'"); }},
            {"product renamed", [&] { sql("UPDATE products SET name = 'Sal fino' WHERE id = 'p-1'"); }},
            {"new product without stock", [&] { shop.addStockProduct("p-3", "Feijão", 0); }},
            {"balance in a second warehouse", [&] { shop.setBalance("p-3", "wh-2", 700); }},
            {"product archived", [&] { sql("UPDATE products SET deleted_at = 1 WHERE id = 'p-1'"); }},
            {"lot moved to another product", [&] { sql("UPDATE lots SET product_id = 'p-1' WHERE id = 'lot-3'"); }},
            {"lot's own movement removed", [&] { sql("UPDATE inventory_movements SET deleted_at = 1 WHERE id = 'mv-in3'"); }},
            {"stock no longer tracked", [&] { sql("UPDATE products SET track_stock = 0 WHERE id = 'p-3'"); }},
            {"minimum raised", [&] { sql("UPDATE products SET minimum_stock_milli = 99999 WHERE id = 'p-4'"); }},
            {"product's stock counted down to 0", [&] { move("p-4", -2000); }},
        };
        // Sorting by id gives both snapshots the same row order, so they can be compared index by
        // index. The update time is included, so a needless rewrite shows up too.
        auto snapshot = [&] {
            return shop.db->select(QStringLiteral("SELECT id, type, entity_id, title, body, updated_at, archived_at "
                                                  "FROM notifications ORDER BY id"));
        };
        // Gives the service its first full picture; the steps are then followed from there.
        shop.refresh();
        for (const auto &[name, step] : steps) {
            step();
            // The counter is shared by all services, so it is read right before the refresh and
            // compared right after. An unchanged value means that the stock was not read in full.
            const quint64 fullBefore = AlertService::stockReadsInFull();
            const int found = shop.refresh();
            QVERIFY2(AlertService::stockReadsInFull() == fullBefore, name);
            const auto followed = snapshot();
            // Inside a transaction the refresh reads everything.
            const int foundInFull = shop.db->transaction([&] { return shop.refresh(); });
            QVERIFY2(found == foundInFull, name);
            const auto full = snapshot();
            // Has to come before the loop, which indexes both results by the length of one.
            QVERIFY2(followed.size() == full.size(), name);
            for (size_t i = 0; i < full.size(); ++i) {
                for (int c = 0; c < 7; ++c)
                    QVERIFY2(followed[i].at(c).toText() == full[i].at(c).toText(), name);
            }
        }
        // The shop went through every kind of alert on the way.
        QVERIFY(shop.count("notifications", "type = 'low_stock'") >= 3);
        QVERIFY(shop.count("notifications", "type = 'expiry'") >= 3);
    }

    // A large shop's full read is spread over ranges of row ids on
    // connections of their own; it must find what one read finds, down to
    // the rows at either end of the row id range.
    void largeShopReadOnSeveralConnectionsMatchesOneRead()
    {
        if (std::thread::hardware_concurrency() < 2)
            QSKIP("one processor: the read stays on one connection");
        AlertShop shop;
        // Large enough for the read to be split over connections, which the counter check after
        // the refresh confirms. It is also 3000 * 8, so each bulk lot finds its product.
        constexpr int kBulk = 24000;
        // Feeds the numbers 1 to count into the given INSERT. The two bound values are the device
        // and the company, so each statement has to use them in that order.
        auto bulk = [&](int count, const QString &sql) {
            shop.db->execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                                 .arg(count)
                                 + sql,
                             {shop.deviceId, shop.companyId});
        };
        // Every seventh product is under its minimum; some do not track stock.
        bulk(kBulk, QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, "
                                   "minimum_stock_milli, track_stock) SELECT 'bulk-' || i, 1, 1, ?, ?, 'Produto ' || i, "
                                   "1000, i % 11 != 5 FROM n"));
        // Stock is spread by rowid while the expected set further down goes by the number in the
        // id. The two agree as long as the bulk products are the first rows of the table, so
        // nothing may be added before them.
        shop.db->execute(QStringLiteral("INSERT INTO inventory_balances (product_id, warehouse_id, quantity_milli, updated_at) "
                                        "SELECT id, ?, CASE WHEN rowid % 7 = 0 THEN 500 ELSE 5000 END, 1 FROM products"),
                         {shop.warehouseId});
        // Lots expiring from 10 days ago to 49 days ahead; half carry their
        // own movements, some of which leave them empty.
        bulk(3000, QStringLiteral("INSERT INTO lots (id, created_at, updated_at, device_id, product_id, warehouse_id, "
                                  "batch_number, expires_at) SELECT 'lot-' || i, 1, 1, ?1, 'bulk-' || (i * 8), "
                                  "(SELECT id FROM warehouses WHERE company_id = ?2), 'L' || i, %1 + ((i % 60) - 10) * 86400 "
                                  "FROM n")
                       .arg(kNow));
        // Even lots get one movement of (i % 3) * 1000. For lots divisible by 6 that is 0, so they
        // count as empty although their product may hold stock.
        bulk(3000, QStringLiteral("INSERT INTO inventory_movements (id, created_at, updated_at, device_id, company_id, "
                                  "product_id, warehouse_id, lot_id, movement_type, quantity_milli, balance_before_milli, "
                                  "balance_after_milli, reason, user_id) SELECT 'mv-' || i, 1, 1, ?1, ?2, 'bulk-' || (i * 8), "
                                  "(SELECT id FROM warehouses WHERE company_id = ?2), 'lot-' || i, 'purchase', "
                                  "(i % 3) * 1000, 0, 0, 'Compra', (SELECT id FROM users LIMIT 1) FROM n WHERE i % 2 = 0"));
        // Rows at the very ends of the row id range.
        for (const auto &[rowid, id] : {std::pair<qint64, const char *>{-3, "edge-low"},
                                        {std::numeric_limits<qint64>::max(), "edge-top"}}) {
            // The edge products get no balance and so are low at a minimum of 1000.
            shop.addStockProduct(id, id, 1000);
            // Moves the row to a negative row id, then to the largest possible one. A split that
            // starts at 1, or that adds 1 to the upper end, would lose one of them.
            shop.db->execute(QStringLiteral("UPDATE products SET rowid = ? WHERE id = ?"), {rowid, QString::fromLatin1(id)});
            const QString lot = QStringLiteral("lot-") + QLatin1String(id);
            shop.addLot(lot, id, "E", kNow + 3 * kDay);
            shop.db->execute(QStringLiteral("UPDATE lots SET rowid = ? WHERE id = ?"), {rowid, lot});
            // With no balance on the product, this movement is what puts the lot on the expiry
            // list.
            shop.addLotMovement(QStringLiteral("mv-") + QLatin1String(id), id, lot, 1000);
        }

        const quint64 asideBefore = AlertService::stockReadsAside();
        const int found = shop.refresh();
        // Exactly one read was made on separate connections. Without this check the comparison
        // below could pass with both reads going the ordinary way.
        QCOMPARE(AlertService::stockReadsAside(), asideBefore + 1);
        auto entities = [&](const QString &type) {
            QSet<QString> ids;
            for (const AlertRow &row : shop.rows(type))
                ids.insert(row.entityId);
            return ids;
        };
        QSet<QString> low{"edge-low", "edge-top"};
        // Products 7, 14, 21 and so on hold 500 of 1000. Those with i % 11 == 5 do not track stock
        // and drop out, 49 being the first.
        for (int i = 7; i <= kBulk; i += 7) {
            if (i % 11 != 5)
                low.insert(QStringLiteral("bulk-%1").arg(i));
        }
        QCOMPARE(entities("low_stock"), low);
        const QSet<QString> expiring = entities("expiry");
        // These two would be the ones missing if the ranges did not reach both ends.
        QVERIFY(expiring.contains("lot-edge-low") && expiring.contains("lot-edge-top"));
        // Listed: through its product, through its own movements, due on the horizon;
        // not: emptied by its movements, due past the horizon.
        QVERIFY(expiring.contains("lot-1") && expiring.contains("lot-2") && expiring.contains("lot-40"));
        // lot-6 has a movement of 6 % 3 = 0, and lot-41 expires in 31 days.
        QVERIFY(!expiring.contains("lot-6") && !expiring.contains("lot-41"));

        // Inside a transaction the same refresh reads on the one connection,
        // and finds nothing to change.
        auto snapshot = [&] {
            return shop.db->select(QStringLiteral("SELECT id, type, entity_id, title, body, updated_at, archived_at "
                                                  "FROM notifications ORDER BY id"));
        };
        const auto aside = snapshot();
        const int foundAlone = shop.db->transaction([&] { return shop.refresh(); });
        // The counter has not moved since the first refresh, so this one stayed on the shop's
        // connection.
        QCOMPARE(AlertService::stockReadsAside(), asideBefore + 1);
        QCOMPARE(found, foundAlone);
        const auto alone = snapshot();
        QCOMPARE(alone.size(), aside.size());
        for (size_t i = 0; i < alone.size(); ++i) {
            for (int c = 0; c < 7; ++c)
                QCOMPARE(aside[i].at(c).toText(), alone[i].at(c).toText());
        }
    }

    void timeAloneMovesTheHorizonAndTheDueWindow()
    {
        AlertShop shop;
        shop.addStockedProduct("p-1", "Leite", 0, 3000);
        // One hour beyond the horizon of 30 days. No data is written between the refreshes below,
        // so a refresh that skipped its work when nothing had changed would miss both alerts.
        shop.addLot("lot-1", "p-1", "L-1", kNow + 30 * kDay + 3600);
        // 8 days off, one more than the window for debts allows.
        addCreditSale(shop, "sale-1", "VEN-1", 5000, at(kMidnight + 8 * kDay));
        QCOMPARE(shop.refresh(), 0);
        // Now exactly 30 days remain, which is inside.
        shop.setNow(kNow + 3600);
        QCOMPARE(shop.refresh(), 1);
        QCOMPARE(shop.rows("expiry").size(), size_t(1));
        shop.setNow(kNow + kDay);
        // The lot keeps its single row, and the debt, now 7 days away, joins it.
        QCOMPARE(shop.refresh(), 2);
        QCOMPARE(shop.rows("debt_due").size(), size_t(1));
        QCOMPARE(shop.rows("debt_due")[0].body, QStringLiteral("Maria \u00B7 VEN-1 vence em 7 dias."));
    }

    // A refresh inside a transaction sees that transaction's writes, and
    // what it saw is gone with them when the transaction rolls back.
    void refreshInsideARolledBackTransaction()
    {
        AlertShop shop;
        shop.addStockedProduct("p-1", "Sal", 1000, 5000);
        // Leaves the service with 5000 remembered for p-1, so the refresh in the transaction has
        // to notice the new balance.
        QCOMPARE(shop.refresh(), 0);
        // A type of its own, so that the catch below takes this throw and lets a database error
        // through.
        struct Undo {};
        try {
            shop.db->transaction([&] {
                shop.setBalance("p-1", shop.warehouseId, 100);
                QCOMPARE(shop.refresh(), 1);
                // Leaving the transaction by an exception is what rolls it back.
                throw Undo{};
            });
        } catch (const Undo &) {
        }
        // Would still be 1 if the balance of 100 seen inside the transaction had been kept for
        // later refreshes.
        QCOMPARE(shop.refresh(), 0);
        QCOMPARE(shop.count("notifications"), qint64(0));
    }

    void expiryRowsArchivedWhenLotLeavesTheList_data()
    {
        QTest::addColumn<QString>("change");
        // The lot has no movements of its own, so the balance decides its quantity.
        QTest::newRow("quantity drops to 0") << "UPDATE inventory_balances SET quantity_milli = 0";
        QTest::newRow("expiry cleared") << "UPDATE lots SET expires_at = NULL";
        // 2 + 40 days puts the expiry beyond the 30 days.
        QTest::newRow("expiry past the horizon") << "UPDATE lots SET expires_at = expires_at + 40 * 86400";
        QTest::newRow("lot deleted") << "UPDATE lots SET deleted_at = 1";
        QTest::newRow("product deleted") << "UPDATE products SET deleted_at = 1";
    }
    void expiryRowsArchivedWhenLotLeavesTheList()
    {
        QFETCH(QString, change);
        AlertShop shop;
        // Keeps the case that sets the balance to 0 from raising a low stock alert, as the refresh
        // is expected to find nothing.
        shop.addStockProduct("p-1", "Leite", -1000000);
        shop.setBalance("p-1", shop.warehouseId, 3000);
        shop.addLot("lot-1", "p-1", "L-1", kNow + 2 * kDay);
        shop.refresh();
        // With 1 day left the daily interval applies and a second row is raised, so two are open
        // when the lot goes off the list.
        shop.setNow(kNow + kDay);
        shop.refresh();
        QCOMPARE(shop.rows("expiry").size(), size_t(2));
        shop.db->execute(change);
        shop.setNow(kNow + kDay + 5);
        QCOMPARE(shop.refresh(), 0);
        // Both rows have to be closed, not just the newest.
        for (const auto &row : shop.rows("expiry"))
            QCOMPARE(row.archivedAt, std::optional<qint64>(kNow + kDay + 5));
    }

    void debtDue_data()
    {
        QTest::addColumn<qint64>("dueAt");
        QTest::addColumn<qint64>("paid");
        QTest::addColumn<QString>("body"); // empty: no row
        QTest::newRow("tomorrow") << kMidnight + kDay << qint64(0) << "Maria \u00B7 VEN-9 vence em 1 dia.";
        // A part payment of 100 leaves 4900 owed, so the alert stands and its text is unaffected
        // by the amount.
        QTest::newRow("in 3 days") << kMidnight + 3 * kDay << qint64(100) << "Maria \u00B7 VEN-9 vence em 3 dias.";
        QTest::newRow("in 7 days") << kMidnight + 7 * kDay << qint64(0) << "Maria \u00B7 VEN-9 vence em 7 dias.";
        // The last second of that day in Maputo (UTC+2).
        QTest::newRow("in 7 days, last second") << kMidnight + 8 * kDay - 7201 << qint64(0)
                                                << "Maria \u00B7 VEN-9 vence em 7 dias.";
        // Two hours and a second after the case before, and already the eighth day: the limit is a
        // calendar date and not a number of seconds.
        QTest::newRow("in 8 days") << kMidnight + 8 * kDay << qint64(0) << "";
        // The window runs from 1 to 7 days. On the due day itself this alert is no longer raised,
        // and neither is it for an overdue debt.
        QTest::newRow("today") << kMidnight << qint64(0) << "";
        QTest::newRow("overdue") << kMidnight - 2 * kDay << qint64(0) << "";
        // The payment equals the 5000 of the sale, so nothing is owed.
        QTest::newRow("settled") << kMidnight + 2 * kDay << qint64(5000) << "";
    }
    void debtDue()
    {
        QFETCH(qint64, dueAt);
        QFETCH(qint64, paid);
        QFETCH(QString, body);
        AlertShop shop;
        addCreditSale(shop, "s-9", "VEN-9", 5000, at(dueAt));
        // Payments are booked as negative amounts against the sale.
        if (paid > 0)
            addAccountMovement(shop, "pay-1", "s-9", "payment", -paid);
        const int count = shop.refresh();
        const auto rows = shop.rows("debt_due");
        QCOMPARE(count, body.isEmpty() ? 0 : 1);
        if (body.isEmpty()) {
            QVERIFY(rows.empty());
            return;
        }
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].title, QStringLiteral("Dívida prestes a vencer"));
        QCOMPARE(rows[0].body, body);
        QCOMPARE(rows[0].entityId, QStringLiteral("s-9"));
    }

    void debtRowLifecycle()
    {
        AlertShop shop;
        // A debt keeps a single row for its whole life, which is rewritten and opened again; the
        // row number therefore stays at 0 throughout.
        addCreditSale(shop, "s-9", "VEN-9", 5000, at(kMidnight + 3 * kDay));
        shop.refresh();
        const QString id = shop.rows("debt_due")[0].id;
        // The inbox runs on a clock fixed at one minute after kNow, so times set by the user can
        // be told from times set by a refresh.
        FixedClock userClock(at(kNow + 60));
        NotificationInboxService inbox(*shop.db, userClock);

        // Archived by the user: back, unread, at the next refresh.
        inbox.archive(id);
        shop.setNow(kNow + 120);
        // Unlike low stock, a dismissed debt does not wait a day before it returns.
        shop.refresh();
        auto row = shop.rows("debt_due")[0];
        QVERIFY(!row.readAt && !row.archivedAt);
        // The one step up comes from the refresh; the archiving before it did not raise the
        // version.
        QCOMPARE(row.version, qint64(2));
        QCOMPARE(row.updatedAt, kNow + 120);

        // Read, same text: left alone.
        inbox.markRead(id);
        shop.setNow(kNow + 180);
        shop.refresh();
        row = shop.rows("debt_due")[0];
        // Opening the row again at this point would mark it unread at each refresh, and the user
        // could not get rid of it for the day.
        QCOMPARE(row.readAt, std::optional<qint64>(kNow + 60));
        QCOMPARE(row.version, qint64(2));

        // Next day the text changes: re-opened.
        shop.setNow(kNow + kDay);
        shop.refresh();
        row = shop.rows("debt_due")[0];
        // New text makes the row unread again, as the reader has not seen the new number of days.
        QVERIFY(!row.readAt);
        QCOMPARE(row.body, QStringLiteral("Maria \u00B7 VEN-9 vence em 2 dias."));
        QCOMPARE(row.version, qint64(3));

        // Deleted by the user: rewritten, but stays out of the inbox.
        inbox.remove(id);
        shop.setNow(kNow + 2 * kDay);
        shop.refresh();
        row = shop.rows("debt_due")[0];
        // The deletion mark survives the rewrite. This is the one thing the user can do that a
        // debt alert does not undo.
        QVERIFY(row.deletedAt);
        QCOMPARE(row.body, QStringLiteral("Maria \u00B7 VEN-9 vence em 1 dia."));
        QVERIFY(NotificationInboxService(*shop.db, shop.clock).entries().empty());

        // On the due day: no longer due; nothing new.
        shop.setNow(kNow + 3 * kDay);
        QCOMPARE(shop.refresh(), 0);
        QCOMPARE(shop.rows("debt_due").size(), size_t(1));
    }

    void debtRowArchivedOnDueDayAndWhenSettled_data()
    {
        QTest::addColumn<bool>("settle");
        QTest::newRow("due day") << false;
        QTest::newRow("settled") << true;
    }
    void debtRowArchivedOnDueDayAndWhenSettled()
    {
        QFETCH(bool, settle);
        AlertShop shop;
        // Due tomorrow, so the alert is raised first and both cases then take the debt out of the
        // window: one by paying it off, the other by letting the due day arrive.
        addCreditSale(shop, "s-9", "VEN-9", 5000, at(kMidnight + kDay));
        shop.refresh();
        if (settle)
            addAccountMovement(shop, "pay-1", "s-9", "payment", -5000);
        else
            shop.setNow(kNow + kDay);
        shop.refresh();
        const auto row = shop.rows("debt_due")[0];
        QVERIFY(row.archivedAt);
        QVERIFY(row.readAt);
    }

    void desktopSummary_data()
    {
        QTest::addColumn<int>("debts");
        QTest::addColumn<int>("lots");
        QTest::addColumn<int>("lowProducts");
        QTest::addColumn<QString>("body"); // empty: nothing shown
        // The summary names one kind alone, the first that has items, with its own count: the 2
        // lots and the product are not mentioned.
        QTest::newRow("debts first") << 3 << 2 << 1 << "3 dívidas precisam de atenção.";
        QTest::newRow("then lots") << 0 << 2 << 1 << "2 lotes precisam de atenção.";
        QTest::newRow("then low stock") << 0 << 0 << 4 << "4 produtos precisam de reposição.";
        QTest::newRow("nothing") << 0 << 0 << 0 << "";
    }
    void desktopSummary()
    {
        QFETCH(int, debts);
        QFETCH(int, lots);
        QFETCH(int, lowProducts);
        QFETCH(QString, body);
        AlertShop shop;
        for (int i = 0; i < debts; ++i)
            addCreditSale(shop, QStringLiteral("s-%1").arg(i), QStringLiteral("VEN-%1").arg(i), 1000,
                          at(kMidnight + 2 * kDay));
        // Present in all cases, even without lots; the negative minimum keeps it from being
        // counted among the low products.
        shop.addStockProduct("p-lots", "Leite", -1000000);
        shop.setBalance("p-lots", shop.warehouseId, 1000);
        for (int i = 0; i < lots; ++i)
            shop.addLot(QStringLiteral("lot-%1").arg(i), "p-lots", QStringLiteral("L%1").arg(i), kNow + kDay);
        for (int i = 0; i < lowProducts; ++i)
            shop.addStockProduct(QStringLiteral("p-%1").arg(i), "Sal", 0);

        // Writes the rows but shows nothing, as notify is off.
        QCOMPARE(shop.refresh(/*notify*/ false), debts + lots + lowProducts);
        QVERIFY(shop.desktop->shown.empty());
        // The rows exist by now and none is new, yet the summary is shown: it goes by the items
        // found and not by the rows written.
        QCOMPARE(shop.refresh(/*notify*/ true), debts + lots + lowProducts);
        if (body.isEmpty()) {
            QVERIFY(shop.desktop->shown.empty());
            return;
        }
        QCOMPARE(shop.desktop->shown.size(), size_t(1));
        QCOMPARE(shop.desktop->shown[0].body, body);
        QVERIFY(!shop.desktop->shown[0].title.isEmpty());
    }

    void failedDesktopNotificationKeepsTheRows()
    {
        AlertShop shop;
        shop.addStockProduct("p-1", "Sal", 0);
        shop.desktop->failShow = true;
        // The error reaches the caller, but the rows were stored before the desktop was asked, so
        // the alert is still in the inbox.
        QVERIFY_THROWS_EXCEPTION(NotificationError, shop.refresh(true));
        QCOMPARE(shop.rows("low_stock").size(), size_t(1));
    }

    void failedWriteLeavesNoRowOfTheCall()
    {
        AlertShop shop;
        shop.addStockProduct("p-1", "Sal", 0);
        addCreditSale(shop, "s-1", "VEN-1", 1000, at(kMidnight + 2 * kDay));
        // The last kind written is refused, after the others were written.
        shop.db->execute("CREATE TRIGGER no_debt_rows BEFORE INSERT ON notifications WHEN NEW.type = 'debt_due' "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        QVERIFY_THROWS_EXCEPTION(DatabaseError, shop.refresh());
        QCOMPARE(shop.count("notifications"), qint64(0));
    }

    void otherCompaniesAreLeftAlone()
    {
        AlertShop shop;
        shop.db->insert(shop.db->companies(), CompaniesCompanion::insert("company-2", kShopTime, kShopTime, "d2", "Outra"));
        // No balance is added, so a search across companies could take it for a product without
        // stock.
        auto p = ProductsCompanion::insert("p-other", kShopTime, kShopTime, "d2", "company-2", "Outro");
        shop.db->insert(shop.db->products(), p);
        auto n = NotificationsCompanion::insert("n-other", kShopTime, kShopTime, "d2", "company-2", "low_stock",
                                                "Stock baixo", "x");
        // Points at a product that does not exist. A cleanup that ignored the company would see an
        // alert without a low product and archive it.
        n.entityId = std::optional<QString>("p-gone");
        shop.db->insert(shop.db->notifications(), n);
        QCOMPARE(shop.refresh(), 0);
        // Counts open rows over all companies: the foreign row is still open and nothing was
        // added.
        QCOMPARE(shop.count("notifications", "archived_at IS NULL"), qint64(1));
    }

    void ledgerMovesRefreshAlerts()
    {
        AlertShop shop;
        shop.addStockedProduct("p-1", "Sal", 1000, 3000);
        // This refresher runs the alert service from within the ledger; the test itself does not
        // call refresh().
        AlertServiceRefresher refresher(*shop.db, shop.clock, shop.uuids);
        InventoryLedger ledger(*shop.db, refresher, shop.uuids, shop.clock);
        InventoryMove move{.companyId = shop.companyId,
                           .deviceId = shop.deviceId,
                           .productId = "p-1",
                           .quantityMilli = -2500,
                           .reason = "Venda",
                           .type = InventoryMovementType::sale,
                           .userId = shop.userId,
                           .warehouseId = shop.warehouseId,
                           .allowNegative = false,
                           .lotId = std::nullopt,
                           .referenceId = std::nullopt};
        QVERIFY(ledger.move(move).isSuccess());
        // 3000 - 2500 leaves 500, under the minimum of 1000.
        QCOMPARE(shop.rows("low_stock").size(), size_t(1));

        // A refused move writes nothing, alerts included.
        shop.db->execute("DELETE FROM notifications");
        // 500 is left and negative stock is not allowed, so selling 9000 has to fail.
        move.quantityMilli = -9000;
        QVERIFY(ledger.move(move).isFailure());
        QCOMPARE(shop.count("notifications"), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestAlertService)
#include "test_alert_service.moc"
