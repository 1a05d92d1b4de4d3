/*
 * Runs the cash session service against a shop fixture and checks that sales, expenses and the
 * page overview agree on which till holds which cash. Each test builds its own shop, drives the
 * service or the checkout, then reads the stored rows back instead of relying on return values
 * alone. Another computer is played by a different device id, passed to the service or written
 * straight into a session row. Time comes from the fixture's clock, moved by hand where a later
 * stamp matters. Amounts are integers in minor units, and a quantity of 1000 is one unit.
 */
#include "features/cash/domain/cash_queries.h"
#include "features/cash/domain/cash_session_service.h"
#include "features/expenses/domain/expense_service.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "features/pos/domain/pos_cart.h"
#include "features/pos/domain/pos_checkout.h"
#include "features/sales/domain/complete_sale.h"
#include "core/security/services/session_state.h"
#include "features/support/shop_fixture.h"

#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Ten minutes after the shop's starting time. It is built from whole seconds so that it compares
// equal after a round trip through the database, as closedAt and updatedAt do below.
const Timestamp kLater = Timestamp::fromSeconds(kShopTime.sqlSeconds() + 600);

// The amounts the cash page lists for a session, every row.
QList<qint64> movementAmounts(AppDatabase &db, const QString &sessionId)
{
    // Uses the SQL and binds that CashQueries hands to the list model, so the tests cover the
    // page's own filter and order. A query written here could agree with the service while the
    // page showed something else.
    const StreamListModel::Query query = CashQueries::movementsQuery(sessionId, 0);
    QList<qint64> out;
    for (const ResultRow &row : db.select(query.sql, query.binds))
        out << row.integer(u"amount_minor");
    return out;
}

// A shop with a register in the main warehouse, a product to sell and the
// main warehouse as primary.
struct CashShop : Shop {
    // The base Shop is complete before members are initialised, so db, uuids and clock exist by
    // the time service takes them. Moving those into this struct after service would break that.
    CashShop() : service(*db, uuids, clock)
    {
        addRegister(QStringLiteral("reg-1"), warehouseId);
        addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        // sellForCash states its price in the sale line, but the point of sale test hands this
        // product row to the cart, so 4500 has to be in the row as well.
        db->execute(QStringLiteral("UPDATE products SET sale_minor = 4500 WHERE id = 'p-1'"));
        // At 1000 to the unit this is 100 units, plenty for the one-unit sales made here.
        setBalance(QStringLiteral("p-1"), warehouseId, 100000);
        // The id in the JSON is written out by hand and has to equal the fixture's warehouseId,
        // where reg-1 stands.
        db->insert(db->appSettings(), AppSettingsCompanion::insert(QStringLiteral("inventory.primary_warehouse"),
                                                                   QStringLiteral("{\"id\":\"wh-main\"}"), kShopTime));
        // Sales are made by the signed-in user.
        setCurrentSessionUser(*db, *db->selectRow(db->users(), "WHERE id = ?", {userId}), clock);
    }

    // A register belongs to this computer unless a device is named, since an empty device falls
    // back to deviceId.
    void addRegister(const QString &id, const QString &warehouse, const QString &device = {},
                     const QString &name = QStringLiteral("Caixa"))
    {
        db->insert(db->cashRegisters(),
                   CashRegistersCompanion::insert(id, kShopTime, kShopTime, device.isEmpty() ? deviceId : device,
                                                  companyId, warehouse, name));
    }

    // A session written as another computer would have, arriving by sync.
    QString addSession(const QString &id, const QString &registerId, const QString &device, qint64 opening = 0,
                       Timestamp at = kShopTime)
    {
        // Skips the service on purpose: open() refuses a register that already has an open
        // session, and these rows must be able to create just that state. The status is left to
        // the table's default, which the tests rely on being open. The opener is the fixture's
        // user whatever the device, and `at` fills both the created and the updated stamp.
        db->insert(db->cashSessions(), CashSessionsCompanion::insert(id, at, at, device, registerId, userId, opening));
        return id;
    }

    // The amount is signed: a negative one takes cash out of the till. The kind stays "sale"
    // either way, so totals in these tests rest on the sign alone.
    void addMovement(const QString &sessionId, qint64 amount, bool deleted = false)
    {
        auto m = CashMovementsCompanion::insert(uuids.v7(), kShopTime, kShopTime, deviceId, sessionId,
                                                QStringLiteral("sale"), amount, QStringLiteral("Venda"), userId);
        // A deleted movement is still inserted, with its deletion stamp set, so that readers have
        // to filter it out themselves.
        if (deleted)
            m.deletedAt = std::optional<Timestamp>(kShopTime);
        db->insert(db->cashMovements(), m);
    }

