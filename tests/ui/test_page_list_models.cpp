// The lists of the pages (users, start page, onboarding, sales, deliveries,
// quotes, expenses, till, diagnostics and the stock pages: inventory, product
// stock, lots, movements, recent entries, counts, transfers, warehouses and
// locations, the movement figures) as models over a real database file,
// checked by QAbstractItemModelTester while they load, follow a write and are
// narrowed.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "features/cash/presentation/cash_page_model.h"
#include "features/deliveries/domain/sale_delivery_service.h"
#include "features/deliveries/presentation/deliveries_page_model.h"
#include "features/expenses/presentation/expenses_page_model.h"
#include "features/inventory/domain/lot_service.h"
#include "features/inventory/domain/stock_count_service.h"
#include "features/inventory/presentation/inventory_page_model.h"
#include "features/inventory/presentation/lots_page_model.h"
#include "features/inventory/presentation/movement_analytics_model.h"
#include "features/inventory/presentation/movements_page_model.h"
#include "features/inventory/presentation/product_choices_model.h"
#include "features/inventory/presentation/product_stock_page_model.h"
#include "features/inventory/presentation/stock_analytics_model.h"
#include "features/inventory/presentation/stock_counts_page_model.h"
#include "features/onboarding/presentation/onboarding_page_model.h"
#include "features/onboarding/presentation/startup_page_model.h"
#include "features/quotes/domain/quote_service.h"
#include "features/quotes/presentation/quotes_page_model.h"
#include "features/sales/presentation/sales_page_model.h"
#include "features/sales/sales_fixture.h"
#include "features/security/presentation/users_page_model.h"
#include "features/settings/presentation/diagnostics_page_model.h"
#include "features/transfers/domain/transfer_service.h"
#include "features/transfers/presentation/transfers_page_model.h"
#include "features/warehouses/domain/warehouse_service.h"
#include "features/warehouses/presentation/warehouses_page_model.h"
#include "ui/support/purchasing_shop.h"
#include "ui/support/stock_shop.h"
#include "ui/support/ui_test_support.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using namespace korvane;
using namespace korvane::test;

namespace {

QVariant roleValue(StreamListModel *model, int row, const char *role)
{
    return model->data(model->index(row), model->roleOf(role));
}


// The rows as text: the named roles of each row joined by spaces, rows by " | ".
QString shown(StreamListModel *model, const QStringList &roles)
{
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList values;
        for (const QString &role : roles)
            values << model->data(model->index(row), model->roleOf(role.toUtf8())).toString();
        rows << values.join(QLatin1Char(' '));
    }
    return rows.join(QStringLiteral(" | "));
}

void move(StockShop &s, const QString &product, const QString &warehouse, qint64 milli)
{
    auto db = s.shop.db();
    InventoryLedger ledger(*db);
    StockAdjustment a;
    a.companyId = s.shop.companyId();
    a.deviceId = QStringLiteral("device-abcd");
    a.productId = product;
    a.warehouseId = warehouse;
    a.userId = s.userId;
    a.operation = milli >= 0 ? StockAdjustmentOperation::add : StockAdjustmentOperation::remove;
    a.quantityMilli = std::abs(milli);
    a.reason = QStringLiteral("Acerto");
    QVERIFY(StockAdjustmentService(*db, ledger).adjust(a).isSuccess());
}

QString secondWarehouse(StockShop &s)
{
    const Result<QString> id = WarehouseService(*s.shop.db())
                                   .createWarehouse(s.shop.companyId(), QStringLiteral("device-abcd"),
                                                    QStringLiteral("Depósito"), QStringLiteral("b02"));
    return id.isSuccess() ? id.value() : QString();
}

QString newTransfer(StockShop &s)
{
    const QString depot = secondWarehouse(s);
    auto db = s.shop.db();
    InventoryLedger ledger(*db);
    NewTransfer t{s.shop.companyId(), QStringLiteral("device-abcd"), QStringLiteral("wh-1"), depot,
                  QStringLiteral("TRF-0001"), s.userId, {{s.rice, 2000}}};
    const Result<QString> id = TransferService(*db, UuidGenerator::instance(), ledger).create(t);
    return id.isSuccess() ? id.value() : QString();
}

QString newCount(StockShop &s)
{
    auto db = s.shop.db();
    InventoryLedger ledger(*db);
    const Result<QString> id =
        StockCountService(*db, UuidGenerator::instance(), ledger)
            .create({s.shop.companyId(), QStringLiteral("device-abcd"), QStringLiteral("INV-0001"), s.userId,
                     QStringLiteral("wh-1")});
    return id.isSuccess() ? id.value() : QString();
}