    // A cash sale of one unit at 4500 paid with `cash`, into `session`.
    void sellForCash(qint64 cash, const std::optional<QString> &session)
    {
        InventoryLedger ledger(*db, AlertRefresher::none(), uuids, clock);
        CompleteSaleInput in;
        in.companyId = companyId;
        in.deviceId = deviceId;
        // Counts up before use, so the sales of one shop are numbered VEN-1, VEN-2 and so on.
        in.documentNumber = QStringLiteral("VEN-%1").arg(++sales_);
        in.lines = {{QStringLiteral("p-1"), QStringLiteral("Arroz"), 1000, 4500, 0, 0, 0}};
        // `cash` is what the customer hands over, not the price. 5000 against a total of 4500
        // leaves 500 of change, which goes out of the till as a movement of its own.
        in.payments = {{QStringLiteral("cash"), cash, std::nullopt}};
        in.userId = userId;
        in.warehouseId = warehouseId;
        in.cashSessionId = session;
        // A failing QVERIFY returns from this helper only. The test is marked failed, but its
        // caller carries on with the next line.
        QVERIFY(CompleteSale(*db, uuids, ledger, clock).call(in).isSuccess());
    }

    Company company() { return *db->selectRow(db->companies()); }
    // Dereferences the row without a check, so the id must exist.
    CashSession session(const QString &id) { return *db->selectRow(db->cashSessions(), "WHERE id = ?", {id}); }

    CashSessionService service;
    int sales_ = 0;
};

} // namespace

// Each private slot is run by QtTest as a test. A slot ending in _data fills a table for the slot
// of the same name, which then runs once per row and reads its columns with QFETCH.
class TestCashSessions : public QObject {
    Q_OBJECT

private slots:
    // Opening 1000, a cash sale of 5000 with 500 change and a cash expense
    // of 1200: 4300 expected; a count of 4000 is 300 short.
    void dayOfATill()
    {
        CashShop shop;
        const auto opened = shop.service.open(shop.deviceId, 1000, "reg-1", shop.userId);
        QVERIFY(opened.isSuccess());
        const QString id = opened.value();
        // The session is looked up by warehouse and device instead of reusing `id`, so the test
        // also fails if the lookup misses the till just opened: the sale's cash would then be
        // absent from the expected total.
        shop.sellForCash(5000, openCashSessionId(*shop.db, shop.warehouseId, shop.deviceId));
        ExpenseService expenses(*shop.db, shop.uuids, shop.clock);
        // The expense needs a category, and any will do. front() requires the service to return at
        // least one for this company.
        const QString category = expenses.categories(shop.companyId, shop.deviceId).value().front().id;
        // The expense finds its session from the payment method and the device, with no warehouse
        // given, and must land in the same till as the sale.
        QVERIFY(expenses.create(1200, expenses.cashSessionFor("cash", shop.deviceId), category, shop.companyId,
                                "Transporte", shop.deviceId, "cash", shop.userId)
                    .isSuccess());
        QCOMPARE(shop.service.expectedCash(id), std::optional<qint64>(4300));

        // Moves time on before closing, so the closing stamps can be told apart from the opening
        // ones.
        shop.clock.set(kLater);
        const auto closed = shop.service.close(4000, id, "user-1");
        QVERIFY(closed.isSuccess());
        // The difference is counted minus expected, 4000 - 4300 = -300: negative means cash is
        // missing, positive that there is too much.
        QCOMPARE(closed.value(), qint64(-300));
        const CashSession s = shop.session(id);
        QCOMPARE(s.status, QStringLiteral("closed"));
        // Closing stores the expected amount beside the count, so the closed row keeps both sides
        // of the difference.
        QCOMPARE(s.expectedMinor, std::optional<qint64>(4300));
        QCOMPARE(s.countedMinor, std::optional<qint64>(4000));
        QCOMPARE(s.closedBy, std::optional<QString>("user-1"));
        QCOMPARE(s.closedAt, std::optional<Timestamp>(kLater));
        QCOMPARE(s.updatedAt, kLater);
        // The remaining checks cover what closing must leave alone: who opened the till, when,
        // where and with how much. The version stays at 1 too. The creation time is compared in
        // whole seconds, the precision it is stored with.
        QCOMPARE(s.createdAt, Timestamp::fromSeconds(kShopTime.sqlSeconds()));
        QCOMPARE(s.openingMinor, qint64(1000));
        QCOMPARE(s.openedBy, shop.userId);
        QCOMPARE(s.deviceId, shop.deviceId);
        QCOMPARE(s.version, qint64(1));
    }

    // With no movements to add up, the expected cash is the opening itself. An SQL sum over no
    // rows is NULL, so this pins down that a real 0 is stored and not an empty value.
    void sessionWithoutMovementsExpectsItsOpening()
    {
        CashShop shop;
        const QString id = shop.service.open(shop.deviceId, 0, "reg-1", shop.userId).value();
        QCOMPARE(shop.service.close(0, id, shop.userId).value(), qint64(0));
        QCOMPARE(shop.session(id).expectedMinor, std::optional<qint64>(0));
    }

    // A movement deleted by sync or repair no longer counts toward the till.
    void closingCountsOnlyLiveMovements()
    {
        CashShop shop;
        const QString id = shop.service.open(shop.deviceId, 1000, "reg-1", shop.userId).value();
        shop.addMovement(id, 2500);
        shop.addMovement(id, 7000, /*deleted*/ true);
        shop.addMovement(id, -300);
        // 1000 + 2500 - 300 = 3200. Counting the deleted 7000 would give 10200.
        QCOMPARE(shop.service.expectedCash(id), std::optional<qint64>(3200));
        QCOMPARE(shop.service.close(3200, id, shop.userId).value(), qint64(0));
        QCOMPARE(shop.session(id).expectedMinor, std::optional<qint64>(3200));
        // The page's list matches what was summed.
        QCOMPARE(movementAmounts(*shop.db, id), (QList<qint64>{2500, -300}));
    }

    // A double click or a second computer: the first close stands.
    void sessionClosesOnce()
    {
        CashShop shop;
        const QString id = shop.service.open(shop.deviceId, 1000, "reg-1", shop.userId).value();
        QCOMPARE(shop.service.close(1200, id, shop.userId).value(), qint64(200));
        // Keeps the whole row, so the final comparison catches a change to any field and not just
        // to the count.
        const CashSession first = shop.session(id);
        // Without a later clock, a second close that rewrote the stamps could leave the same times
        // and go unnoticed.
        shop.clock.set(kLater);
        const auto again = shop.service.close(500, id, "user-1");
        QVERIFY(again.isFailure());
        // A second close is a validation failure with its own message, unlike the storage failure
        // given for an unknown session.
        QVERIFY(again.failure().isValidation());
        QCOMPARE(again.failure().message(), CashSessionService::kAlreadyClosedMessage);
        QVERIFY(shop.session(id) == first);
    }