QString newLot(StockShop &s, const QString &batch)
{
    const Result<QString> id = LotService(*s.shop.db(), UuidGenerator::instance())
                                   .create({QStringLiteral("device-abcd"), s.rice, QStringLiteral("wh-1"), batch,
                                            QStringLiteral("2031-05-20")});
    return id.isSuccess() ? id.value() : QString();
}

// One list of a page: its view model, how the page points it at its rows, the
// rows once loaded, a write the list reads again and the rows after it, then
// a narrower choice (a search, another count) and the rows it leaves.
struct ListCase {
    const char *name;
    std::function<std::unique_ptr<StockPageModel>()> make;
    std::function<StreamListModel *(StockPageModel &)> list;
    QStringList roles;
    // After the page is ready, before the first answer is awaited.
    std::function<void(StockShop &, StockPageModel &)> open;
    QString loaded;
    std::function<void(StockShop &, StockPageModel &)> write;
    QString written;
    std::function<void(StockShop &, StockPageModel &)> narrow;
    QString narrowed;
};

template <typename Model>
std::unique_ptr<StockPageModel> make()
{
    return std::make_unique<Model>();
}

template <typename Model>
std::function<StreamListModel *(StockPageModel &)> list(StreamListModel *(Model::*get)())
{
    return [get](StockPageModel &page) { return (static_cast<Model &>(page).*get)(); };
}

const auto nothing = [](StockShop &, StockPageModel &) {};