    // An id that matches no row must not be mistaken for a session that is already closed, hence
    // the check on both the kind of failure and the message.
    void closingAnUnknownSessionFails()
    {
        CashShop shop;
        const auto result = shop.service.close(0, "nope", shop.userId);
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isStorage());
        QCOMPARE(result.failure().message(), CashSessionService::kCloseStorageMessage);
    }

    void openingRefusals_data()
    {
        QTest::addColumn<qint64>("opening");
        QTest::addColumn<QString>("registerId");
        QTest::addColumn<QString>("message");
        // One fault per row: -1 is the first amount below the allowed 0, and the other two rows
        // use a valid opening so that the register alone causes the refusal.
        QTest::newRow("negative") << qint64(-1) << "reg-1" << CashSessionService::kNegativeOpeningMessage;
        QTest::newRow("register already open") << qint64(0) << "reg-1" << CashSessionService::kAlreadyOpenMessage;
        QTest::newRow("unknown register") << qint64(0) << "nope" << CashSessionService::kOpenStorageMessage;
    }
    void openingRefusals()
    {
        QFETCH(qint64, opening);
        QFETCH(QString, registerId);
        QFETCH(QString, message);
        CashShop shop;
        // The expected message also selects the setup. The blocking session comes from device-2,
        // which shows that a register is taken whichever computer opened it.
        if (message == CashSessionService::kAlreadyOpenMessage)
            shop.addSession("s-other", "reg-1", "device-2");
        // Counted after the setup, so the blocking session is part of the baseline and the final
        // check means that the refused open added no row.
        const qint64 before = shop.count("cash_sessions");
        const auto result = shop.service.open(shop.deviceId, opening, registerId, shop.userId);
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), message);
        QCOMPARE(shop.count("cash_sessions"), before);
    }

    // Just an open session blocks a register; closed ones stay in the table without standing in
    // the way. The count filters on status because two sessions exist by the end.
    void closedRegisterOpensAgain()
    {
        CashShop shop;
        const QString first = shop.service.open(shop.deviceId, 100, "reg-1", shop.userId).value();
        QVERIFY(shop.service.close(100, first, shop.userId).isSuccess());
        QVERIFY(shop.service.open(shop.deviceId, 100, "reg-1", shop.userId).isSuccess());
        QCOMPARE(shop.count("cash_sessions", "status = 'open'"), qint64(1));
    }

    // Cash goes only to a session this computer opened in the sale's
    // warehouse: with two tills, each computer's cash stays in its own.
    void thisComputersSession_data()
    {
        QTest::addColumn<QStringList>("sessions"); // "id:register:device:deleted"
        QTest::addColumn<QString>("warehouse");    // empty: any register
        QTest::addColumn<QString>("expected");     // empty: none
        QTest::newRow("own session") << QStringList{"s1:reg-1:device-1:0"} << "wh-main" << "s1";
        QTest::newRow("another computer's only") << QStringList{"s1:reg-1:device-2:0"} << "wh-main" << "";
        QTest::newRow("two tills, own listed second")
            << QStringList{"s1:reg-1:device-2:0", "s2:reg-2:device-1:0"} << "wh-main" << "s2";
        QTest::newRow("own session elsewhere") << QStringList{"s1:reg-b:device-1:0"} << "wh-main" << "";
        QTest::newRow("own session, any warehouse") << QStringList{"s1:reg-b:device-1:0"} << "" << "s1";
        QTest::newRow("own deleted session") << QStringList{"s1:reg-1:device-1:1"} << "wh-main" << "";
        QTest::newRow("two of its own: the earliest")
            << QStringList{"s2:reg-2:device-1:0", "s1:reg-1:device-1:0"} << "wh-main" << "s1";
    }
    void thisComputersSession()
    {
        QFETCH(QStringList, sessions);
        QFETCH(QString, warehouse);
        QFETCH(QString, expected);
        CashShop shop;
        // reg-2 is registered to device-2, yet the rows open it from device-1. What makes a
        // session this computer's own is the device on the session, not the one on the register.
        shop.addRegister("reg-2", shop.warehouseId, "device-2");
        shop.addWarehouse("wh-b", "B01");
        shop.addRegister("reg-b", "wh-b");
        for (const QString &text : sessions) {
            // The fields are session id, register id, device and deleted flag, in that order. The
            // split does no checking, so a row of the table must hold all four.
            const QStringList f = text.split(':');
            // "s1" was opened first, whatever the order of the rows.
            const Timestamp at = Timestamp::fromSeconds(kShopTime.sqlSeconds() + (f[0] == "s1" ? 0 : 60));
            shop.addSession(f[0], f[1], f[2], 0, at);
            // Any value other than NULL marks the row as deleted; 1 is not meant as a real time.
            if (f[3] == "1")
                shop.db->execute("UPDATE cash_sessions SET deleted_at = 1 WHERE id = ?", {f[0]});
        }
        // An empty column becomes nullopt, which drops the warehouse condition. An empty string
        // would instead look for a warehouse with that id.
        const auto found = openCashSessionId(*shop.db, warehouse.isEmpty() ? std::nullopt : std::optional(warehouse),
                                             shop.deviceId);
        // No session gives a null QString, which Qt compares equal to the empty text in the table.
        QCOMPARE(found.value_or(QString()), expected);
    }

    // The point of sale follows the rule: another computer's open till in
    // the same warehouse takes none of this computer's cash.
    void posSaleLeavesAnotherComputersTillAlone()
    {
        CashShop shop;
        shop.addSession("theirs", "reg-1", "device-2");
        PosCart cart(*shop.db, shop.clock);
        QVERIFY(cart.setQuantity(*shop.db->selectRow(shop.db->products(), "WHERE id = 'p-1'"), 1000).isSuccess());
        PosPaymentRecord pay;
        pay.payments = {{QStringLiteral("cash"), 5000, std::nullopt}};
        QVERIFY(PosCheckout(*shop.db, shop.uuids, shop.clock).finish(cart, shop.company(), pay, std::nullopt).isSuccess());
        // The sale must go through even without a till of its own, leaving no cash movement
        // behind, not fail and not borrow the other session.
        QCOMPARE(shop.count("sales"), qint64(1));
        QCOMPARE(shop.count("cash_movements"), qint64(0));

        // A second register is needed because reg-1 is held by the other computer's session, so
        // open() would refuse it.
        shop.addRegister("reg-mine", shop.warehouseId);
        const QString own = shop.service.open(shop.deviceId, 0, "reg-mine", shop.userId).value();
        QVERIFY(cart.setQuantity(*shop.db->selectRow(shop.db->products(), "WHERE id = 'p-1'"), 1000).isSuccess());
        QVERIFY(PosCheckout(*shop.db, shop.uuids, shop.clock).finish(cart, shop.company(), pay, std::nullopt).isSuccess());
        QCOMPARE(shop.count("cash_movements", "cash_session_id = ?", {own}), qint64(2)); // cash in, change out
        QCOMPARE(shop.count("cash_movements", "cash_session_id = 'theirs'"), qint64(0));
        // 0 + 5000 in - 500 change = 4500, the price of the unit sold.
        QCOMPARE(shop.service.expectedCash(own), std::optional<qint64>(4500));
    }

    // The first visit makes "Caixa Principal" on the primary warehouse;
    // once another warehouse is the primary one, the next visit makes it a
    // till of its own and keeps the first, so the point of sale's cash
    // always has a till where it sells.
    void firstVisitMakesTheRegister()
    {
        // A plain Shop, since CashShop already brings a register and the primary warehouse
        // setting, and this test is about their absence.
        Shop shop;
        shop.addWarehouse("wh-b", "B01", false);
        CashSessionService service(*shop.db, shop.uuids, shop.clock);
        const Company company = *shop.db->selectRow(shop.db->companies());
        const auto first = service.overview(company);
        QVERIFY(first.isSuccess());
        QCOMPARE(first.value().registers.size(), size_t(1));
        const CashRegister made = first.value().registers[0].cashRegister;
        QCOMPARE(made.name, CashSessionService::kRegisterName);
        QCOMPARE(made.warehouseId, shop.warehouseId); // the one active warehouse
        QCOMPARE(made.deviceId, shop.deviceId);
        QCOMPARE(made.companyId, shop.companyId);
        QVERIFY(made.active);
        QCOMPARE(first.value().registers[0].warehouseName, QStringLiteral("Armazém A01"));
        QVERIFY(first.value().registers[0].openSessions.empty());

        // overview() writes a register when one is lacking, so repeating it must find the first
        // one and not add another on each visit.
        QCOMPARE(service.overview(company).value().registers.size(), size_t(1));

        // The comparison yields 1 for wh-b and 0 for the rest, so one statement swaps which
        // warehouse is active.
        shop.db->execute("UPDATE warehouses SET active = (id = 'wh-b')");
        shop.db->insert(shop.db->appSettings(), AppSettingsCompanion::insert("inventory.primary_warehouse",
                                                                            "{\"id\":\"wh-b\"}", kShopTime));
        const auto again = service.overview(company);
        QCOMPARE(again.value().registers.size(), size_t(2));
        // `chosen` is an index into registers, so it has to be read together with the list from
        // the same overview.
        const CashRegisterEntry &shown = again.value().registers[again.value().chosen];
        QCOMPARE(shown.cashRegister.warehouseId, QStringLiteral("wh-b"));
        QCOMPARE(shown.cashRegister.name, CashSessionService::kRegisterName);
        QCOMPARE(again.value().primaryWarehouseId, std::optional<QString>(QStringLiteral("wh-b")));
        QCOMPARE(service.overview(company).value().registers.size(), size_t(2));
    }

    // With no warehouse to put it on, overview() has to fail before writing, so no register
    // without a valid place is left behind.
    void noPrimaryWarehouseMakesNoRegister()
    {
        Shop shop;
        shop.db->execute("UPDATE warehouses SET active = 0");
        CashSessionService service(*shop.db, shop.uuids, shop.clock);
        const auto result = service.overview(*shop.db->selectRow(shop.db->companies()));
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), CashSessionService::kNoPrimaryWarehouseMessage);
        QCOMPARE(shop.count("cash_registers"), qint64(0));
    }

    // Two computers that each made their register before syncing: both
    // are listed, each with its session; this computer's till comes first.
    void severalRegistersNeverFail_data()
    {
        QTest::addColumn<bool>("openHere");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("nothing open: the primary's, made here") << false << "mine";
        QTest::newRow("open here: that till") << true << "other";
    }
    void severalRegistersNeverFail()
    {
        QFETCH(bool, openHere);
        QFETCH(QString, chosen);
        Shop shop;
        shop.addWarehouse("wh-b", "B01", false);
        CashSessionService service(*shop.db, shop.uuids, shop.clock);
        // The three registers share their name and times, so those cannot steer the choice. What
        // differs is the device, the warehouse and, later, the open session.
        for (const auto &[id, device, warehouse] : {std::tuple{"theirs", "device-2", "wh-main"},
                                                    std::tuple{"mine", "device-1", "wh-main"},
                                                    std::tuple{"other", "device-1", "wh-b"}})
            shop.db->insert(shop.db->cashRegisters(),
                            CashRegistersCompanion::insert(id, kShopTime, kShopTime, device, shop.companyId, warehouse,
                                                           CashSessionService::kRegisterName));
        QVERIFY(service.open("device-2", 500, "theirs", shop.userId).isSuccess());
        // This till stands in wh-b, which is not the primary warehouse, so choosing it shows that
        // a session open here outranks the primary one.
        if (openHere)
            QVERIFY(service.open(shop.deviceId, 100, "other", shop.userId).isSuccess());

        const auto overview = service.overview(*shop.db->selectRow(shop.db->companies()));
        QVERIFY(overview.isSuccess());
        const auto &registers = overview.value().registers;
        QCOMPARE(registers.size(), size_t(3));
        QCOMPARE(registers[overview.value().chosen].cashRegister.id, chosen);
        // The position of the other computer's register is not part of the rule, so it is searched
        // for by id.
        for (const auto &entry : registers) {
            if (entry.cashRegister.id != u"theirs")
                continue;
            QCOMPARE(entry.openSessions.size(), size_t(1));
            QVERIFY(!entry.openSessions[0].openedHere);
            QCOMPARE(entry.openSessions[0].expectedMinor, qint64(500));
            QCOMPARE(entry.openSessions[0].openedByName, QStringLiteral("Ana"));
        }
        // A register made here already covers the primary warehouse, so the overview must not add
        // a fourth.
        QCOMPARE(shop.count("cash_registers"), qint64(3));
    }

    // Two computers opened the same till before they synced: both sessions
    // show, this computer's first, and either can be closed.
    void twoOpenSessionsOfOneRegister()
    {
        CashShop shop;
        shop.addSession("theirs", "reg-1", "device-2", 700);
        // This computer's session is opened later than the other one, so finding it first in the
        // list proves that the device decides the order ahead of the opening time.
        shop.addSession("mine", "reg-1", shop.deviceId, 300, kLater);
        const auto overview = shop.service.overview(shop.company());
        const auto &sessions = overview.value().registers[0].openSessions;
        QCOMPARE(sessions.size(), size_t(2));
        QCOMPARE(sessions[0].session.id, QStringLiteral("mine"));
        QVERIFY(sessions[0].openedHere);
        QCOMPARE(sessions[1].session.id, QStringLiteral("theirs"));
        // Each close is measured against its own opening, 700 and 300. If the sessions of a
        // register were added together, neither difference would be 0.
        QCOMPARE(shop.service.close(700, "theirs", shop.userId).value(), qint64(0));
        QCOMPARE(shop.service.close(300, "mine", shop.userId).value(), qint64(0));
    }

    void movementsListInWrittenOrder()
    {
        CashShop shop;
        const QString id = shop.service.open(shop.deviceId, 0, "reg-1", shop.userId).value();
        // These movements carry the same time, so the time cannot settle their order; the list
        // still has to return them as they were written.
        for (qint64 amount : {100, 200, 300, 400, 500})
            shop.addMovement(id, amount);
        shop.addRegister("reg-x", shop.warehouseId);
        // The other session is on the same computer and in the same warehouse, so just the session
        // id can keep its amount of 1 out of the list.
        shop.addMovement(shop.addSession("other", "reg-x", shop.deviceId), 1); // not of this session
        QCOMPARE(movementAmounts(*shop.db, id), (QList<qint64>{100, 200, 300, 400, 500}));
    }
};

// Runs the tests under QCoreApplication, without a display. The .moc include below is needed
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestCashSessions)
#include "test_cash_sessions.moc"