const std::vector<ListCase> &listCases()
{
    static const std::vector<ListCase> cases{
        {"inventory", make<InventoryPageModel>, list(&InventoryPageModel::products), {"name", "quantity"}, nothing,
         QStringLiteral("Arroz Tio 5 kg 10 | Feijão manteiga 1 kg 5"),
         [](StockShop &s, StockPageModel &) { move(s, s.rice, QStringLiteral("wh-1"), -3000); },
         QStringLiteral("Arroz Tio 5 kg 7 | Feijão manteiga 1 kg 5"),
         [](StockShop &, StockPageModel &page) { static_cast<InventoryPageModel &>(page).setSearch(QStringLiteral(" feij")); },
         QStringLiteral("Feijão manteiga 1 kg 5")},
        {"product choices", make<ProductChoicesModel>, list(&ProductChoicesModel::matches), {"name", "unit"}, nothing,
         QStringLiteral("Arroz Tio 5 kg UN | Feijão manteiga 1 kg UN"),
         [](StockShop &s, StockPageModel &) {
             s.shop.db()->execute(QStringLiteral("UPDATE products SET name = 'Arroz Coco 5 kg' WHERE id = ?"), {s.rice});
         },
         QStringLiteral("Arroz Coco 5 kg UN | Feijão manteiga 1 kg UN"),
         [](StockShop &, StockPageModel &page) { static_cast<ProductChoicesModel &>(page).setSearch(QStringLiteral("manteiga")); },
         QStringLiteral("Feijão manteiga 1 kg UN")},
        {"product stock", make<ProductStockPageModel>, list(&ProductStockPageModel::movements),
         {"quantity", "reason", "warehouse"},
         [](StockShop &s, StockPageModel &page) { static_cast<ProductStockPageModel &>(page).setProductId(s.rice); },
         QStringLiteral("+10 Stock inicial Loja"),
         [](StockShop &s, StockPageModel &) { move(s, s.rice, QStringLiteral("wh-1"), -2500); },
         QStringLiteral("-2,5 Acerto Loja | +10 Stock inicial Loja"),
         [](StockShop &s, StockPageModel &page) { static_cast<ProductStockPageModel &>(page).setProductId(s.beans); },
         QStringLiteral("+5 Stock inicial Loja")},
        {"movements", make<MovementsPageModel>, list(&MovementsPageModel::movements), {"productName", "quantity"},
         [](StockShop &, StockPageModel &page) {
             auto &movements = static_cast<MovementsPageModel &>(page);
             movements.setRangeStart(0);
             movements.setRangeEnd(QDateTime::currentSecsSinceEpoch() + 86400);
         },
         QStringLiteral("Feijão manteiga 1 kg +5 UN | Arroz Tio 5 kg +10 UN"),
         [](StockShop &s, StockPageModel &) { move(s, s.beans, QStringLiteral("wh-1"), -1000); },
         QStringLiteral("Feijão manteiga 1 kg −1 UN | Feijão manteiga 1 kg +5 UN | Arroz Tio 5 kg +10 UN"),
         [](StockShop &, StockPageModel &page) {
             static_cast<MovementsPageModel &>(page).setRangeEnd(QDateTime::currentSecsSinceEpoch() - 86400);
         },
         QString()},
        {"recent entries", make<RecentEntriesModel>, list(&RecentEntriesModel::entries), {"productName", "quantity", "stock"},
         nothing, QStringLiteral("Feijão manteiga 1 kg 5 UN 5 UN | Arroz Tio 5 kg 10 UN 10 UN"),
         [](StockShop &s, StockPageModel &) { move(s, s.rice, QStringLiteral("wh-1"), 4000); },
         QStringLiteral("Arroz Tio 5 kg 4 UN 14 UN | Feijão manteiga 1 kg 5 UN 5 UN | Arroz Tio 5 kg 10 UN 14 UN"),
         nullptr, QString()},
        {"lots", make<LotsPageModel>, list(&LotsPageModel::lots), {"batchNumber", "productName", "expiry"}, nothing,
         QString(),
         [](StockShop &s, StockPageModel &) {
             newLot(s, QStringLiteral("L-7"));
             newLot(s, QStringLiteral("L-8"));
         },
         QStringLiteral("L-7 Arroz Tio 5 kg 20/05/2031 | L-8 Arroz Tio 5 kg 20/05/2031"), nullptr, QString()},
        {"transfers", make<TransfersPageModel>, list(&TransfersPageModel::transfers),
         {"documentNumber", "status", "source", "destination"}, nothing, QString(),
         [](StockShop &s, StockPageModel &) {
             const QString id = newTransfer(s);
             auto db = s.shop.db();
             InventoryLedger ledger(*db);
             QVERIFY(TransferService(*db, UuidGenerator::instance(), ledger).dispatch(id, s.userId).isSuccess());
         },
         QStringLiteral("TRF-0001 in_transit Loja Depósito"), nullptr, QString()},
        {"counts", make<StockCountsPageModel>, list(&StockCountsPageModel::counts), {"documentNumber", "status", "warehouse"},
         nothing, QString(), [](StockShop &s, StockPageModel &) { newCount(s); },
         QStringLiteral("INV-0001 draft Loja"), nullptr, QString()},
        {"count lines", make<StockCountDetailModel>, list(&StockCountDetailModel::lines),
         {"productName", "system", "counted", "difference"},
         [](StockShop &s, StockPageModel &page) { static_cast<StockCountDetailModel &>(page).setCountId(newCount(s)); },
         QStringLiteral("Arroz Tio 5 kg 10 —  | Feijão manteiga 1 kg 5 — "),
         [](StockShop &s, StockPageModel &) {
             auto db = s.shop.db();
             InventoryLedger ledger(*db);
             const QString item = db->selectFirst(QStringLiteral("SELECT id FROM stock_count_items WHERE product_id = ?"),
                                                  {s.beans})
                                      ->at(0)
                                      .toText();
             QVERIFY(StockCountService(*db, UuidGenerator::instance(), ledger).count(item, 4000).isSuccess());
         },
         QStringLiteral("Arroz Tio 5 kg 10 —  | Feijão manteiga 1 kg 5 4 -1"), nullptr, QString()},
        {"warehouses", make<WarehousesPageModel>, list(&WarehousesPageModel::warehouses), {"name", "active", "stock"},
         nothing, QStringLiteral("Loja 1 15"),
         [](StockShop &s, StockPageModel &) {
             secondWarehouse(s);
             move(s, s.beans, QStringLiteral("wh-1"), 1000);
         },
         QStringLiteral("Loja 1 16 | Depósito 0 0"), nullptr, QString()},
        {"locations", make<WarehousesPageModel>, list(&WarehousesPageModel::locations), {"code", "detail"},
         [](StockShop &, StockPageModel &page) {
             static_cast<WarehousesPageModel &>(page).showLocations(QStringLiteral("wh-1"));
         },
         QString(),
         [](StockShop &s, StockPageModel &) {
             WarehouseService service(*s.shop.db());
             const Warehouse shop = *service.primary(s.shop.companyId());
             QVERIFY(service.addLocation(shop, QStringLiteral("a1"), QStringLiteral("Corredor 1"), QStringLiteral("Prateleira 2"),
                                         QString()).isSuccess());
         },
         QStringLiteral("A1 Corredor 1 · Prateleira 2"), nullptr, QString()},
        {"top products", make<MovementAnalyticsModel>, list(&MovementAnalyticsModel::topProducts), {"name", "value"},
         [](StockShop &, StockPageModel &page) { static_cast<MovementAnalyticsModel &>(page).setChartMode(0); },
         QStringLiteral("Arroz Tio 5 kg 10 | Feijão manteiga 1 kg 5"),
         [](StockShop &s, StockPageModel &) { move(s, s.beans, QStringLiteral("wh-1"), 7000); },
         QStringLiteral("Feijão manteiga 1 kg 12 | Arroz Tio 5 kg 10"), nullptr, QString()},
        // The days with movements: today's.
        {"timeline", make<MovementAnalyticsModel>, list(&MovementAnalyticsModel::timeline), {"incoming", "outgoing"},
         nothing, QStringLiteral("15 0"),
         [](StockShop &s, StockPageModel &) { move(s, s.rice, QStringLiteral("wh-1"), -1500); },
         QStringLiteral("15 1,5"), nullptr, QString()},
    };
    return cases;
}

} // namespace

class PageListModelsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initUiTestEnvironment(); }
    void cleanup()
    {
        const QStringList messages = UiMessages::take();
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
    }

    void usersFollowTheTableRowByRow()
    {
        ShopFixture shop;
        shop.addCompany();
        const QString admin = shop.addRole(QStringLiteral("Administrador"), {QStringLiteral("users.manage")});
        const QString ana = shop.addUser(QStringLiteral("ana Tembe"), admin);
        DatabaseHandle database(shop.db());
        UsersPageModel page;
        StreamListModel *users = page.users();
        QAbstractItemModelTester tester(users, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(users->loading());
        page.setDatabase(&database);
        QTRY_COMPARE(users->count(), 1);
        QCOMPARE(roleValue(users, 0, "userId").toString(), ana);
        QCOMPARE(roleValue(users, 0, "initial").toString(), QStringLiteral("A"));
        QCOMPARE(roleValue(users, 0, "roleName").toString(), QStringLiteral("Administrador"));
        QCOMPARE(roleValue(users, 0, "active").toBool(), true);

        QSignalSpy resets(users, &QAbstractItemModel::modelReset);
        const QString rui = shop.addUser(QStringLiteral("Rui"), admin);
        QTRY_COMPARE(users->count(), 2);
        QCOMPARE(roleValue(users, 1, "userId").toString(), rui);

        shop.db()->execute(QStringLiteral("UPDATE users SET active = 0 WHERE id = ?"), {rui});
        QTRY_COMPARE(roleValue(users, 1, "active").toBool(), false);
        shop.db()->execute(QStringLiteral("UPDATE roles SET name = 'Gerente' WHERE id = ?"), {admin});
        QTRY_COMPARE(roleValue(users, 0, "roleName").toString(), QStringLiteral("Gerente"));
        QCOMPARE(resets.count(), 0);
        QVERIFY(!users->failed());
    }

    // Expenses come in newest first; the open shift's movements in the order written.
    void expensesAndTillMovementsFollowTheTable()
    {
        PurchasingShop fixture;
        auto db = fixture.shop.db();
        const QString c = fixture.shop.companyId();
        db->execute(QStringLiteral(
            "INSERT INTO cash_registers (id, created_at, updated_at, device_id, company_id, warehouse_id, name) "
            "VALUES ('reg-1', 1, 1, 'device-abcd', ?, 'wh-1', 'Caixa Principal')"),
                    {c});
        db->execute(QStringLiteral("INSERT INTO cash_sessions (id, created_at, updated_at, device_id, cash_register_id, "
                                   "opened_by, opening_minor) VALUES ('s-1', 1, 1, 'device-abcd', 'reg-1', ?, 1000)"),
                    {fixture.userId});
        db->execute(QStringLiteral("INSERT INTO expense_categories (id, created_at, updated_at, device_id, company_id, "
                                   "name) VALUES ('cat-1', 1, 1, 'device-abcd', ?, 'Energia')"),
                    {c});
        DatabaseHandle database(db);
        ExpensesPageModel expensesPage;
        CashPageModel cashPage;
        StreamListModel *expenses = expensesPage.expenses();
        StreamListModel *movements = cashPage.movements();
        QAbstractItemModelTester expensesTester(expenses, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester movementsTester(movements, QAbstractItemModelTester::FailureReportingMode::QtTest);
        expensesPage.setDatabase(&database);
        cashPage.setDatabase(&database);
        QTRY_VERIFY(expenses->empty());
        QTRY_VERIFY(cashPage.sessionOpen());
        QTRY_VERIFY(movements->empty());

        const auto addExpense = [&](const QString &id, qint64 at, qint64 amount) {
            db->execute(QStringLiteral("INSERT INTO expenses (id, created_at, updated_at, device_id, company_id, "
                                       "category_id, cash_session_id, description, amount_minor, payment_method, "
                                       "created_by) VALUES (?, ?, ?, 'device-abcd', ?, 'cat-1', 's-1', ?, ?, 'cash', ?)"),
                        {id, at, at, c, id, amount, fixture.userId});
            db->execute(QStringLiteral("INSERT INTO cash_movements (id, created_at, updated_at, device_id, "
                                       "cash_session_id, type, amount_minor, reason, user_id) VALUES "
                                       "(?, ?, ?, 'device-abcd', 's-1', 'expense', ?, ?, ?)"),
                        {QStringLiteral("m-") + id, at, at, -amount, id, fixture.userId});
        };
        addExpense(QStringLiteral("Carvao"), 100, 1250);
        QTRY_COMPARE(expenses->count(), 1);
        addExpense(QStringLiteral("Agua"), 200, 300);
        QTRY_COMPARE(expenses->count(), 2);
        QCOMPARE(roleValue(expenses, 0, "description").toString(), QStringLiteral("Agua"));
        QCOMPARE(roleValue(expenses, 1, "amount").toString(), QStringLiteral("- 12,50 MT"));
        QCOMPARE(roleValue(expenses, 1, "category_name").toString(), QStringLiteral("Energia"));

        QTRY_COMPARE(movements->count(), 2);
        QCOMPARE(roleValue(movements, 0, "reason").toString(), QStringLiteral("Carvao"));
        QCOMPARE(roleValue(movements, 1, "typeLabel").toString(), QStringLiteral("Despesa"));
        // A movement marked deleted leaves the list and the expected cash.
        db->execute(QStringLiteral("UPDATE cash_movements SET deleted_at = 300 WHERE id = 'm-Carvao'"));
        QTRY_COMPARE(movements->count(), 1);
        QTRY_COMPARE(cashPage.expectedText(), QStringLiteral("7,00 MT"));
    }

    void startPageListsTheActiveUsers()
    {
        ShopFixture shop;
        shop.addCompany();
        const QString role = shop.addRole(QStringLiteral("Vendedor"), {QStringLiteral("sales.create")});
        shop.addUser(QStringLiteral("Ana"), role);
        const QString rui = shop.addUser(QStringLiteral("Rui"), role);
        shop.addUser(QStringLiteral("Zé"), role);
        ProviderContainer container(ProviderContainer::Overrides{shop.db(), std::nullopt, {}});
        StartupPageModel page;
        StreamListModel *users = page.users();
        QAbstractItemModelTester tester(users, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_COMPARE(page.state(), StartupPageModel::SignIn);
        QCOMPARE(users->count(), 3);
        QCOMPARE(users->get(1).value(QStringLiteral("label")).toString(), QStringLiteral("Rui (%1)").arg(rui));
        QCOMPARE(users->get(1).value(QStringLiteral("hasPin")).toBool(), false);

        // Rui switched off: his row goes, the others stay as they were.
        QSignalSpy removed(users, &QAbstractItemModel::rowsRemoved);
        QSignalSpy resets(users, &QAbstractItemModel::modelReset);
        shop.db()->execute(QStringLiteral("UPDATE users SET active = 0 WHERE id = ?"), {rui});
        page.start();
        QTRY_COMPARE(users->count(), 2);
        QCOMPARE(users->get(0).value(QStringLiteral("name")).toString(), QStringLiteral("Ana"));
        QCOMPARE(users->get(1).value(QStringLiteral("name")).toString(), QStringLiteral("Zé"));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(resets.count(), 0);
    }

    void salesFollowTheTableRowByRow()
    {
        SalesShop shop;
        const QString waiting = shop.sell({saleLine(kArroz, 2000, 5000)}, {paid(QStringLiteral("cash"), 10000)}, false,
                                          false);
        shop.clock.advanceMillis(1000);
        const QString taken = shop.sell({saleLine(kAcucar, 1500, 8000)}, {paid(QStringLiteral("cash"), 12000)});
        DatabaseHandle database(shop.db);
        SalesPageModel page;
        StreamListModel *sales = page.sales();
        QAbstractItemModelTester tester(sales, QAbstractItemModelTester::FailureReportingMode::QtTest);
        page.setDatabase(&database);
        QTRY_COMPARE(sales->count(), 2);
        // Newest first, times in Maputo.
        QCOMPARE(roleValue(sales, 0, "saleId").toString(), taken);
        QCOMPARE(roleValue(sales, 0, "createdAt").toString(), QStringLiteral("2025-03-01 12:15:31.000"));
        QCOMPARE(roleValue(sales, 0, "total").toString(), QStringLiteral("120,00 MT"));
        QCOMPARE(roleValue(sales, 0, "status").toString(), QStringLiteral("paid"));
        QCOMPARE(roleValue(sales, 0, "delivery").toString(), QStringLiteral("Entregue"));
        QCOMPARE(roleValue(sales, 0, "pending").toBool(), false);
        QCOMPARE(roleValue(sales, 1, "delivery").toString(), QStringLiteral("Entrega pendente"));
        QCOMPARE(roleValue(sales, 1, "pending").toBool(), true);

        // A delivery changes its sale's row in place; a new sale comes in on top.
        QSignalSpy resets(sales, &QAbstractItemModel::modelReset);
        const SaleItem item = *shop.db->selectRow(shop.db->saleItems(), QStringLiteral("WHERE sale_id = ?"), {waiting});
        QVERIFY(SaleDeliveryService(*shop.db).deliver(item, 1000).isSuccess());
        QTRY_COMPARE(roleValue(sales, 1, "delivery").toString(), QStringLiteral("Parcialmente entregue"));
        shop.clock.advanceMillis(1000);
        const QString newest = shop.sell({saleLine(kArroz, 1000, 5000)}, {paid(QStringLiteral("cash"), 5000)});
        QTRY_COMPARE(sales->count(), 3);
        QCOMPARE(roleValue(sales, 0, "saleId").toString(), newest);
        QCOMPARE(roleValue(sales, 2, "saleId").toString(), waiting);
        QCOMPARE(resets.count(), 0);

        QVERIFY(shop.giveBack(newest, {{shop.itemOf(newest), 1000, true}}).isSuccess());
        QTRY_COMPARE(roleValue(sales, 0, "status").toString(), QStringLiteral("refunded"));
        QCOMPARE(page.statusLabel(QStringLiteral("refunded"), QStringLiteral("pt")), QStringLiteral("Reembolsada"));
        QCOMPARE(page.statusLabel(QStringLiteral("partially_refunded"), QStringLiteral("en")),
                 QStringLiteral("Partially refunded"));
    }

    void deliveriesNarrowAndFollow()
    {
        SalesShop shop;
        const QString older = shop.sell({saleLine(kArroz, 2000, 5000), saleLine(kAcucar, 1500, 8000)},
                                        {paid(QStringLiteral("cash"), 22000)}, false, false);
        shop.clock.advanceMillis(1000);
        const QString newer = shop.sell({saleLine(kArroz, 1000, 5000)}, {paid(QStringLiteral("cash"), 5000)}, false,
                                        false);
        DatabaseHandle database(shop.db);
        DeliveriesPageModel page;
        StreamListModel *rows = page.rows();
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(rows->loading());
        page.setDatabase(&database);
        QTRY_COMPARE(rows->count(), 3);
        QCOMPARE(page.saleCount(), 2);
        // Newest sale first; each sale's items close together as one card.
        const auto card = [&](int row) {
            return QStringLiteral("%1 %2 %3/%4/%5")
                .arg(roleValue(rows, row, "saleId").toString() == newer ? QStringLiteral("newer") : QStringLiteral("older"),
                     roleValue(rows, row, "description").toString())
                .arg(roleValue(rows, row, "itemCount").toInt())
                .arg(roleValue(rows, row, "firstOfCard").toBool())
                .arg(roleValue(rows, row, "lastOfCard").toBool());
        };
        QCOMPARE(card(0), QStringLiteral("newer p-arroz 1/1/1"));
        QCOMPARE(card(1), QStringLiteral("older p-arroz 2/1/0"));
        QCOMPARE(card(2), QStringLiteral("older p-acucar 2/0/1"));
        QCOMPARE(roleValue(rows, 2, "pendingText").toString(), QStringLiteral("1,5"));

        page.setSearch(QStringLiteral("  ACUCAR "));
        QCOMPARE(rows->count(), 1);
        QCOMPARE(card(0), QStringLiteral("older p-acucar 1/1/1"));
        QCOMPARE(page.saleCount(), 1);
        page.setSearch(QStringLiteral("nada"));
        QCOMPARE(page.saleCount(), 0);
        QVERIFY(page.anyPending());
        page.setSearch(QString());

        // Goods handed over leave the list row by row.
        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
        const auto items = shop.db->selectRows(shop.db->saleItems(), QStringLiteral("WHERE sale_id = ?"), {newer});
        QVERIFY(SaleDeliveryService(*shop.db).deliverAll(items).isSuccess());
        QTRY_COMPARE(rows->count(), 2);
        QCOMPARE(page.saleCount(), 1);
        QCOMPARE(card(0), QStringLiteral("older p-arroz 2/1/0"));
        QCOMPARE(resets.count(), 0);
        Q_UNUSED(older);
    }

    // Each run gives the same eight lines; a second run changes the values in place.
    void diagnosticsLinesChangeInPlace()
    {
        ShopFixture shop;
        shop.addCompany();
        ProviderContainer container(ProviderContainer::Overrides{shop.db(), std::nullopt, {}});
        DiagnosticsPageModel page;
        StreamListModel *lines = page.lines();
        QAbstractItemModelTester tester(lines, QAbstractItemModelTester::FailureReportingMode::QtTest);
        page.setContainer(&container);
        QCOMPARE(lines->count(), 0);
        page.run();
        QTRY_COMPARE(lines->count(), 8);
        QCOMPARE(roleValue(lines, 4, "label").toString(), QStringLiteral("Operações pendentes"));
        QCOMPARE(roleValue(lines, 4, "value").toString(), QStringLiteral("0"));

        QSignalSpy resets(lines, &QAbstractItemModel::modelReset);
        QSignalSpy changed(lines, &QAbstractItemModel::dataChanged);
        shop.db()->execute(QStringLiteral("INSERT INTO sync_operations (operation_id, entity_type, entity_id, operation, "
                                          "payload_json, checksum, version, status, device_id, created_at) VALUES "
                                          "('o1', 'sale', 's1', 'CREATE', '{}', 'x', 1, 'pending', 'd', 1)"));
        QTRY_VERIFY(!page.running());
        page.run();
        QTRY_COMPARE(roleValue(lines, 4, "value").toString(), QStringLiteral("1"));
        QCOMPARE(lines->count(), 8);
        QCOMPARE(resets.count(), 0);
        QVERIFY(!changed.isEmpty());
    }

    void onboardingOffersTheCurrencies()
    {
        OnboardingPageModel page;
        QAbstractItemModelTester tester(page.currencies(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList codes;
        for (int i = 0; i < page.currencies()->count(); ++i)
            codes << page.currencies()->get(i).value(QStringLiteral("code")).toString();
        QCOMPARE(codes, (QStringList{"MZN", "USD", "EUR", "ZAR"}));
    }

    // Newest first; an edit updates its row in place, an archive takes it
    // out; the labels follow the language.
    void quotesFollowTheTableRowByRow()
    {
        ShopFixture shop;
        const QString company = shop.addCompany();
        const QString user = shop.addUser(QStringLiteral("Ana"), shop.addRole(QStringLiteral("Admin"), {}));
        auto db = shop.db();
        db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code) "
                                   "VALUES ('wh-1', 1, 1, 'device-abcd', ?, 'Loja', 'A01')"),
                    {company});
        db->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, "
                                   "sale_minor) VALUES ('p-1', 1, 1, 'device-abcd', ?, 'Arroz', 1000)"),
                    {company});
        FixedClock clock(Timestamp::fromSeconds(1740824130));
        QuoteService service(*db, UuidGenerator::instance(), clock);
        auto make = [&](const char *kind) {
            return service.create(company, QStringLiteral("device-abcd"), QString::fromLatin1(kind),
                                  {{QStringLiteral("p-1"), QStringLiteral("Arroz"), 2000, 1000}}, user,
                                  QStringLiteral("wh-1")).value();
        };
        const QString first = make("quote");
        clock.advanceMillis(60000);

        DatabaseHandle database(db);
        QuotesPageModel page;
        StreamListModel *quotes = page.quotes();
        QAbstractItemModelTester tester(quotes, QAbstractItemModelTester::FailureReportingMode::QtTest);
        page.setDatabase(&database);
        QTRY_COMPARE(quotes->count(), 1);
        const QString day = QDateTime::fromSecsSinceEpoch(1740824130).toString(QStringLiteral("dd/MM/yyyy"));
        QCOMPARE(roleValue(quotes, 0, "subtitle").toString(), QStringLiteral("Cotação · Rascunho · ") + day);
        QCOMPARE(roleValue(quotes, 0, "total").toString(), QStringLiteral("20,00 MT"));

        QSignalSpy resets(quotes, &QAbstractItemModel::modelReset);
        const QString second = make("budget");
        QTRY_COMPARE(quotes->count(), 2);
        QCOMPARE(roleValue(quotes, 0, "quoteId").toString(), second);
        auto stored = [&](const QString &id) { return *db->selectRow(db->quotes(), QStringLiteral("WHERE id = ?"), {id}); };
        QVERIFY(service.update(stored(first), QStringLiteral("quote"),
                               {{QStringLiteral("p-1"), QStringLiteral("Arroz"), 3000, 1000}}).isSuccess());
        QTRY_COMPARE(roleValue(quotes, 1, "total").toString(), QStringLiteral("30,00 MT"));
        QVERIFY(service.archive(stored(second)).isSuccess());
        QTRY_COMPARE(quotes->count(), 1);
        QCOMPARE(roleValue(quotes, 0, "quoteId").toString(), first);
        QCOMPARE(resets.count(), 0);

        page.setLanguage(QStringLiteral("en"));
        QTRY_COMPARE(roleValue(quotes, 0, "subtitle").toString(), QStringLiteral("Quotation · Draft · ") + day);
    }

    void listsFollowTheTableRowByRow_data()
    {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < listCases().size(); ++i)
            QTest::newRow(listCases()[i].name) << int(i);
    }

    // Rows that stay keep their delegates: a write changes, adds or removes
    // rows one by one, never by a reset.
    void listsFollowTheTableRowByRow()
    {
        QFETCH(int, index);
        const ListCase &c = listCases()[size_t(index)];
        StockShop shop;
        DatabaseHandle database(shop.shop.db());
        const std::unique_ptr<StockPageModel> page = c.make();
        StreamListModel *rows = c.list(*page);
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        page->setDatabase(&database);
        QTRY_VERIFY(page->ready());
        c.open(shop, *page);
        QTRY_VERIFY_WITH_TIMEOUT(!rows->loading(), 8000);
        QTRY_COMPARE(shown(rows, c.roles), c.loaded);

        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
        c.write(shop, *page);
        QTRY_COMPARE_WITH_TIMEOUT(shown(rows, c.roles), c.written, 8000);
        QCOMPARE(resets.count(), 0);
        QVERIFY2(!rows->failed(), qPrintable(rows->error()));

        if (c.narrow) {
            c.narrow(shop, *page);
            QTRY_COMPARE_WITH_TIMEOUT(shown(rows, c.roles), c.narrowed, 8000);
            QVERIFY2(!rows->failed(), qPrintable(rows->error()));
        }
    }

    // The products page's figures: the bars and the days keep their rows
    // (keyed by product and by day) while the stock moves.
    void productsPageFiguresFollowTheStock()
    {
        StockShop shop;
        DatabaseHandle database(shop.shop.db());
        StockAnalyticsModel figures;
        StreamListModel *bars = figures.bars();
        StreamListModel *days = figures.days();
        QAbstractItemModelTester barsTester(bars, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester daysTester(days, QAbstractItemModelTester::FailureReportingMode::QtTest);
        figures.setDatabase(&database);
        figures.setCompanyId(shop.shop.companyId());
        figures.componentComplete();
        QTRY_COMPARE(shown(bars, {"name", "valueText"}), QStringLiteral("Arroz Tio 5 kg 10 UN | Feijão manteiga 1 kg 5 UN"));
        QCOMPARE(bars->get(1).value(QStringLiteral("fraction")).toDouble(), 0.5);
        QVERIFY(days->empty());

        QSignalSpy resets(bars, &QAbstractItemModel::modelReset);
        move(shop, shop.beans, QStringLiteral("wh-1"), 7000);
        QTRY_COMPARE(shown(bars, {"name", "valueText"}), QStringLiteral("Feijão manteiga 1 kg 12 UN | Arroz Tio 5 kg 10 UN"));
        QCOMPARE(bars->get(0).value(QStringLiteral("fraction")).toDouble(), 1.0);
        QCOMPARE(bars->get(1).value(QStringLiteral("fraction")).toDouble(), 10.0 / 12.0);
        QCOMPARE(resets.count(), 0);

        figures.setTimelineMode(true);
        QTRY_COMPARE(shown(days, {"incomingText", "outgoingText"}), QStringLiteral("22 0"));
        QSignalSpy dayResets(days, &QAbstractItemModel::modelReset);
        move(shop, shop.rice, QStringLiteral("wh-1"), -5500);
        QTRY_COMPARE(shown(days, {"incomingText", "outgoingText"}), QStringLiteral("22 5,5"));
        QCOMPARE(days->get(0).value(QStringLiteral("outgoingFraction")).toDouble(), 0.25);
        QCOMPARE(dayResets.count(), 0);
    }
};

QTEST_MAIN(PageListModelsTest)
#include "test_page_list_models.moc"
