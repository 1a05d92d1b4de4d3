// The lists of the pages (users, start page, onboarding, sales and a sale's
// items and payments, deliveries, quotes, expenses, till, diagnostics,
// purchases, contacts, taxes, categories and brands, the product forms'
// choices, cash registers and the
// stock pages: inventory, product stock, lots, movements, recent entries,
// counts, transfers, warehouses and locations, the movement figures, the
// product detail's tabs, expense categories, backups and sync conflicts) as
// models over a real database file, checked by QAbstractItemModelTester while
// they load, follow a write and are narrowed.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "core/database/audit_trail.h"
#include "features/backups/presentation/backup_page_model.h"
#include "features/cash/presentation/cash_page_model.h"
#include "features/categories/domain/category_brand_service.h"
#include "features/categories/presentation/categories_page_model.h"
#include "features/contacts/domain/contact_service.h"
#include "features/contacts/presentation/contacts_page_model.h"
#include "features/debts/domain/debt_service.h"
#include "features/debts/presentation/debts_page_model.h"
#include "features/deliveries/domain/sale_delivery_service.h"
#include "features/deliveries/presentation/deliveries_page_model.h"
#include "features/expenses/presentation/expenses_page_model.h"
#include "features/finance/presentation/finance_page_model.h"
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
#include "core/shop/shop_context.h"
#include "features/onboarding/presentation/onboarding_page_model.h"
#include "features/onboarding/presentation/startup_page_model.h"
#include "features/products/domain/product_catalog.h"
#include "features/products/presentation/new_product_form_model.h"
#include "features/products/presentation/product_detail_model.h"
#include "features/products/presentation/product_edit_model.h"
#include "features/purchases/domain/purchase_receipts.h"
#include "features/purchases/presentation/purchases_page_model.h"
#include "features/quotes/domain/quote_service.h"
#include "features/quotes/presentation/quote_detail_model.h"
#include "features/quotes/presentation/quotes_page_model.h"
#include "features/sales/domain/complete_sale.h"
#include "features/sales/presentation/sale_detail_model.h"
#include "features/sales/presentation/sales_page_model.h"
#include "features/sales/sales_fixture.h"
#include "features/security/domain/user_admin_service.h"
#include "features/security/presentation/users_page_model.h"
#include "features/settings/domain/business_rules.h"
#include "features/settings/presentation/business_rules_page_model.h"
#include "features/settings/presentation/diagnostics_page_model.h"
#include "features/synchronization/presentation/sync_records_model.h"
#include "features/transfers/domain/transfer_service.h"
#include "features/transfers/presentation/transfers_page_model.h"
#include "features/warehouses/domain/warehouse_service.h"
#include "features/warehouses/presentation/warehouses_page_model.h"
#include "ui/support/credit_seed.h"
#include "ui/support/purchasing_shop.h"
#include "ui/support/stock_shop.h"
#include "ui/support/ui_test_support.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/QQmlParserStatus>

#include <functional>
#include <memory>
#include <type_traits>

using namespace korvane;
using namespace korvane::test;

namespace {

// Reads one cell by role name, so the tests name roles as the page's delegates do and do not
// depend on the numbers the model gives them. The result stays a QVariant: callers pick
// toString(), toBool() or toInt() to suit the role.
QVariant roleValue(StreamListModel *model, int row, const char *role)
{
    return model->data(model->index(row), model->roleOf(role));
}


// The rows as text: the named roles of each row joined by spaces, rows by " | ".
QString shown(StreamListModel *model, const QStringList &roles)
{
    // A list with no rows gives an empty text, which is why the cases write QString() for a list
    // that should be empty. An empty role still adds its separating space: name "Arroz Tio 5 kg",
    // system "10", counted "—" and an empty difference give "Arroz Tio 5 kg 10 — ", and the row
    // separator then makes it two spaces before the bar.
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList values;
        for (const QString &role : roles)
            values << model->data(model->index(row), model->roleOf(role.toUtf8())).toString();
        rows << values.join(QLatin1Char(' '));
    }
    // Comparing the whole list as one text checks row order, row count and values in a single
    // step, and a failed comparison prints both lists in full.
    return rows.join(QStringLiteral(" | "));
}

// Moves stock through the adjustment service, so the balance and the movement are written together
// as a page would cause them to be. Quantities are in thousandths: 7000 adds 7 units and -3000
// takes 3 out. A failed adjustment marks the test failed, but QVERIFY leaves just this helper and
// the caller runs on.
void move(StockShop &s, const QString &product, const QString &warehouse, qint64 milli)
{
    auto db = s.shop.db();
    InventoryLedger ledger(*db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system());
    StockAdjustment a;
    a.companyId = s.shop.companyId();
    a.deviceId = QStringLiteral("device-abcd");
    a.productId = product;
    a.warehouseId = warehouse;
    a.userId = s.userId;
    // The sign of `milli` picks the operation, and the service gets the amount without its sign;
    // zero would count as an addition.
    a.operation = milli >= 0 ? StockAdjustmentOperation::add : StockAdjustmentOperation::remove;
    a.quantityMilli = std::abs(milli);
    // This text comes back as the movement's reason in the expected rows, such as "-2,5 Acerto
    // Loja" and "Acerto -3"; changing it here breaks those cases.
    a.reason = QStringLiteral("Acerto");
    QVERIFY(StockAdjustmentService(*db, ledger).adjust(a).isSuccess());
}

// Adds a warehouse next to the fixture's "wh-1" and returns its id, or an empty text when the
// service refuses. The new warehouse starts inactive and without stock: the warehouses case shows
// it as "Depósito 0 0" while the shop reads "Loja 1 16".
QString secondWarehouse(StockShop &s)
{
    const Result<QString> id = WarehouseService(*s.shop.db(), UuidGenerator::instance(), Clock::system())
                                   .createWarehouse(s.shop.companyId(), QStringLiteral("device-abcd"),
                                                    QStringLiteral("Depósito"), QStringLiteral("b02"));
    return id.isSuccess() ? id.value() : QString();
}

// Creates a transfer of 2 units of rice from "wh-1" to a warehouse made here for it, and returns
// the document's id or an empty text on failure. Dispatching is left to the caller, which the
// transfers case does to reach in_transit.
QString newTransfer(StockShop &s)
{
    const QString depot = secondWarehouse(s);
    auto db = s.shop.db();
    InventoryLedger ledger(*db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system());
    NewTransfer t{s.shop.companyId(), QStringLiteral("device-abcd"), QStringLiteral("wh-1"), depot, s.userId,
                  {{s.rice, 2000}}};
    const Result<QString> id = TransferService(*db, UuidGenerator::instance(), ledger, Clock::system()).create(t);
    return id.isSuccess() ? id.value() : QString();
}

// The first number of a series this year on this shop's computer.
QString firstNumber(const char *prefix)
{
    // arg() binds before the +, so the year goes into the pattern first and the prefix is put in
    // front: "TRF" in 2030 gives "TRF-2030-000001-DEVI". The year is the UTC one, and the case
    // list takes it once, when it is first built.
    return QLatin1String(prefix) + QStringLiteral("-%1-000001-DEVI").arg(QDateTime::currentDateTimeUtc().date().year());
}

// Opens a stock count of "wh-1" and returns its id. The new count is a draft that already has a
// line per stocked product, with the system quantity filled in and no counted one; the count lines
// case starts from there.
QString newCount(StockShop &s)
{
    auto db = s.shop.db();
    InventoryLedger ledger(*db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system());
    const Result<QString> id =
        StockCountService(*db, UuidGenerator::instance(), ledger, Clock::system())
            .create({s.shop.companyId(), QStringLiteral("device-abcd"), s.userId, QStringLiteral("wh-1")});
    return id.isSuccess() ? id.value() : QString();
}

// Both lots of the lots case come from here with the same product, warehouse and expiry, so the
// batch number is what tells their rows apart. The date is stored as 2031-05-20 and shown as
// 20/05/2031.
QString newLot(StockShop &s, const QString &batch)
{
    const Result<QString> id = LotService(*s.shop.db(), UuidGenerator::instance(), Clock::system())
                                   .create({QStringLiteral("device-abcd"), s.rice, QStringLiteral("wh-1"), batch,
                                            QStringLiteral("2031-05-20")});
    return id.isSuccess() ? id.value() : QString();
}

// One list of a page: its view model, how the page points it at its rows, the
// rows once loaded, a write the list reads again and the rows after it, then
// a narrower choice (a search, another count) and the rows it leaves.
// A list shows `loaded`, then `written` after the write with no reset, then
// `narrowed` after the narrowing where there is one, never failing.
void followsRowByRow(StreamListModel *rows, const QStringList &roles, const QString &loaded,
                     const std::function<void()> &write, const QString &written,
                     const std::function<void()> &narrow, const QString &narrowed)
{
    // The end of loading is awaited with a longer limit than the default five seconds of QTRY. The
    // comparison after it polls too, since a list pointed at other rows by the case's open step
    // may still be on its way to them.
    QTRY_VERIFY_WITH_TIMEOUT(!rows->loading(), 30000);
    QTRY_COMPARE(shown(rows, roles), loaded);

    // The spy starts after the first load, so filling the list the first time may reset the model
    // without failing the case. What counts is the write that follows.
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    // A QVERIFY that fails inside the write returns from the write alone. The test goes on to the
    // comparison below, so a refused write can show up as two failures: its own and rows that do
    // not reach the expected text.
    write();
    QTRY_COMPARE_WITH_TIMEOUT(shown(rows, roles), written, 30000);
    // Read only once the written rows have arrived, so the count covers the whole way from the
    // first text to the second. It is not read again after the narrowing, which is therefore free
    // to reset the list.
    QCOMPARE(resets.count(), 0);
    QVERIFY2(!rows->failed(), qPrintable(rows->error()));

    // A case without a narrowing passes nullptr, which makes an empty std::function that tests
    // false here; its `narrowed` text is then not looked at.
    if (narrow) {
        narrow();
        QTRY_COMPARE_WITH_TIMEOUT(shown(rows, roles), narrowed, 30000);
        QVERIFY2(!rows->failed(), qPrintable(rows->error()));
    }
}

// One list of a stock page, described as data so that a single test body can run them all. The
// function fields are called in the order make, list, open, write, narrow, each given the shop and
// page of that run; the texts are in the form shown() returns. The cases are shared and constant,
// so a run must keep its state in the shop and the page.
struct ListCase {
    // Becomes the name of the data row in the test output, so one case can be run alone by that
    // name.
    const char *name;
    // Builds a new page for the run. The case holds a factory and not a page because the case list
    // outlives the single tests.
    std::function<std::unique_ptr<StockPageModel>()> make;
    // Fetches the list from the page that `make` built. It casts the page to its own type without
    // a check, so both fields must be given the same model class.
    std::function<StreamListModel *(StockPageModel &)> list;
    // The roles compared, in the order their values appear in the texts below; a changed order
    // here needs the same change in `loaded`, `written` and `narrowed`.
    QStringList roles;
    // After the page is ready, before the first answer is awaited.
    std::function<void(StockShop &, StockPageModel &)> open;
    // The rows before the write; an empty text means a list without rows.
    QString loaded;
    // Gets the page as well as the shop, though the stock lists follow the database by themselves
    // and the cases leave the page alone.
    std::function<void(StockShop &, StockPageModel &)> write;
    // The rows after the write, with the other rows it touches. In the recent entries case, adding
    // 4 rice puts a new row with 14 UN in stock on top and also turns the stock in the older rice
    // row from 10 UN to 14 UN, since that role tells the present balance.
    QString written;
    // Changes what the page asks for (its search, its product, its end date) and not the data;
    // nullptr where the case has no such step.
    std::function<void(StockShop &, StockPageModel &)> narrow;
    QString narrowed;
};

// Makes the factory for a case: make<LotsPageModel> is a function that returns a new page behind
// the base class. The model must be default constructible, since its services are handed over
// later by the test.
template <typename Model>
std::unique_ptr<StockPageModel> make()
{
    return std::make_unique<Model>();
}

// Turns a getter such as &LotsPageModel::lots into a function on the base class, so lists of
// unlike pages fit one field. The cast is static: a getter of one model in a case whose `make`
// builds another is undefined behaviour that the compiler does not report.
template <typename Model>
std::function<StreamListModel *(StockPageModel &)> list(StreamListModel *(Model::*get)())
{
    return [get](StockPageModel &page) { return (static_cast<Model &>(page).*get)(); };
}

// For cases that need no opening step. The test calls `open` without asking whether it is set, so
// nullptr in that field would throw std::bad_function_call; PageCase differs, there a null `open`
// is skipped.
const auto nothing = [](StockShop &, StockPageModel &) {};

// Built on the first call and kept until the program ends. The data function stores an index into
// this vector and the test body looks the case up again, which works because both see the same,
// unchanged vector.
const std::vector<ListCase> &listCases()
{
    // The inventory case comes first: 10 rice less 3 leaves 7 while the beans keep 5. Its search "
    // feij" has a leading space and a small letter and must still find "Feijão manteiga 1 kg", so
    // the page has to trim it and ignore case.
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
             // Renames the rice straight in the table. "Arroz Coco" still sorts before "Feijão",
             // so the row keeps its place and just its text changes. The list gets no hint from
             // the page and must notice the write by itself.
             s.shop.db()->execute(QStringLiteral("UPDATE products SET name = 'Arroz Coco 5 kg' WHERE id = ?"), {s.rice});
         },
         QStringLiteral("Arroz Coco 5 kg UN | Feijão manteiga 1 kg UN"),
         [](StockShop &, StockPageModel &page) { static_cast<ProductChoicesModel &>(page).setSearch(QStringLiteral("manteiga")); },
         QStringLiteral("Feijão manteiga 1 kg UN")},
        {"product stock", make<ProductStockPageModel>, list(&ProductStockPageModel::movements),
         {"quantity", "reason", "warehouse"},
         [](StockShop &s, StockPageModel &page) { static_cast<ProductStockPageModel &>(page).setProductId(s.rice); },
         QStringLiteral("+10 Stock inicial Loja"),
         [](StockShop &s, StockPageModel &) {
             // Comes before a move with a fraction here, in the timeline case and in the figures
             // test; the moves of whole units go without it.
             s.sellByWeight(s.rice); // 2,5 kg taken out
             // The removal must arrive as a new row above the opening stock, with -2500
             // thousandths written "-2,5". Narrowing then switches the page to the beans, whose
             // list holds nothing but their own opening entry of 5.
             move(s, s.rice, QStringLiteral("wh-1"), -2500);
         },
         QStringLiteral("-2,5 Acerto Loja | +10 Stock inicial Loja"),
         [](StockShop &s, StockPageModel &page) { static_cast<ProductStockPageModel &>(page).setProductId(s.beans); },
         QStringLiteral("+5 Stock inicial Loja")},
        {"movements", make<MovementsPageModel>, list(&MovementsPageModel::movements), {"productName", "quantity"},
         [](StockShop &, StockPageModel &page) {
             // The range must take in both the opening stock and the write still to come. It
             // therefore runs from the epoch to 86400 seconds, one day, past the present moment.
             auto &movements = static_cast<MovementsPageModel &>(page);
             movements.setRangeStart(0);
             movements.setRangeEnd(QDateTime::currentSecsSinceEpoch() + 86400);
         },
         QStringLiteral("Feijão manteiga 1 kg +5 UN | Arroz Tio 5 kg +10 UN"),
         [](StockShop &s, StockPageModel &) { move(s, s.beans, QStringLiteral("wh-1"), -1000); },
         QStringLiteral("Feijão manteiga 1 kg −1 UN | Feijão manteiga 1 kg +5 UN | Arroz Tio 5 kg +10 UN"),
         [](StockShop &, StockPageModel &page) {
             // With the end set a day back, the movements written a moment ago fall outside the
             // range and the list must become empty. In the rows before this, the quantity taken
             // out has the minus sign "−", not the hyphen the product stock list uses.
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
             // The ids are not needed and a refused lot is not reported here; it would show as a
             // missing row in the comparison. The list starts empty, so both rows have to come in
             // as insertions.
             newLot(s, QStringLiteral("L-7"));
             newLot(s, QStringLiteral("L-8"));
         },
         QStringLiteral("L-7 Arroz Tio 5 kg 20/05/2031 | L-8 Arroz Tio 5 kg 20/05/2031"), nullptr, QString()},
        {"transfers", make<TransfersPageModel>, list(&TransfersPageModel::transfers),
         {"documentNumber", "status", "source", "destination"}, nothing, QString(),
         [](StockShop &s, StockPageModel &) {
             // Creating and dispatching are two writes, and the list may show the transfer between
             // them in its earlier state. The comparison polls, so it waits for in_transit with
             // source "Loja" and destination "Depósito".
             const QString id = newTransfer(s);
             auto db = s.shop.db();
             InventoryLedger ledger(*db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system());
             // Uses a ledger of its own, because the one newTransfer() worked with ended with that
             // call. The failure of this check would leave just the lambda.
             QVERIFY(TransferService(*db, UuidGenerator::instance(), ledger, Clock::system()).dispatch(id, s.userId).isSuccess());
         },
         firstNumber("TRF") + QStringLiteral(" in_transit Loja Depósito"), nullptr, QString()},
        {"counts", make<StockCountsPageModel>, list(&StockCountsPageModel::counts), {"documentNumber", "status", "warehouse"},
         nothing, QString(), [](StockShop &s, StockPageModel &) { newCount(s); },
         firstNumber("INV") + QStringLiteral(" draft Loja"), nullptr, QString()},
        {"count lines", make<StockCountDetailModel>, list(&StockCountDetailModel::lines),
         {"productName", "system", "counted", "difference"},
         [](StockShop &s, StockPageModel &page) { static_cast<StockCountDetailModel &>(page).setCountId(newCount(s)); },
         QStringLiteral("Arroz Tio 5 kg 10 —  | Feijão manteiga 1 kg 5 — "),
         [](StockShop &s, StockPageModel &) {
             auto db = s.shop.db();
             InventoryLedger ledger(*db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system());
             // The line is looked up by product alone, which names one row because this shop's
             // database has a single count. The result is dereferenced unchecked: the beans' line
             // exists because the case's open step created the count.
             const QString item = db->selectFirst(QStringLiteral("SELECT id FROM stock_count_items WHERE product_id = ?"),
                                                  {s.beans})
                                      ->at(0)
                                      .toText();
             // Counting 4 where the system holds 5 gives the row its counted value and the
             // difference, 4 - 5 = -1. The rice line keeps its dash, as it has not been counted.
             QVERIFY(StockCountService(*db, UuidGenerator::instance(), ledger, Clock::system()).count(item, 4000).isSuccess());
         },
         QStringLiteral("Arroz Tio 5 kg 10 —  | Feijão manteiga 1 kg 5 4 -1"), nullptr, QString()},
        {"warehouses", make<WarehousesPageModel>, list(&WarehousesPageModel::warehouses), {"name", "active", "stock"},
         nothing, QStringLiteral("Loja 1 15"),
         [](StockShop &s, StockPageModel &) {
             // Two kinds of change in one write: a warehouse row comes in, and the stock of the
             // existing row changes. The shop's 15 is the sum of 10 rice and 5 beans, so one more
             // of beans makes it 16.
             secondWarehouse(s);
             move(s, s.beans, QStringLiteral("wh-1"), 1000);
         },
         QStringLiteral("Loja 1 16 | Depósito 0 0"), nullptr, QString()},
        {"locations", make<WarehousesPageModel>, list(&WarehousesPageModel::locations), {"code", "detail"},
         [](StockShop &, StockPageModel &page) {
             // The page lists the locations of one warehouse at a time, so it has to be told which
             // before the list can answer. "wh-1" has none at first, hence the empty text.
             static_cast<WarehousesPageModel &>(page).showLocations(QStringLiteral("wh-1"));
         },
         QString(),
         [](StockShop &s, StockPageModel &) {
             WarehouseService service(*s.shop.db(), UuidGenerator::instance(), Clock::system());
             // The location is added to the warehouse row itself and not to an id, so the primary
             // one is read first. The fixture must have a primary warehouse, as the result is
             // dereferenced without a check.
             const Warehouse shop = *service.primary(s.shop.companyId());
             // The code goes in as "a1" and is listed as "A1"; the aisle and the shelf are joined
             // with " · " into the detail text.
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
         [](StockShop &s, StockPageModel &) {
             // The day's row stays and its second figure changes: incoming is the 10 + 5 of
             // opening stock, 15, and outgoing goes from 0 to 1,5. A second row here would mean
             // the movements were not grouped by day.
             s.sellByWeight(s.rice);
             move(s, s.rice, QStringLiteral("wh-1"), -1500);
         },
         QStringLiteral("15 1,5"), nullptr, QString()},
    };
    return cases;
}


// The pages beyond stock, over a PurchasingShop: the same walk as ListCase,
// the rows seeded before the page opens.
struct PageCase {
    // Doubles as the data row's name, as in ListCase.
    const char *name;
    // These pages are held as plain QObjects, so the test reaches them through the "services"
    // property and the lambdas cast back to the real type.
    std::function<std::unique_ptr<QObject>()> make;
    std::function<StreamListModel *(QObject &)> list;
    QStringList roles;
    // Runs before the services exist, so the rows are there for the first load. It may be null,
    // which the cash registers and expense categories use because the page itself makes their
    // first rows.
    std::function<void(PurchasingShop &)> seed;
    // After the page has its database; a list read once is asked for here.
    std::function<void(QObject &)> open;
    QString loaded;
    // Gets the page too: the lists that are not followed live have to be asked again at the end of
    // the write, as the cash registers and expense categories do.
    std::function<void(PurchasingShop &, QObject &)> write;
    QString written;
    // Needs no shop, unlike the one in ListCase, since narrowing here is a query typed into the
    // page.
    std::function<void(QObject &)> narrow;
    QString narrowed;
};

// The counterpart of make() for PageCase. Deleting the page through the QObject pointer is sound
// because QObject's destructor is virtual.
template <typename Model>
std::unique_ptr<QObject> page()
{
    return std::make_unique<Model>();
}

// The counterpart of list() for PageCase, with the same condition: the getter's class must be the
// one the case builds, because the cast from QObject is not checked.
template <typename Model>
std::function<StreamListModel *(QObject &)> pageList(StreamListModel *(Model::*get)())
{
    return [get](QObject &page) { return (static_cast<Model &>(page).*get)(); };
}

// Gives a case's lambda its page under the real type. It is an unchecked cast, so `Model` has to
// match the page<> of the same case.
template <typename Model>
Model &as(QObject &page)
{
    return static_cast<Model &>(page);
}

// Receives one product from the supplier "sup-1" and returns the purchase id, or an empty text
// when refused. Quantity is in thousandths and cost in hundredths per whole unit: 2000 at 7500 is
// 2 × 75,00, a total of 150,00 MT.
QString receive(PurchasingShop &s, qint64 atSeconds, const QString &product, qint64 milli, qint64 costMinor)
{
    auto db = s.shop.db();
    // The fixed time makes the document's year, its order and its shown time known. 1740824130 is
    // 10:15:30 UTC on 1 March 2025, so the number begins COM-2025 and the page shows 01/03/2025
    // 12:15, two hours ahead in Maputo. With the system clock the expected texts would change from
    // day to day.
    FixedClock clock(Timestamp::fromSeconds(atSeconds));
    InventoryLedger ledger(*db, AlertRefresher::none(), UuidGenerator::instance(), clock);
    const Result<QString> id = PurchaseReceipts(*db, UuidGenerator::instance(), ledger, clock)
                                   .receive(requireCompany(*db), QStringLiteral("sup-1"), {{product, milli, costMinor}},
                                            s.userId);
    return id.isSuccess() ? id.value() : QString();
}

// Adds a customer through the service under the shop's company and device. The callers drop the id
// and look the customer up by name later, so a refusal would show as a missing row.
QString newCustomer(PurchasingShop &s, const QString &name, const QString &phone)
{
    const Result<QString> id = ContactService(*s.shop.db(), UuidGenerator::instance(), Clock::system())
                                   .add(ContactTable::Customers, s.shop.companyId(), QStringLiteral("device-abcd"), name,
                                        phone);
    return id.isSuccess() ? id.value() : QString();
}

// The contact and category services take the version of the row being changed, so callers read it
// right before the call. The table name is put in with arg() because SQL cannot bind a table name;
// callers pass fixed names.
qint64 versionOf(PurchasingShop &s, const QString &table, const QString &id)
{
    return s.shop.integer(QStringLiteral("SELECT version FROM %1 WHERE id = ?").arg(table), {id});
}

// Finds a row by its exact name, marked deleted or not. The name must be unique in the table,
// since the query sets no order and takes one value.
QString idNamed(PurchasingShop &s, const QString &table, const QString &name)
{
    return s.shop.text(QStringLiteral("SELECT id FROM %1 WHERE name = ?").arg(table), {name});
}

// Reads the debts afresh and records the payment against the one that belongs to the sale, because
// the service wants the debt as it now stands and not just an id. 2000 is 20,00 MT. When no debt
// matches, nothing is written and nothing fails here; the caller's row check has to notice.
void payDebt(PurchasingShop &s, const QString &saleId, qint64 amountMinor)
{
    DebtService debts(*s.shop.db(), UuidGenerator::instance(), Clock::system());
    for (const CustomerDebt &debt : debts.debts(s.shop.companyId()))
        if (debt.saleId == saleId)
            QVERIFY(debts.recordPayment(amountMinor, debt, QStringLiteral("device-abcd")).isSuccess());
}

// Reads the debts again so that the one handed over already carries the payment made before. The
// caller pays the whole remaining amount first, as with the 8000 owed on "s-2".
void removeSettledDebt(PurchasingShop &s, const QString &saleId)
{
    DebtService debts(*s.shop.db(), UuidGenerator::instance(), Clock::system());
    for (const CustomerDebt &debt : debts.debts(s.shop.companyId()))
        if (debt.saleId == saleId)
            QVERIFY(debts.removeSettled(debt).isSuccess());
}

// Categories and brands share one service, and `kind` picks which of the two is written. The order
// of the calls matters to the form tests, whose lists keep the order of entry.
void addTaxonomy(PurchasingShop &s, TaxonomyKind kind, const QString &name)
{
    QVERIFY(CategoryBrandService(*s.shop.db(), UuidGenerator::instance(), Clock::system()).create(kind, name).isSuccess());
}

// The percentage is text, as typed into the page, with a decimal comma: "16" is listed as 16,0%
// and "2,5" as 2,5%.
void addTax(PurchasingShop &s, const QString &name, const QString &percent, bool included, qint64 atSeconds)
{
    const Result<bool> added = BusinessRules(*s.shop.db(), UuidGenerator::instance())
                                   .addTax(name, percent, included, Timestamp::fromSeconds(atSeconds));
    // Two things are checked: the call must not fail, and the value it returns must be true, since
    // a successful call can still answer false.
    QVERIFY(added.isSuccess() && added.value());
}

// Kept for the whole run and indexed by the data rows, in the same way as listCases().
const std::vector<PageCase> &pageCases()
{
    // In the purchases case the second receipt comes 60 seconds after the first and takes number
    // 000002. Its 1500 thousandths at 60,00 make 1,5 × 60,00 = 90,00 MT, and it must appear above
    // the first one.
    static const std::vector<PageCase> cases{
        // Newest first.
        {"purchases", page<PurchasesPageModel>, pageList(&PurchasesPageModel::purchases),
         {"document_number", "supplier_name", "total"},
         [](PurchasingShop &s) { receive(s, 1740824130, s.rice, 2000, 7500); }, nullptr,
         QStringLiteral("COM-2025-000001-DEVI Distribuidora Maputo 150,00 MT"),
         [](PurchasingShop &s, QObject &) { receive(s, 1740824190, s.sugar, 1500, 6000); },
         QStringLiteral("COM-2025-000002-DEVI Distribuidora Maputo 90,00 MT | "
                        "COM-2025-000001-DEVI Distribuidora Maputo 150,00 MT"),
         nullptr, QString()},
        // An edit stays in place, a removal leaves; the search matches the phone too.
        {"contacts", page<ContactsPageModel>, pageList(&ContactsPageModel::contacts), {"name", "phone", "balance"},
         [](PurchasingShop &s) {
             // Ana's phone begins with 84 like that of Zé, added later, so the query " 84777" has
             // to match on more than the first digits; its leading space must not count.
             newCustomer(s, QStringLiteral("Ana Tembe"), QStringLiteral("841234567"));
             newCustomer(s, QStringLiteral("Rui Mondlane"), QStringLiteral("821112223"));
         },
         nullptr, QStringLiteral("Ana Tembe 841234567 0,00 MT | Rui Mondlane 821112223 0,00 MT"),
         [](PurchasingShop &s, QObject &) {
             ContactService contacts(*s.shop.db(), UuidGenerator::instance(), Clock::system());
             // The id is looked up under the old name, which has to happen before the rename
             // below.
             const QString rui = idNamed(s, QStringLiteral("customers"), QStringLiteral("Rui Mondlane"));
             // The version is read for Rui's own row at the moment of the update. Name and phone
             // both change, and the row must show the two new values without leaving its place in
             // the list.
             QVERIFY(contacts.updateCustomer(rui, versionOf(s, QStringLiteral("customers"), rui),
                                             QStringLiteral("Rui Mondlane Jr"), QStringLiteral("829999999"))
                         .isSuccess());
             newCustomer(s, QStringLiteral("Zé Cossa"), QStringLiteral("847770000"));
             const QString ana = idNamed(s, QStringLiteral("customers"), QStringLiteral("Ana Tembe"));
             // With Ana gone, the edit, the new row and the removal reach the list from one write
             // step. The comparison polls until the final state, Rui above Zé, whatever steps it
             // sees in between.
             QVERIFY(contacts.removeCustomer(ana, versionOf(s, QStringLiteral("customers"), ana)).isSuccess());
         },
         QStringLiteral("Rui Mondlane Jr 829999999 0,00 MT | Zé Cossa 847770000 0,00 MT"),
         [](QObject &p) { as<ContactsPageModel>(p).setQuery(QStringLiteral(" 84777")); },
         QStringLiteral("Zé Cossa 847770000 0,00 MT")},
        // Newest sale first; a payment changes its debt in place; the search
        // keeps one customer's.
        {"debts", page<DebtsPageModel>, pageList(&DebtsPageModel::debts), {"customerName", "statusText", "remaining"},
         [](PurchasingShop &s) {
             addCustomer(s, QStringLiteral("c-1"), QStringLiteral("Ana Tembe"));
             addCustomer(s, QStringLiteral("c-2"), QStringLiteral("Rui Mondlane"));
             // A sale of 100,00 with 60,00 still owed, two hours old. What was paid at the sale
             // does not count as settling: the debt reads "Não liquidada" until a payment is
             // recorded on it.
             addCreditSale(s, QStringLiteral("s-1"), QStringLiteral("VD-0001"), QStringLiteral("c-1"), 10000, 6000,
                           nowSeconds() - 7200, std::nullopt);
             // An hour newer than the other sale, so it is listed first. The payment of 20,00 on
             // "s-1" must then leave the order as it is and turn that row into "Parcialmente
             // liquidada" with 60 - 20 = 40,00 MT.
             addCreditSale(s, QStringLiteral("s-2"), QStringLiteral("VD-0002"), QStringLiteral("c-2"), 8000, 8000,
                           nowSeconds() - 3600, std::nullopt);
         },
         nullptr, QStringLiteral("Rui Mondlane Não liquidada 80,00 MT | Ana Tembe Não liquidada 60,00 MT"),
         [](PurchasingShop &s, QObject &) { payDebt(s, QStringLiteral("s-1"), 2000); },
         QStringLiteral("Rui Mondlane Não liquidada 80,00 MT | Ana Tembe Parcialmente liquidada 40,00 MT"),
         // Accents and case do not matter.
         [](QObject &p) { as<DebtsPageModel>(p).setQuery(QStringLiteral("ÂNA")); },
         QStringLiteral("Ana Tembe Parcialmente liquidada 40,00 MT")},
        {"taxes", page<BusinessRulesPageModel>, pageList(&BusinessRulesPageModel::taxes),
         {"name", "percent", "included"},
         [](PurchasingShop &s) { addTax(s, QStringLiteral("IVA"), QStringLiteral("16"), false, 100); }, nullptr,
         QStringLiteral("IVA 16,0% false"),
         [](PurchasingShop &s, QObject &) { addTax(s, QStringLiteral("Taxa turística"), QStringLiteral("2,5"), true, 200); },
         QStringLiteral("IVA 16,0% false | Taxa turística 2,5% true"), nullptr, QString()},
        // By name; a rename moves its row, a removal takes it out.
        {"categories", page<CategoriesPageModel>, pageList(&CategoriesPageModel::categories), {"name"},
         [](PurchasingShop &s) {
             addTaxonomy(s, TaxonomyKind::category, QStringLiteral("Mercearia"));
             addTaxonomy(s, TaxonomyKind::category, QStringLiteral("Bebidas"));
             // A brand among the categories' seed: it must not show up in the categories list,
             // although both come from the same page and service.
             addTaxonomy(s, TaxonomyKind::brand, QStringLiteral("Tio"));
         },
         nullptr, QStringLiteral("Bebidas | Mercearia"),
         [](PurchasingShop &s, QObject &) {
             CategoryBrandService service(*s.shop.db(), UuidGenerator::instance(), Clock::system());
             const QString drinks = idNamed(s, QStringLiteral("categories"), QStringLiteral("Bebidas"));
             // Bebidas was first by name; as Sumos it has to move to the end. With Limpeza added
             // the list reads Limpeza, Mercearia, Sumos, so this one write needs a move and an
             // insertion and still no reset.
             QVERIFY(service.rename(TaxonomyKind::category, drinks, versionOf(s, QStringLiteral("categories"), drinks),
                                    QStringLiteral("Sumos"))
                         .isSuccess());
             addTaxonomy(s, TaxonomyKind::category, QStringLiteral("Limpeza"));
         },
         QStringLiteral("Limpeza | Mercearia | Sumos"),
         [](QObject &p) { as<CategoriesPageModel>(p).setQuery(QStringLiteral("category"), QStringLiteral(" MERC")); },
         QStringLiteral("Mercearia")},
        {"brands", page<CategoriesPageModel>, pageList(&CategoriesPageModel::brands), {"name"},
         [](PurchasingShop &s) {
             addTaxonomy(s, TaxonomyKind::brand, QStringLiteral("Tio"));
             addTaxonomy(s, TaxonomyKind::brand, QStringLiteral("Coco"));
             // The reverse of the categories case: a category that the brands list must leave out.
             addTaxonomy(s, TaxonomyKind::category, QStringLiteral("Mercearia"));
         },
         nullptr, QStringLiteral("Coco | Tio"),
         [](PurchasingShop &s, QObject &) {
             // The brand is removed by id alone, while a rename also needs the row's version. Coco
             // leaves from the top, Sol comes in there, and Tio keeps its row.
             QVERIFY(CategoryBrandService(*s.shop.db(), UuidGenerator::instance(), Clock::system())
                         .remove(TaxonomyKind::brand, idNamed(s, QStringLiteral("brands"), QStringLiteral("Coco")))
                         .isSuccess());
             addTaxonomy(s, TaxonomyKind::brand, QStringLiteral("Sol"));
         },
         QStringLiteral("Sol | Tio"),
         [](QObject &p) { as<CategoriesPageModel>(p).setQuery(QStringLiteral("brand"), QStringLiteral("ti")); },
         QStringLiteral("Tio")},
        // A first visit makes the main register; the list is by name and read
        // again on reload.
        {"cash registers", page<CashPageModel>, pageList(&CashPageModel::registers), {"name", "warehouseName"}, nullptr,
         nullptr, QStringLiteral("Caixa Principal Loja"),
         [](PurchasingShop &s, QObject &p) {
             const Result<QString> depot = WarehouseService(*s.shop.db(), UuidGenerator::instance(), Clock::system())
                                               .createWarehouse(s.shop.companyId(), QStringLiteral("device-abcd"),
                                                                QStringLiteral("Depósito"), QStringLiteral("b02"));
             // Guards the value() below: on a failure the lambda ends here, before an id is taken
             // from a result that has none.
             QVERIFY(depot.isSuccess());
             // The register is tied to the new warehouse, so its row can show "Depósito" next to
             // the name. It sorts before "Caixa Principal", which makes this an insertion above a
             // row that stays.
             s.shop.db()->execute(QStringLiteral("INSERT INTO cash_registers (id, created_at, updated_at, device_id, "
                                                 "company_id, warehouse_id, name) VALUES ('reg-2', 2, 2, "
                                                 "'device-abcd', ?, ?, 'Caixa Armazém')"),
                                  {s.shop.companyId(), depot.value()});
             // This list does not follow the table; without the reload the new register would not
             // appear and the comparison would time out.
             as<CashPageModel>(p).reload();
         },
         QStringLiteral("Caixa Armazém Depósito | Caixa Principal Loja"), nullptr, QString()},
        // The expense dialog's choices, read each time it opens; a first
        // opening makes the default ones. No service adds a category past
        // those: the rows are written as another computer's sync writes them.
        {"expense categories", page<ExpensesPageModel>, pageList(&ExpensesPageModel::categories), {"name"}, nullptr,
         [](QObject &p) { as<ExpensesPageModel>(p).prepare(); },
         QStringLiteral("Energia | Transporte | Salários | Internet | Aluguer | Manutenção | Outros"),
         [](PurchasingShop &s, QObject &p) {
             auto db = s.shop.db();
             // The new category has to come after the seven default ones, so the list cannot be in
             // order of name, which would put "Combustível" ahead of "Energia".
             db->execute(QStringLiteral("INSERT INTO expense_categories (id, created_at, updated_at, device_id, "
                                        "company_id, name) VALUES ('cat-x', 2, 2, 'device-other', ?, 'Combustível')"),
                         {s.shop.companyId()});
             // Raises the version with the name, as a change that arrives from elsewhere does. The
             // renamed row must stay first, showing the new text.
             db->execute(QStringLiteral("UPDATE expense_categories SET name = 'Energia e água', version = version + 1 "
                                        "WHERE company_id = ? AND name = 'Energia'"),
                         {s.shop.companyId()});
             // The opening done before the first comparison may not have finished although its
             // rows are already visible. Waiting until the page is idle keeps the second prepare()
             // from meeting the first.
             QTRY_VERIFY(!as<ExpensesPageModel>(p).busy());
             as<ExpensesPageModel>(p).prepare();
         },
         QStringLiteral("Energia e água | Transporte | Salários | Internet | Aluguer | Manutenção | Outros | "
                        "Combustível"),
         nullptr, QString()},
        // Newest first: a received row waiting comes in on top, a resolved
        // one leaves, a new version of the received row renames it in place.
        // Only a sync with another computer writes these: the rows are inserted
        // as it inserts them.
        {"sync conflicts", page<SyncRecordsModel>, pageList(&SyncRecordsModel::conflicts), {"conflictId", "title"},
         [](PurchasingShop &s) {
             // "k0" is the newest of the three but already resolved, so it must not be listed;
             // "waiting" and "open" both are. The title is built from the entity type and the
             // received payload: 'products' with the name "Arroz 5 kg" gives "Produto · Arroz 5
             // kg", while a sale shows its document number.
             s.shop.db()->execute(QStringLiteral(
                 "INSERT INTO sync_conflicts (id, entity_type, entity_id, local_payload_json, remote_payload_json, "
                 "status, created_at) VALUES "
                 "('k1', 'products', 'p-1', '{}', '{\"data\":{\"name\":\"Arroz 5 kg\"}}', 'open', 100), "
                 "('k2', 'sales', 's-9', '{}', '{\"data\":{\"document_number\":\"VEN-2026-000004-BBBB\"}}', "
                 "'waiting', 200), "
                 "('k0', 'products', 'p-3', '{}', '{}', 'resolved', 300)"));
         },
         nullptr, QStringLiteral("k2 Venda · VEN-2026-000004-BBBB | k1 Produto · Arroz 5 kg"),
         [](PurchasingShop &s, QObject &) {
             auto db = s.shop.db();
             db->execute(QStringLiteral(
                 "INSERT INTO sync_conflicts (id, entity_type, entity_id, local_payload_json, remote_payload_json, "
                 "status, created_at) VALUES "
                 "('k3', 'customers', 'c-4', '{}', '{\"data\":{\"name\":\"Ana Tembe\"}}', 'waiting', 400)"));
             // Resolving is a change of status and not a deletion, so the list has to drop the row
             // because of its filter.
             db->execute(QStringLiteral("UPDATE sync_conflicts SET status = 'resolved' WHERE id = 'k1'"));
             // The id stays "k2" while the number in the payload goes from 000004 to 000005. The
             // row must be recognised as the same one and change its title, below the new "k3",
             // whose time of 400 puts it on top.
             db->execute(QStringLiteral("UPDATE sync_conflicts SET remote_payload_json = "
                                        "'{\"data\":{\"document_number\":\"VEN-2026-000005-BBBB\"}}' WHERE id = 'k2'"));
         },
         QStringLiteral("k3 Cliente · Ana Tembe | k2 Venda · VEN-2026-000005-BBBB"), nullptr, QString()},
    };
    return cases;
}

// Makes a complete cash sale of one product at a chosen time and returns its id, or an empty text
// when refused. Going through the sale service gives the product page's sales tab the same rows a
// till would leave.
QString sell(PurchasingShop &s, qint64 atSeconds, const QString &number, const QString &product, qint64 milli,
             qint64 priceMinor)
{
    auto db = s.shop.db();
    FixedClock clock(Timestamp::fromSeconds(atSeconds));
    InventoryLedger ledger(*db, AlertRefresher::none(), UuidGenerator::instance(), clock);
    CompleteSaleInput in;
    in.companyId = s.shop.companyId();
    in.deviceId = QStringLiteral("device-abcd");
    in.documentNumber = number;
    // The product id also serves as the line's description. Quantity is in thousandths, price in
    // hundredths per whole unit, and the three last amounts are zero.
    in.lines = {{product, product, milli, priceMinor, 0, 0, 0}};
    // The payment covers the line exactly: 2000 thousandths at 15000 is 2000 × 15000 / 1000 =
    // 30000, or 300,00 MT. The division is on integers, so a quantity and price that do not come
    // out even would be cut; the values used here do.
    in.payments = {{QStringLiteral("cash"), milli * priceMinor / 1000, std::nullopt}};
    in.userId = s.userId;
    in.warehouseId = QStringLiteral("wh-1");
    const Result<QString> id = CompleteSale(*db, UuidGenerator::instance(), ledger, clock).call(in);
    return id.isSuccess() ? id.value() : QString();
}

// Enters rice into "wh-1" under a barcode. A second entry with the same code adds to what the code
// already holds: 2000 and then 3000 are shown as one row with 5.
void enterStock(PurchasingShop &s, const QString &code, qint64 milli)
{
    QVERIFY(ProductCatalog(*s.shop.db(), AlertRefresher::none(), UuidGenerator::instance(), Clock::system())
                .addStockEntry({code, s.shop.companyId(), QStringLiteral("device-abcd"), std::nullopt, s.rice, milli,
                                s.userId, QStringLiteral("wh-1")})
                .isSuccess());
}

// Nothing on this computer records a serial number yet: the row is inserted
// as a sync from another computer writes it.
void addSerial(PurchasingShop &s, const QString &id, const QString &serial, const QString &status)
{
    // The caller chooses the row's id, so that the serials case can later change 'sn-1' by name.
    // The status is the stored word; the page turns "available" into "Disponível" and "sold" into
    // "Vendido".
    s.shop.db()->execute(QStringLiteral("INSERT INTO serial_numbers (id, created_at, updated_at, device_id, "
                                        "product_id, warehouse_id, serial, status) "
                                        "VALUES (?, 1, 1, 'device-abcd', ?, 'wh-1', ?, ?)"),
                         {id, s.rice, serial, status});
}

// No service audits a product edit on this computer; the trail's own writer
// adds the row a price change would leave.
void auditRice(PurchasingShop &s, const QString &action, qint64 atSeconds)
{
    // The action is shown in the history tab as it is written here, next to the given time, so
    // both must match the expected text: "product.update" at 1740910530 reads "product.update
    // 02/03/2025 12:15".
    AuditTrail(*s.shop.db(), UuidGenerator::instance())
        .append({s.shop.companyId(), s.userId, action, QStringLiteral("product"), s.rice, std::nullopt,
                 QStringLiteral("{\"sale_minor\":16000}"), QStringLiteral("device-abcd"),
                 Timestamp::fromSeconds(atSeconds)});
}

// A tab of the product detail page over the rice of a PurchasingShop: read
// again on reload, as the page does after a change. `kept` is what the first
// loaded row shows after the write, wherever it went: a list keyed by its
// position would hand that row the text of the line that came in above it.
struct DetailTabCase {
    // Names the data row and, by that, the tab under test.
    const char *name;
    // A plain pointer to the getter is enough, because the cases of this struct share one page
    // class; no wrapping into a function is needed.
    StreamListModel *(ProductDetailModel::*list)();
    QStringList roles;
    std::function<void(PurchasingShop &)> seed;
    QString loaded;
    // Has no access to the page. The test itself calls reload() after it, so a case just writes.
    std::function<void(PurchasingShop &)> write;
    QString written;
    // Compared in the state after the write, so it equals the loaded text where the row merely
    // moved and differs where the row itself changed: in the barcodes case it is "6001234500017
    // 5", no longer 2.
    QString kept;
};

const std::vector<DetailTabCase> &detailTabCases()
{
    // In the purchases case the second receipt is dated exactly one day, 86400 seconds, after the
    // first, so the times tell the rows apart and fix which is on top. The first row has to end up
    // second with its own text.
    static const std::vector<DetailTabCase> cases{
        // Newest first: a purchase received comes in on top.
        {"purchases", &ProductDetailModel::purchases, {"documentNumber", "timeText", "detailText"},
         [](PurchasingShop &s) { receive(s, 1740824130, s.rice, 2000, 7500); },
         QStringLiteral("COM-2025-000001-DEVI 01/03/2025 12:15 2 × 75,00 MT"),
         [](PurchasingShop &s) { receive(s, 1740910530, s.rice, 3000, 7000); },
         QStringLiteral("COM-2025-000002-DEVI 02/03/2025 12:15 3 × 70,00 MT | "
                        "COM-2025-000001-DEVI 01/03/2025 12:15 2 × 75,00 MT"),
         QStringLiteral("COM-2025-000001-DEVI 01/03/2025 12:15 2 × 75,00 MT")},
        // A sale made comes in on top; a sale of another product stays out.
        {"sales", &ProductDetailModel::sales, {"documentNumber", "timeText", "detailText"},
         [](PurchasingShop &s) { sell(s, 1740824130, QStringLiteral("VD-0001"), s.rice, 1000, 15000); },
         QStringLiteral("VD-0001 01/03/2025 12:15 1 · 150,00 MT"),
         [](PurchasingShop &s) {
             // Both sales are later than the loaded one, and one is of sugar. The list must gain
             // one row and not two, with 2 × 150,00 = 300,00 MT.
             sell(s, 1740910530, QStringLiteral("VD-0002"), s.rice, 2000, 15000);
             sell(s, 1740910590, QStringLiteral("VD-0003"), s.sugar, 1000, 9000);
         },
         QStringLiteral("VD-0002 02/03/2025 12:15 2 · 300,00 MT | VD-0001 01/03/2025 12:15 1 · 150,00 MT"),
         QStringLiteral("VD-0001 01/03/2025 12:15 1 · 150,00 MT")},
        // Goods entered under a known code add to its row in place; a new code
        // comes in below.
        {"barcodes", &ProductDetailModel::barcodes, {"barcode", "quantityText"},
         [](PurchasingShop &s) { enterStock(s, QStringLiteral("6001234500017"), 2000); },
         QStringLiteral("6001234500017 2"),
         [](PurchasingShop &s) {
             // The known code adds up to 5 in its own row, which is also the row the test follows,
             // so here the followed text changes while its position does not.
             enterStock(s, QStringLiteral("6001234500017"), 3000);
             enterStock(s, QStringLiteral("6009876500028"), 1000);
         },
         QStringLiteral("6001234500017 5 | 6009876500028 1"), QStringLiteral("6001234500017 5")},
        // A serial sold changes its row in place; a new one comes in below.
        {"serials", &ProductDetailModel::serials, {"serial", "subtitle"},
         [](PurchasingShop &s) {
             addSerial(s, QStringLiteral("sn-1"), QStringLiteral("SN-0001"), QStringLiteral("available"));
         },
         QStringLiteral("SN-0001 Disponível"),
         [](PurchasingShop &s) {
             // Changes the followed row itself; the serial added next must not push it away or
             // take its text.
             s.shop.db()->execute(QStringLiteral("UPDATE serial_numbers SET status = 'sold' WHERE id = 'sn-1'"));
             addSerial(s, QStringLiteral("sn-2"), QStringLiteral("SN-0002"), QStringLiteral("available"));
         },
         QStringLiteral("SN-0001 Vendido | SN-0002 Disponível"), QStringLiteral("SN-0001 Vendido")},
        // Newest first: a price change's row comes in on top.
        {"history", &ProductDetailModel::history, {"action", "timeText"},
         [](PurchasingShop &s) { auditRice(s, QStringLiteral("product.create"), 1740824130); },
         QStringLiteral("product.create 01/03/2025 12:15"),
         [](PurchasingShop &s) { auditRice(s, QStringLiteral("product.update"), 1740910530); },
         QStringLiteral("product.update 02/03/2025 12:15 | product.create 01/03/2025 12:15"),
         QStringLiteral("product.create 01/03/2025 12:15")},
    };
    return cases;
}

// The choices of the product forms, read each time a form opens: a write
// the form reads again (opened anew, or its own "+"). Entries come in the
// order entered; each case is named after its table.
template <typename Form>
struct ChoiceCase {
    // Also used as a table name: choicesFollow() puts it into SQL to check the ids, so a case
    // called anything but its table would fail there.
    const char *name;
    StreamListModel *(Form::*list)();
    QStringList roles;
    QString loaded;
    // Must not return before the form has read its lists again, because choicesFollow() compares
    // right afterwards without waiting. The cases do so through reopen() or by awaiting the chosen
    // signal.
    std::function<void(PurchasingShop &, Form &)> write;
    QString written;
};

// Opens the form as a user would and returns once it has its lists. A form that is still busy is
// waited for first, so that the ready signal counted below belongs to this start() and not to an
// earlier one.
void reopen(NewProductFormModel &form)
{
    QTRY_VERIFY(!form.busy());
    // Connected before start(), so the signal is not missed even if it comes quickly.
    QSignalSpy ready(&form, &NewProductFormModel::ready);
    form.start();
    QTRY_COMPARE(ready.count(), 1);
}

// The edit form has no start(); reload() is its way of reading again. The spy is made first so
// that the one change of state it counts comes from this reload.
void reopen(ProductEditModel &form)
{
    QSignalSpy state(&form, &ProductEditModel::stateChanged);
    form.reload();
    QTRY_COMPARE(state.count(), 1);
    // Asked right after the first state change: the form has to announce the reload once, with the
    // new data in place. A change to another state first, or a reload that fails, is caught here.
    QCOMPARE(form.state(), ProductEditModel::Ready);
}

// The shop the forms read: two categories, two brands, the rice in the
// first category.
void seedChoices(PurchasingShop &s)
{
    // Entered as Mercearia before Bebidas and Tio before Coco, against the alphabet, so a list
    // that sorted by name would not match the expected order of entry.
    addTaxonomy(s, TaxonomyKind::category, QStringLiteral("Mercearia"));
    addTaxonomy(s, TaxonomyKind::category, QStringLiteral("Bebidas"));
    addTaxonomy(s, TaxonomyKind::brand, QStringLiteral("Tio"));
    addTaxonomy(s, TaxonomyKind::brand, QStringLiteral("Coco"));
    // Gives the rice a category of its own. The edit form's categories case depends on it: that
    // category must still be offered after it has been deleted.
    s.shop.db()->execute(QStringLiteral("UPDATE products SET category_id = ? WHERE id = ?"),
                         {idNamed(s, QStringLiteral("categories"), QStringLiteral("Mercearia")), s.rice});
}

void renameAndAddCategory(PurchasingShop &s)
{
    CategoryBrandService service(*s.shop.db(), UuidGenerator::instance(), Clock::system());
    const QString drinks = idNamed(s, QStringLiteral("categories"), QStringLiteral("Bebidas"));
    // Bebidas is second in order of entry and must stay there as Sumos; in the categories page,
    // which sorts by name, the same rename moves the row.
    QVERIFY(service.rename(TaxonomyKind::category, drinks, versionOf(s, QStringLiteral("categories"), drinks),
                           QStringLiteral("Sumos"))
                .isSuccess());
    addTaxonomy(s, TaxonomyKind::category, QStringLiteral("Limpeza"));
}

// `kind` and `table` must name the same thing: the id is looked up in the table and then removed
// under the kind. The service refuses a category in use, so this suits entries no product has.
void removeNamed(PurchasingShop &s, TaxonomyKind kind, const QString &table, const QString &name)
{
    QVERIFY(CategoryBrandService(*s.shop.db(), UuidGenerator::instance(), Clock::system()).remove(kind, idNamed(s, table, name)).isSuccess());
}

// No service adds a unit past the first ones: the row is written as another
// computer's sync writes it.
void addBoxUnit(PurchasingShop &s)
{
    // The form joins code and name into "CX · Caixa". The company id is bound from the shop, since
    // the form offers the units of that company.
    s.shop.db()->execute(QStringLiteral("INSERT INTO units (id, created_at, updated_at, device_id, company_id, code, "
                                        "name, decimal_places) VALUES ('u-cx', 2, 2, 'device-other', ?, 'CX', "
                                        "'Caixa', 0)"),
                         {s.shop.companyId()});
}

// The cases of the form for a new product. Its lists hold the entries alone, with no empty first
// row, unlike those of the edit form.
const std::vector<ChoiceCase<NewProductFormModel>> &newProductChoiceCases()
{
    static const std::vector<ChoiceCase<NewProductFormModel>> cases{
        // A rename stays in place, a new one comes last.
        {"categories", &NewProductFormModel::categories, {"label"}, QStringLiteral("Mercearia | Bebidas"),
         [](PurchasingShop &s, NewProductFormModel &form) {
             renameAndAddCategory(s);
             // The form does not follow the tables while it is open, so the rename and the new
             // category are seen only after it is opened again.
             reopen(form);
         },
         QStringLiteral("Mercearia | Sumos | Limpeza")},
        // The form's own "+": the new brand is offered and chosen at once; a
        // removed one has left by then.
        {"brands", &NewProductFormModel::brands, {"label"}, QStringLiteral("Tio | Coco"),
         [](PurchasingShop &s, NewProductFormModel &form) {
             // The form is not reopened after the removal. Coco therefore has to disappear through
             // the reading that quickCreate() sets off.
             removeNamed(s, TaxonomyKind::brand, QStringLiteral("brands"), QStringLiteral("Coco"));
             // Must exist before quickCreate(), whose answer comes later as a signal. The QCOMPARE
             // below reads its second argument as the id of the entry just made, which has to be
             // the stored id of Sol.
             QSignalSpy chosen(&form, &NewProductFormModel::chosen);
             form.quickCreate(QStringLiteral("brand"), QStringLiteral("Sol"));
             QTRY_COMPARE(chosen.count(), 1);
             QCOMPARE(chosen.at(0).at(1).toString(), idNamed(s, QStringLiteral("brands"), QStringLiteral("Sol")));
         },
         QStringLiteral("Tio | Sol")},
        {"units", &NewProductFormModel::units, {"label", "code"},
         QStringLiteral("UN · Unidade UN | KG · Quilograma KG"),
         [](PurchasingShop &s, NewProductFormModel &form) {
             // Units show two roles, so the code appears twice in a row: once inside the label and
             // once by itself, as in "CX · Caixa CX".
             addBoxUnit(s);
             reopen(form);
         },
         QStringLiteral("UN · Unidade UN | KG · Quilograma KG | CX · Caixa CX")},
    };
    return cases;
}

// The edit page's lists start with the choice of none (every role empty).
const std::vector<ChoiceCase<ProductEditModel>> &productEditChoiceCases()
{
    // The empty first choice shows in the texts as what stands before the first bar. With one role
    // that is nothing, giving " | Mercearia"; with two roles the space that joins them remains,
    // giving "  | UN · Unidade UN".
    static const std::vector<ChoiceCase<ProductEditModel>> cases{
        // The product's own category stays offered once removed. The service
        // refuses to remove a category in use: another computer's sync does.
        {"categories", &ProductEditModel::categories, {"label"}, QStringLiteral(" | Mercearia | Bebidas"),
         [](PurchasingShop &s, ProductEditModel &form) {
             renameAndAddCategory(s);
             // Marks the category deleted without removing the row. Mercearia has to stay in the
             // list because the rice still uses it; without that the form would open with no entry
             // for the product's own category.
             s.shop.db()->execute(QStringLiteral("UPDATE categories SET deleted_at = 2, version = version + 1 "
                                                 "WHERE name = 'Mercearia'"));
             reopen(form);
         },
         QStringLiteral(" | Mercearia | Sumos | Limpeza")},
        {"brands", &ProductEditModel::brands, {"label"}, QStringLiteral(" | Tio | Coco"),
         [](PurchasingShop &s, ProductEditModel &form) {
             // No form signal is involved here: the brand is removed and another added, and
             // reopen() brings both changes at once. Coco has to move up without the list being
             // rebuilt.
             removeNamed(s, TaxonomyKind::brand, QStringLiteral("brands"), QStringLiteral("Tio"));
             addTaxonomy(s, TaxonomyKind::brand, QStringLiteral("Sol"));
             reopen(form);
         },
         QStringLiteral(" | Coco | Sol")},
        {"units", &ProductEditModel::units, {"label", "code"},
         QStringLiteral("  | UN · Unidade UN | KG · Quilograma KG"),
         [](PurchasingShop &s, ProductEditModel &form) {
             addBoxUnit(s);
             reopen(form);
         },
         QStringLiteral("  | UN · Unidade UN | KG · Quilograma KG | CX · Caixa CX")},
        // The active ones: a new one made the primary, the only active one,
        // takes the old one's place.
        {"warehouses", &ProductEditModel::warehouses, {"label"}, QStringLiteral(" | Loja"),
         [](PurchasingShop &s, ProductEditModel &form) {
             auto db = s.shop.db();
             WarehouseService service(*db, UuidGenerator::instance(), Clock::system());
             const Result<QString> depot = service.createWarehouse(s.shop.companyId(), QStringLiteral("device-abcd"),
                                                                   QStringLiteral("Depósito"), QStringLiteral("b02"));
             // Ends the write before value() is read from a failed result.
             QVERIFY(depot.isSuccess());
             // setPrimary() takes the stored row, so it is read back by the new id. Its outcome is
             // checked through the list: Loja leaves, Depósito takes its place, and the empty
             // choice above them stays.
             service.setPrimary(*db->selectRow(db->warehouses(), QStringLiteral("WHERE id = ?"), {depot.value()}));
             reopen(form);
         },
         QStringLiteral(" | Depósito")},
    };
    return cases;
}

// A form's list loads, follows the case's write with no reset, and each
// row's value is an id of the case's table (the choice of none aside).
template <typename Form>
void choicesFollow(const ChoiceCase<Form> &c, PurchasingShop &shop, Form &form)
{
    // The list is taken and the tester attached before the first reopen(), so the model's signals
    // are checked from its filling onward. The form must outlive this call, as the list belongs to
    // it.
    StreamListModel *rows = (form.*c.list)();
    QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    reopen(form);
    // A failed QTRY in reopen() returns from reopen() and not from here. Without this question the
    // comparisons would run on a form that has not loaded and hide the real cause under further
    // failures.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(shown(rows, c.roles), c.loaded);
    int first = 0;
    // Settled at compile time by the form's type. In the edit form row 0 is the choice of none and
    // must carry an empty value; it is then left out of the id check, as no table row would match
    // it.
    if constexpr (std::is_same_v<Form, ProductEditModel>) {
        QCOMPARE(roleValue(rows, 0, "value").toString(), QString());
        first = 1;
    }
    // The label is what the user sees, but the value is what gets saved. Each value must match
    // exactly one row of the table named by the case, so a label or a position passed as value is
    // caught.
    for (int row = first; row < rows->rowCount(); ++row)
        QCOMPARE(shop.shop.integer(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id = ?").arg(QLatin1String(c.name)),
                              {roleValue(rows, row, "value").toString()}),
                 1);

    // Starts after the first filling, so what is counted is the second reading, the one an open
    // drop-down would lose its choice over.
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    c.write(shop, form);
    if (QTest::currentTestFailed())
        return;
    // Compared at once and not polled, which relies on the case's write having waited for the
    // form.
    QCOMPARE(shown(rows, c.roles), c.written);
    QCOMPARE(resets.count(), 0);
    QVERIFY(!rows->failed());
}

// One data row per case, named after it, holding the case's index.
template <typename Cases>
void addCaseRows(const Cases &cases)
{
    // The column name has to match the QFETCH(int, index) in the test bodies, which Qt resolves at
    // run time. The index is stored instead of the case because the cases hold functions, which
    // would otherwise have to be registered as a meta type.
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < cases.size(); ++i)
        QTest::newRow(cases[i].name) << int(i);
}

} // namespace

// Each test builds its own shop and database, hands it to a ProviderContainer, and attaches the
// model tester before the page gets its services. Locals are destroyed in reverse, so the tester
// goes before the page, and the page before the container and the database it uses; keep that
// order of declaration when adding tests.
class PageListModelsTest : public UiTestCase {
    Q_OBJECT

private slots:
    // Qt Test calls this once, before the first test, so the environment stands before a fixture
    // or page is created.
    void initTestCase() { initUiTestEnvironment(); }
    void usersFollowTheTableRowByRow()
    {
        ShopFixture shop;
        shop.addCompany();
        const QString admin = shop.addRole(QStringLiteral("Administrador"), {QStringLiteral("users.manage")});
        const QString ana = shop.addUser(QStringLiteral("ana Tembe"), admin);
        // The container is given the fixture's database in place of one of its own, so writes made
        // through the shop are the ones the page's lists see.
        ProviderContainer services(ProviderContainer::Overrides{shop.db(), std::nullopt, {}});
        UsersPageModel page;
        StreamListModel *users = page.users();
        QAbstractItemModelTester tester(users, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The list says it is loading before the page has its services, which lets a view tell
        // "not yet known" from "no users".
        QVERIFY(users->loading());
        page.setServices(&services);
        QTRY_COMPARE(users->count(), 1);
        QCOMPARE(roleValue(users, 0, "userId").toString(), ana);
        // The stored name is "ana Tembe" with a small letter; the initial shown has to be a
        // capital.
        QCOMPARE(roleValue(users, 0, "initial").toString(), QStringLiteral("A"));
        QCOMPARE(roleValue(users, 0, "roleName").toString(), QStringLiteral("Administrador"));
        QCOMPARE(roleValue(users, 0, "active").toBool(), true);

        QSignalSpy resets(users, &QAbstractItemModel::modelReset);
        // Rui sorts after Ana, so the new row is expected at index 1 and Ana's stays at 0.
        const QString rui = shop.addUser(QStringLiteral("Rui"), admin);
        QTRY_COMPARE(users->count(), 2);
        QCOMPARE(roleValue(users, 1, "userId").toString(), rui);

        shop.db()->execute(QStringLiteral("UPDATE users SET active = 0 WHERE id = ?"), {rui});
        QTRY_COMPARE(roleValue(users, 1, "active").toBool(), false);
        // The write goes to the roles table and not to users, yet Ana's row must change: the list
        // has to follow the table its role name comes from as well.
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
        // The session is left open with 1000, or 10,00 MT, in the till. That amount is the start
        // of the expected cash checked at the end.
        db->execute(QStringLiteral("INSERT INTO cash_sessions (id, created_at, updated_at, device_id, cash_register_id, "
                                   "opened_by, opening_minor) VALUES ('s-1', 1, 1, 'device-abcd', 'reg-1', ?, 1000)"),
                    {fixture.userId});
        db->execute(QStringLiteral("INSERT INTO expense_categories (id, created_at, updated_at, device_id, company_id, "
                                   "name) VALUES ('cat-1', 1, 1, 'device-abcd', ?, 'Energia')"),
                    {c});
        ProviderContainer services(ProviderContainer::Overrides{db, std::nullopt, {}});
        ExpensesPageModel expensesPage;
        CashPageModel cashPage;
        StreamListModel *expenses = expensesPage.expenses();
        StreamListModel *movements = cashPage.movements();
        QAbstractItemModelTester expensesTester(expenses, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester movementsTester(movements, QAbstractItemModelTester::FailureReportingMode::QtTest);
        expensesPage.setServices(&services);
        cashPage.setServices(&services);
        QTRY_VERIFY(expenses->empty());
        // The movements belong to the open session, so the page has to have found it before the
        // movements list can be judged.
        QTRY_VERIFY(cashPage.sessionOpen());
        QTRY_VERIFY(movements->empty());

        // Writes an expense as two rows, the expense and its cash movement, since the two lists
        // read different tables. The movement has the amount with a minus and the id "m-" plus the
        // expense's, by which one of them is marked deleted further down.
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
        // Waiting between the two writes makes the lists follow each one; written together, they
        // could arrive in a single reading and a fault in placing a row on top would go unseen.
        QTRY_COMPARE(expenses->count(), 1);
        addExpense(QStringLiteral("Agua"), 200, 300);
        QTRY_COMPARE(expenses->count(), 2);
        // Agua has the later time, 200 against 100, so it stands above Carvao here, while in the
        // movements list below Carvao comes first.
        QCOMPARE(roleValue(expenses, 0, "description").toString(), QStringLiteral("Agua"));
        QCOMPARE(roleValue(expenses, 1, "amount").toString(), QStringLiteral("- 12,50 MT"));
        QCOMPARE(roleValue(expenses, 1, "category_name").toString(), QStringLiteral("Energia"));

        QTRY_COMPARE(movements->count(), 2);
        QCOMPARE(roleValue(movements, 0, "reason").toString(), QStringLiteral("Carvao"));
        QCOMPARE(roleValue(movements, 1, "typeLabel").toString(), QStringLiteral("Despesa"));
        // A movement marked deleted leaves the list and the expected cash.
        db->execute(QStringLiteral("UPDATE cash_movements SET deleted_at = 300 WHERE id = 'm-Carvao'"));
        QTRY_COMPARE(movements->count(), 1);
        // 10,00 at opening less the 3,00 for Agua is 7,00 MT. With the 12,50 for Carvao still
        // counted it would be negative, so the text shows the deleted movement has left the sum
        // too.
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
        page.setServices(&container);
        // The page reaches its sign-in state with the users already in the list, so the count and
        // the row below are read without waiting.
        QTRY_COMPARE(page.state(), StartupPageModel::SignIn);
        QCOMPARE(users->count(), 3);
        // The label adds the user's id to the name, which keeps two users of the same name apart.
        QCOMPARE(users->get(1).value(QStringLiteral("label")).toString(), QStringLiteral("Rui (%1)").arg(rui));
        QCOMPARE(users->get(1).value(QStringLiteral("hasPin")).toBool(), false);

        // Rui switched off: his row goes, the others stay as they were.
        QSignalSpy removed(users, &QAbstractItemModel::rowsRemoved);
        QSignalSpy resets(users, &QAbstractItemModel::modelReset);
        shop.db()->execute(QStringLiteral("UPDATE users SET active = 0 WHERE id = ?"), {rui});
        // This list is not followed live: the page reads the users again when it is started.
        page.start();
        QTRY_COMPARE(users->count(), 2);
        QCOMPARE(users->get(0).value(QStringLiteral("name")).toString(), QStringLiteral("Ana"));
        QCOMPARE(users->get(1).value(QStringLiteral("name")).toString(), QStringLiteral("Zé"));
        // One removal and no reset means the rows of Ana and Zé were kept, and not taken out and
        // put back.
        QCOMPARE(removed.count(), 1);
        QCOMPARE(resets.count(), 0);
    }

    void salesFollowTheTableRowByRow()
    {
        SalesShop shop;
        // The two flags at the end leave the goods to be handed over, which the list shows as
        // "Entrega pendente"; the sale made without them counts as delivered.
        const QString waiting = shop.sell({saleLine(kArroz, 2000, 5000)}, {paid(QStringLiteral("cash"), 10000)}, false,
                                          false);
        // Moves the clock by a second so the two sales have different times and their order is
        // certain. The shown minute stays the same, 12:15.
        shop.clock.advanceMillis(1000);
        const QString taken = shop.sell({saleLine(kAcucar, 1500, 8000)}, {paid(QStringLiteral("cash"), 12000)});
        ProviderContainer services(ProviderContainer::Overrides{shop.db, std::nullopt, {}});
        SalesPageModel page;
        StreamListModel *sales = page.sales();
        QAbstractItemModelTester tester(sales, QAbstractItemModelTester::FailureReportingMode::QtTest);
        page.setServices(&services);
        QTRY_COMPARE(sales->count(), 2);
        // Newest first, times in Maputo.
        QCOMPARE(roleValue(sales, 0, "saleId").toString(), taken);
        QCOMPARE(roleValue(sales, 0, "createdAt").toString(), QStringLiteral("01/03/2025 12:15"));
        QCOMPARE(roleValue(sales, 0, "total").toString(), QStringLiteral("120,00 MT"));
        QCOMPARE(roleValue(sales, 0, "status").toString(), QStringLiteral("paid"));
        QCOMPARE(roleValue(sales, 0, "delivery").toString(), QStringLiteral("Entregue"));
        QCOMPARE(roleValue(sales, 0, "pending").toBool(), false);
        QCOMPARE(roleValue(sales, 1, "delivery").toString(), QStringLiteral("Entrega pendente"));
        QCOMPARE(roleValue(sales, 1, "pending").toBool(), true);

        // A delivery changes its sale's row in place; a new sale comes in on top.
        QSignalSpy resets(sales, &QAbstractItemModel::modelReset);
        const SaleItem item = *shop.db->selectRow(shop.db->saleItems(), QStringLiteral("WHERE sale_id = ?"), {waiting});
        // Hands over 1 of the 2 units, so the sale must read as partly delivered. The item is read
        // fresh from the table because the service takes the stored row.
        QVERIFY(SaleDeliveryService(*shop.db, Clock::system()).deliver(item, 1000).isSuccess());
        QTRY_COMPARE(roleValue(sales, 1, "delivery").toString(), QStringLiteral("Parcialmente entregue"));
        shop.clock.advanceMillis(1000);
        const QString newest = shop.sell({saleLine(kArroz, 1000, 5000)}, {paid(QStringLiteral("cash"), 5000)});
        // The new sale pushes the others down by one, so the sale still waiting is now expected in
        // row 2.
        QTRY_COMPARE(sales->count(), 3);
        QCOMPARE(roleValue(sales, 0, "saleId").toString(), newest);
        QCOMPARE(roleValue(sales, 2, "saleId").toString(), waiting);
        QCOMPARE(resets.count(), 0);

        // The whole unit sold is given back, so the sale turns into "refunded" and not
        // "partially_refunded".
        QVERIFY(shop.giveBack(newest, {{shop.itemOf(newest), 1000, true}}).isSuccess());
        QTRY_COMPARE(roleValue(sales, 0, "status").toString(), QStringLiteral("refunded"));
        // The label depends on the language passed in and not on the page's own setting, so both
        // languages can be asked for on one page.
        QCOMPARE(page.statusLabel(QStringLiteral("refunded"), QStringLiteral("pt")), QStringLiteral("Reembolsada"));
        QCOMPARE(page.statusLabel(QStringLiteral("partially_refunded"), QStringLiteral("en")),
                 QStringLiteral("Partially refunded"));
    }

    void deliveriesNarrowAndFollow()
    {
        SalesShop shop;
        // Two lines in one sale, paid in full: 2 × 50,00 plus 1,5 × 80,00 makes 220,00, or 22000.
        // Both items stay undelivered and so form a card of two rows.
        const QString older = shop.sell({saleLine(kArroz, 2000, 5000), saleLine(kAcucar, 1500, 8000)},
                                        {paid(QStringLiteral("cash"), 22000)}, false, false);
        shop.clock.advanceMillis(1000);
        const QString newer = shop.sell({saleLine(kArroz, 1000, 5000)}, {paid(QStringLiteral("cash"), 5000)}, false,
                                        false);
        ProviderContainer services(ProviderContainer::Overrides{shop.db, std::nullopt, {}});
        DeliveriesPageModel page;
        StreamListModel *rows = page.rows();
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(rows->loading());
        page.setServices(&services);
        // Rows are items and not sales: two from the older sale and one from the newer. The page
        // counts the sales apart from them, hence 2 on the next line.
        QTRY_COMPARE(rows->count(), 3);
        QCOMPARE(page.saleCount(), 2);
        // Newest sale first; each sale's items close together as one card.
        const auto card = [&](int row) {
            // Packs what a delegate needs to draw the card into one text: the sale, the item, then
            // item count, first and last flag. "older p-arroz 2/1/0" is the first of two items, so
            // it opens the card and does not close it.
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

        // Spaces around the word and its capitals must not matter. The sugar is now the one row of
        // its sale, so its card has to be worked out again: 1/1/1 in place of 2/0/1. The result is
        // read at once, as the search narrows rows already loaded.
        page.setSearch(QStringLiteral("  ACUCAR "));
        QCOMPARE(rows->count(), 1);
        QCOMPARE(card(0), QStringLiteral("older p-acucar 1/1/1"));
        QCOMPARE(page.saleCount(), 1);
        page.setSearch(QStringLiteral("nada"));
        QCOMPARE(page.saleCount(), 0);
        // The search leaves no sale, yet goods are still pending. The page needs the two told
        // apart to say "nothing found" or "nothing to deliver".
        QVERIFY(page.anyPending());
        // Brings the three rows back before the spy starts, so the delivery below is seen on the
        // full list.
        page.setSearch(QString());

        // Goods handed over leave the list row by row.
        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
        // The newer sale has one item, so handing it over removes a whole card: the count of sales
        // goes from 2 to 1 and the older sale moves up to row 0.
        const auto items = shop.db->selectRows(shop.db->saleItems(), QStringLiteral("WHERE sale_id = ?"), {newer});
        QVERIFY(SaleDeliveryService(*shop.db, Clock::system()).deliverAll(items).isSuccess());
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
        page.setServices(&container);
        // Giving the page its services does not start the checks; there are no lines until run()
        // is called.
        QCOMPARE(lines->count(), 0);
        page.run();
        QTRY_COMPARE(lines->count(), 8);
        // The line of pending operations is found by its position, so the eight lines must keep
        // their order; the label is checked to make sure index 4 is the right one.
        QCOMPARE(roleValue(lines, 4, "label").toString(), QStringLiteral("Operações pendentes"));
        QCOMPARE(roleValue(lines, 4, "value").toString(), QStringLiteral("0"));

        QSignalSpy resets(lines, &QAbstractItemModel::modelReset);
        QSignalSpy changed(lines, &QAbstractItemModel::dataChanged);
        // One operation waiting to be sent is the change the second run has to find: the value
        // goes from "0" to "1".
        shop.db()->execute(QStringLiteral("INSERT INTO sync_operations (operation_id, entity_type, entity_id, operation, "
                                          "payload_json, checksum, version, status, device_id, created_at) VALUES "
                                          "('o1', 'sale', 's1', 'CREATE', '{}', 'x', 1, 'pending', 'd', 1)"));
        // The lines may be shown before the run has ended. The second run is asked for once the
        // page is idle again.
        QTRY_VERIFY(!page.running());
        page.run();
        QTRY_COMPARE(roleValue(lines, 4, "value").toString(), QStringLiteral("1"));
        QCOMPARE(lines->count(), 8);
        QCOMPARE(resets.count(), 0);
        // Proves that the new value came as a change to an existing line, since neither a reset
        // nor a different number of lines has been seen.
        QVERIFY(!changed.isEmpty());
    }

    void onboardingOffersTheCurrencies()
    {
        // No services are given: the currencies are part of the page from the start, so the list
        // can be read without waiting.
        OnboardingPageModel page;
        QAbstractItemModelTester tester(page.currencies(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList codes;
        for (int i = 0; i < page.currencies()->count(); ++i)
            codes << page.currencies()->get(i).value(QStringLiteral("code")).toString();
        // The order counts as well as the content, with MZN offered first.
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
        // The service reads this clock at each create, so moving it on a minute below makes the
        // second document the newer one for certain.
        FixedClock clock(Timestamp::fromSeconds(1740824130));
        QuoteService service(*db, UuidGenerator::instance(), clock);
        // Two units at 10,00, so the total is 20,00 MT. `kind` decides the label: "quote" is
        // listed as "Cotação". value() is taken directly, because the tests below cannot go on
        // without the document.
        auto make = [&](const char *kind) {
            return service.create(company, QStringLiteral("device-abcd"), QString::fromLatin1(kind),
                                  {{QStringLiteral("p-1"), QStringLiteral("Arroz"), 2000, 1000}}, user,
                                  QStringLiteral("wh-1")).value();
        };
        const QString first = make("quote");
        clock.advanceMillis(60000);

        ProviderContainer services(ProviderContainer::Overrides{db, std::nullopt, {}});
        QuotesPageModel page;
        StreamListModel *quotes = page.quotes();
        QAbstractItemModelTester tester(quotes, QAbstractItemModelTester::FailureReportingMode::QtTest);
        page.setServices(&services);
        QTRY_COMPARE(quotes->count(), 1);
        // Worked out with the machine's own time zone and not written as a fixed text, as the
        // page's date for this list is compared in local time.
        const QString day = QDateTime::fromSecsSinceEpoch(1740824130).toString(QStringLiteral("dd/MM/yyyy"));
        QCOMPARE(roleValue(quotes, 0, "subtitle").toString(), QStringLiteral("Cotação · Rascunho · ") + day);
        QCOMPARE(roleValue(quotes, 0, "total").toString(), QStringLiteral("20,00 MT"));

        QSignalSpy resets(quotes, &QAbstractItemModel::modelReset);
        const QString second = make("budget");
        QTRY_COMPARE(quotes->count(), 2);
        QCOMPARE(roleValue(quotes, 0, "quoteId").toString(), second);
        // Reads the quote as it is stored at that moment. Update and archive take the whole row,
        // so a copy kept from before an earlier change would be out of date.
        auto stored = [&](const QString &id) { return *db->selectRow(db->quotes(), QStringLiteral("WHERE id = ?"), {id}); };
        // Three units in place of two make 30,00 MT. The edited quote must stay in row 1, below
        // the newer one: being changed later does not move it up.
        QVERIFY(service.update(stored(first), QStringLiteral("quote"),
                               {{QStringLiteral("p-1"), QStringLiteral("Arroz"), 3000, 1000}}).isSuccess());
        QTRY_COMPARE(roleValue(quotes, 1, "total").toString(), QStringLiteral("30,00 MT"));
        QVERIFY(service.archive(stored(second)).isSuccess());
        QTRY_COMPARE(quotes->count(), 1);
        QCOMPARE(roleValue(quotes, 0, "quoteId").toString(), first);
        QCOMPARE(resets.count(), 0);

        // No row in the database changes here. The list has to build its labels again because the
        // language did, while the total and the date stay.
        services.theme()->setLanguage(QStringLiteral("en"));
        QTRY_COMPARE(roleValue(quotes, 0, "subtitle").toString(), QStringLiteral("Quotation · Draft · ") + day);
    }

    void quoteTakesTheShopsPrimaryWarehouse_data()
    {
        QTest::addColumn<QString>("primarySetting"); // empty: none
        QTest::addColumn<bool>("bothActive");
        QTest::addColumn<QString>("expected");
        // Without a setting, the active warehouse is the answer. The other one of the company is
        // inactive and must be passed over.
        QTest::newRow("the one active") << QString() << false << "wh-a";
        // Here both are active, so it is the setting, a small JSON object with the id, that has to
        // decide; "wh-a" comes first by code and would be the wrong one.
        QTest::newRow("the one the setting names") << "{\"id\":\"wh-z\"}" << true << "wh-z";
    }
    // The document is written against the warehouse every other page
    // calls the shop's own, never one of another company or the first found.
    void quoteTakesTheShopsPrimaryWarehouse()
    {
        QFETCH(QString, primarySetting);
        QFETCH(bool, bothActive);
        QFETCH(QString, expected);
        ShopFixture shop;
        const QString company = shop.addCompany();
        const QString user = shop.addUser(QStringLiteral("Ana"), shop.addRole(QStringLiteral("Admin"), {}));
        // A second company with a warehouse of its own, which a query that forgets the company
        // could pick up.
        const QString other = shop.addCompany(QStringLiteral("Outra Loja"));
        // With two companies in the database, the stored session ties the page to the user of the
        // first one.
        shop.storeSession(user);
        auto db = shop.db();
        const QString insertWarehouse = QStringLiteral(
            "INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code) "
            "VALUES (?, 1, 1, 'device-abcd', ?, ?, ?)");
        // Inserted first and with the lowest code, "A00", so taking the first row found or the
        // first by code would give another company's warehouse.
        db->execute(insertWarehouse, {QStringLiteral("wh-other"), other, QStringLiteral("Outra"), QStringLiteral("A00")});
        // Goes in before "wh-a" although its code sorts last, so neither the order of insertion
        // nor that of the codes gives the expected answer in both data rows.
        db->execute(insertWarehouse, {QStringLiteral("wh-z"), company, QStringLiteral("Fundos"), QStringLiteral("Z09")});
        db->execute(insertWarehouse, {QStringLiteral("wh-a"), company, QStringLiteral("Loja"), QStringLiteral("A01")});
        if (!bothActive)
            db->execute(QStringLiteral("UPDATE warehouses SET active = 0 WHERE id = 'wh-z'"));
        if (!primarySetting.isEmpty())
            shop.setSetting(QStringLiteral("inventory.primary_warehouse"), primarySetting);
        db->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, "
                                   "sale_minor) VALUES ('p-1', 1, 1, 'device-abcd', ?, 'Arroz', 1000)"),
                    {company});

        ProviderContainer services(ProviderContainer::Overrides{db, std::nullopt, {}});
        QuotesPageModel page;
        // Both spies are made before the page gets its services, so a signal sent early is still
        // recorded.
        QSignalSpy created(&page, &QuotesPageModel::created);
        QSignalSpy ready(&page, &QuotesPageModel::createReady);
        page.setServices(&services);
        page.prepareCreate();
        // create() needs what prepareCreate() loads, so it is called only after this signal.
        // wait() answers to signals that arrive after it is called, which holds here because the
        // page does its reading in the background.
        QVERIFY(ready.wait(30000));
        page.create(QStringLiteral("quote"), QStringLiteral("p-1"), QStringLiteral("2"));
        QVERIFY(created.wait(30000));
        // The created signal carries the new document's id as its first argument. The row is read
        // from the table, because the warehouse it was written against is what matters, not what
        // the page shows.
        const Quote stored = *db->selectRow(db->quotes(), QStringLiteral("WHERE id = ?"),
                                            {created.first().first().toString()});
        QCOMPARE(stored.warehouseId, expected);
        QCOMPARE(stored.companyId, company);
    }

    // One data row per stock list, so a failure names the list.
    void listsFollowTheTableRowByRow_data() { addCaseRows(listCases()); }

    // Rows that stay keep their delegates: a write changes, adds or removes
    // rows one by one, never by a reset.
    void listsFollowTheTableRowByRow()
    {
        QFETCH(int, index);
        const ListCase &c = listCases()[size_t(index)];
        StockShop shop;
        ProviderContainer services(ProviderContainer::Overrides{shop.shop.db(), std::nullopt, {}});
        // Declared after the container whose address it is given, so that it is destroyed before
        // it.
        const std::unique_ptr<StockPageModel> page = c.make();
        StreamListModel *rows = c.list(*page);
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        page->setServices(&services);
        // The opening step of a case calls setters on the page, such as the count or the date
        // range; they are made once the page says it is ready.
        QTRY_VERIFY(page->ready());
        c.open(shop, *page);
        // Binds this run's shop and page to the case's functions. The null check has to be made
        // here: wrapping an empty `narrow` in a lambda would give a function that tests true and
        // then throws when called.
        followsRowByRow(rows, c.roles, c.loaded, [&] { c.write(shop, *page); }, c.written,
                        c.narrow ? std::function<void()>([&] { c.narrow(shop, *page); }) : nullptr, c.narrowed);
    }

    // One data row per list of the other pages.
    void pageListsFollowTheTableRowByRow_data() { addCaseRows(pageCases()); }

    void pageListsFollowTheTableRowByRow()
    {
        QFETCH(int, index);
        const PageCase &c = pageCases()[size_t(index)];
        PurchasingShop shop;
        // Rows have to be in the tables before the page reads them, because lists that are read
        // once would not pick them up later.
        if (c.seed)
            c.seed(shop);
        ProviderContainer services(ProviderContainer::Overrides{shop.shop.db(), std::nullopt, {}});
        // Known here just as a QObject, the page gets its services by property name. setProperty()
        // answers false for a name the class does not declare, and the variant holds a
        // ShellServices pointer, so the cast to that base is needed to match the property's type.
        const std::unique_ptr<QObject> page = c.make();
        StreamListModel *rows = c.list(*page);
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // As the page hands it over.
        QVERIFY(page->setProperty("services", QVariant::fromValue(static_cast<ShellServices *>(&services))));
        if (c.open)
            c.open(*page);
        // The page goes into the write as well, for the lists that must be told to read again.
        followsRowByRow(rows, c.roles, c.loaded, [&] { c.write(shop, *page); }, c.written,
                        c.narrow ? std::function<void()>([&] { c.narrow(*page); }) : nullptr, c.narrowed);
    }

    void productDetailTabsFollowRowByRow_data() { addCaseRows(detailTabCases()); }

    // The product detail's tabs beyond the stock: a write through the service
    // that makes such a row, read again on reload, with no reset, and the row
    // shown first keeps its text wherever it goes.
    void productDetailTabsFollowRowByRow()
    {
        QFETCH(int, index);
        const DetailTabCase &c = detailTabCases()[size_t(index)];
        PurchasingShop shop;
        c.seed(shop);
        ProviderContainer services(ProviderContainer::Overrides{shop.shop.db(), std::nullopt, {}});
        ProductDetailModel detail;
        StreamListModel *rows = (detail.*c.list)();
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        detail.setServices(&services);
        detail.setProductId(shop.rice);
        // Ready means the tabs have been read, so the walk below starts on the first rows.
        QTRY_COMPARE(detail.state(), ProductDetailModel::Ready);
        // Declared outside the lambda because it is set during the write and examined after the
        // walk has ended.
        QPersistentModelIndex first;
        followsRowByRow(rows, c.roles, c.loaded,
                        [&] {
                            // Taken after the first load and before the write. Qt moves a
                            // persistent index along with its row when rows come in above it, and
                            // makes it invalid when the row is removed or the model is reset.
                            first = QPersistentModelIndex(rows->index(0));
                            c.write(shop);
                            detail.reload();
                        },
                        c.written, nullptr, QString());
        // An invalid index means the first row was thrown away and written anew, even if the texts
        // came out right.
        QVERIFY(first.isValid());
        // Looks up the text at the place where the followed row now stands. In the purchases case
        // it went from 0 to 1, and the second text has to be that of the first purchase.
        QCOMPARE(shown(rows, c.roles).split(QStringLiteral(" | ")).at(first.row()), c.kept);
    }

    // The backups, newest first, followed live: a new copy comes in on top as
    // a row of its own. Saving a copy asks where to put it, so the rows are
    // written as the page writes them once it is saved.
    void backupHistoryFollowsTheTable()
    {
        PurchasingShop shop;
        auto db = shop.shop.db();
        // Path and checksum are made from the id, so a backup needs just an id, a time and a size.
        // No file is created: the list reads the table alone.
        const auto addBackup = [&](const QString &id, qint64 at, qint64 sizeBytes) {
            db->insert(db->backups(), BackupsCompanion::insert(id, QStringLiteral("/copias/%1.sqlite").arg(id),
                                                               QStringLiteral("sum-") + id, AppDatabase::schemaVersion,
                                                               sizeBytes, QStringLiteral("device-abcd"),
                                                               Timestamp::fromSeconds(at), QStringLiteral("valid")));
        };
        addBackup(QStringLiteral("b-1"), 1740824130, 3 * 1048576);
        ProviderContainer container(ProviderContainer::Overrides{db, std::nullopt, {}});
        BackupPageModel page;
        StreamListModel *history = page.history();
        QAbstractItemModelTester tester(history, QAbstractItemModelTester::FailureReportingMode::QtTest);
        page.setServices(&container);
        const QStringList roles{"backupId", "createdText", "status"};
        QPersistentModelIndex first;
        followsRowByRow(history, roles, QStringLiteral("b-1 01/03/2025 12:15 valid"),
                        [&] {
                            // Follows the older backup through the insertion, as in the product's
                            // tabs; afterwards it must stand in row 1.
                            first = QPersistentModelIndex(history->index(0));
                            // Half of 1048576 bytes, which the size text must show as 0.50 MB. The
                            // time is one day later than that of the first backup, so it belongs
                            // on top.
                            addBackup(QStringLiteral("b-2"), 1740910530, 1048576 / 2);
                        },
                        QStringLiteral("b-2 02/03/2025 12:15 valid | b-1 01/03/2025 12:15 valid"),
                        nullptr, QString());
        QCOMPARE(first.row(), 1);
        QCOMPARE(roleValue(history, 0, "sizeText").toString(),
                 QStringLiteral("0.50 MB · schema %1").arg(AppDatabase::schemaVersion));
    }

    // A sale's items change in place as goods are handed over; its payments stay.
    void saleDetailFollowsTheDeliveries()
    {
        SalesShop shop;
        const QString sale = shop.sell({saleLine(kArroz, 2000, 5000), saleLine(kAcucar, 1500, 8000)},
                                       {paid(QStringLiteral("cash"), 22000)}, false, false);
        ProviderContainer services(ProviderContainer::Overrides{shop.db, std::nullopt, {}});
        SaleDetailModel detail;
        StreamListModel *items = detail.items();
        StreamListModel *payments = detail.payments();
        QAbstractItemModelTester itemsTester(items, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester paymentsTester(payments, QAbstractItemModelTester::FailureReportingMode::QtTest);
        detail.setServices(&services);
        detail.setSaleId(sale);
        QTRY_COMPARE(detail.state(), SaleDetailModel::Ready);
        const QStringList roles{"description", "quantityLine", "state", "pendingText"};
        // Compared without polling: the page calls itself ready once the items and payments are
        // there. The pending figure starts at the full quantity, 2 and 1,5.
        QCOMPARE(shown(items, roles), QStringLiteral("p-arroz 2 × 50,00 MT Não entregue 2 | "
                                                     "p-acucar 1,5 × 80,00 MT Não entregue 1,5"));
        QCOMPARE(shown(payments, {"method", "change", "amount"}), QStringLiteral("cash 0 220,00 MT"));

        QSignalSpy resets(items, &QAbstractItemModel::modelReset);
        QSignalSpy paymentResets(payments, &QAbstractItemModel::modelReset);
        // Index 0 picks the sale's first line, the rice; the delivery must change that row and
        // leave the sugar as it is.
        const SaleItem rice = *shop.db->selectRow(shop.db->saleItems(), QStringLiteral("WHERE id = ?"),
                                                  {shop.itemOf(sale, 0)});
        // Hands over half a unit of 2, so 1,5 stay pending and the state becomes "Parcialmente
        // entregue".
        QVERIFY(SaleDeliveryService(*shop.db, Clock::system()).deliver(rice, 500).isSuccess());
        QTRY_COMPARE(shown(items, roles), QStringLiteral("p-arroz 2 × 50,00 MT Parcialmente entregue 1,5 | "
                                                         "p-acucar 1,5 × 80,00 MT Não entregue 1,5"));
        // Read after the first delivery, so the rice row already carries the 0,5 handed over and
        // the rest is what deliverAll() completes.
        const auto all = shop.db->selectRows(shop.db->saleItems(), QStringLiteral("WHERE sale_id = ?"), {sale});
        QVERIFY(SaleDeliveryService(*shop.db, Clock::system()).deliverAll(all).isSuccess());
        QTRY_COMPARE(shown(items, roles), QStringLiteral("p-arroz 2 × 50,00 MT Entregue 0 | "
                                                         "p-acucar 1,5 × 80,00 MT Entregue 0"));
        QCOMPARE(shown(payments, {"method", "change", "amount"}), QStringLiteral("cash 0 220,00 MT"));
        QCOMPARE(resets.count(), 0);
        // The payments were shown next to the items the whole time; a delivery must not make that
        // list start over either.
        QCOMPARE(paymentResets.count(), 0);
        QVERIFY(!items->failed());
    }

    // A product's stock by warehouse follows the balances as they move; its
    // movements are read again on reload, newest first.
    void productDetailFollowsTheStock()
    {
        StockShop shop;
        ProviderContainer services(ProviderContainer::Overrides{shop.shop.db(), std::nullopt, {}});
        ProductDetailModel detail;
        StreamListModel *stock = detail.stock();
        StreamListModel *movements = detail.movements();
        QAbstractItemModelTester stockTester(stock, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester movementsTester(movements, QAbstractItemModelTester::FailureReportingMode::QtTest);
        detail.setServices(&services);
        detail.setProductId(shop.rice);
        QTRY_COMPARE(detail.state(), ProductDetailModel::Ready);
        // Polled even though the page is ready, because the stock is followed by a reading of its
        // own. The movements were read with the product and can be compared directly.
        QTRY_COMPARE(shown(stock, {"name", "quantityText"}), QStringLiteral("Loja 10"));
        QCOMPARE(shown(movements, {"reason", "quantityText"}), QStringLiteral("Stock inicial 10"));

        QSignalSpy resets(stock, &QAbstractItemModel::modelReset);
        QSignalSpy movementResets(movements, &QAbstractItemModel::modelReset);
        const QString depot = secondWarehouse(shop);
        // A warehouse without a balance for the rice is listed all the same, with 0, and sorts
        // above Loja. The existing row has to move down and stay the same row.
        QTRY_COMPARE(shown(stock, {"name", "quantityText"}), QStringLiteral("Depósito 0 | Loja 10"));
        // Two into the new warehouse and three out of the shop give 2 and 7. Two balances in two
        // rows change, and neither may cost a reset.
        move(shop, shop.rice, depot, 2000);
        move(shop, shop.rice, QStringLiteral("wh-1"), -3000);
        QTRY_COMPARE(shown(stock, {"name", "quantityText"}), QStringLiteral("Depósito 2 | Loja 7"));
        // The stock rows came by themselves, but the two new movements appear only after this
        // call. The removal was made last and is therefore on top.
        detail.reload();
        QTRY_COMPARE(shown(movements, {"reason", "quantityText"}),
                     QStringLiteral("Acerto -3 | Acerto 2 | Stock inicial 10"));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(movementResets.count(), 0);
        QVERIFY(!stock->failed());
    }

    // An edit of a quote changes its lines in place and adds the new one.
    void quoteDetailFollowsTheEdits()
    {
        ShopFixture shop;
        const QString company = shop.addCompany();
        const QString user = shop.addUser(QStringLiteral("Ana"), shop.addRole(QStringLiteral("Admin"), {}));
        auto db = shop.db();
        db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code) "
                                   "VALUES ('wh-1', 1, 1, 'device-abcd', ?, 'Loja', 'A01')"),
                    {company});
        db->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, "
                                   "sale_minor) VALUES ('p-1', 1, 1, 'device-abcd', ?, 'Arroz', 1000), "
                                   "('p-2', 1, 1, 'device-abcd', ?, 'Feijão', 500)"),
                    {company, company});
        FixedClock clock(Timestamp::fromSeconds(1740824130));
        QuoteService service(*db, UuidGenerator::instance(), clock);
        const QString id = service.create(company, QStringLiteral("device-abcd"), QStringLiteral("quote"),
                                          {{QStringLiteral("p-1"), QStringLiteral("Arroz"), 2000, 1000}}, user,
                                          QStringLiteral("wh-1")).value();
        ProviderContainer services(ProviderContainer::Overrides{db, std::nullopt, {}});
        QuoteDetailModel detail;
        StreamListModel *items = detail.items();
        QAbstractItemModelTester tester(items, QAbstractItemModelTester::FailureReportingMode::QtTest);
        detail.setServices(&services);
        detail.setQuoteId(id);
        const QStringList roles{"description", "detail", "total"};
        // Quantity and unit price are shown together, 2 × 10,00 MT, with the line total of 20,00
        // MT after them.
        QTRY_COMPARE(shown(items, roles), QStringLiteral("Arroz 2 × 10,00 MT 20,00 MT"));

        QSignalSpy resets(items, &QAbstractItemModel::modelReset);
        const Quote stored = *db->selectRow(db->quotes(), QStringLiteral("WHERE id = ?"), {id});
        // The update passes the full set of lines, not just the difference. The rice line goes on
        // as the same row with 3 × 10,00 = 30,00, and the beans follow as a new row with 1 × 5,00.
        QVERIFY(service.update(stored, QStringLiteral("quote"),
                               {{QStringLiteral("p-1"), QStringLiteral("Arroz"), 3000, 1000},
                                {QStringLiteral("p-2"), QStringLiteral("Feijão"), 1000, 500}}).isSuccess());
        QTRY_COMPARE(shown(items, roles), QStringLiteral("Arroz 3 × 10,00 MT 30,00 MT | Feijão 1 × 5,00 MT 5,00 MT"));
        QCOMPARE(resets.count(), 0);
        QVERIFY(!items->failed());
    }

    // Today's income, newest first: a payment on an older sale comes in on
    // top and the sale's line below keeps its row.
    void financeIncomeKeepsItsRows()
    {
        PurchasingShop shop;
        addCustomer(shop, QStringLiteral("c-1"), QStringLiteral("Ana Tembe"));
        // Two days old, so the sale itself is outside today's income; just a payment made on it
        // today can bring its number into the list.
        addCreditSale(shop, QStringLiteral("s-1"), QStringLiteral("VD-0001"), QStringLiteral("c-1"), 10000, 6000,
                      nowSeconds() - 2 * 86400, std::nullopt);
        addCreditSale(shop, QStringLiteral("s-2"), QStringLiteral("VD-0002"), QStringLiteral("c-1"), 8000, 8000,
                      nowSeconds() - 1, std::nullopt);
        ProviderContainer services(ProviderContainer::Overrides{shop.shop.db(), std::nullopt, {}});
        FinancePageModel page;
        // Set before the services, so the first reading is already the one for today.
        page.setPeriod(0);
        StreamListModel *income = page.income();
        QAbstractItemModelTester tester(income, QAbstractItemModelTester::FailureReportingMode::QtTest);
        page.setServices(&services);
        const QStringList roles{"document", "amount", "debt"};
        // The sale of today counts with its full 80,00 although all of it is owed. The last role,
        // 0 here, becomes 1 for a line that is a payment on a debt.
        QTRY_COMPARE(shown(income, roles), QStringLiteral("VD-0002 80,00 MT 0"));

        QSignalSpy resets(income, &QAbstractItemModel::modelReset);
        QSignalSpy removed(income, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(income, &QAbstractItemModel::rowsInserted);
        // Pays 20,00 on the sale of two days ago. The new line bears that sale's number, VD-0001,
        // and the amount paid, not the sale's 100,00.
        payDebt(shop, QStringLiteral("s-1"), 2000);
        QTRY_COMPARE(shown(income, roles), QStringLiteral("VD-0001 20,00 MT 1 | VD-0002 80,00 MT 0"));
        // Together with no removals, one insertion shows that the older line was left alone and
        // not taken out and added again lower down.
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(resets.count(), 0);
        QVERIFY(!income->failed());
    }

    // The roles a new user may take, read again each time the form opens.
    void usersPageRolesFollowNewRoles()
    {
        PurchasingShop shop;
        ProviderContainer container(ProviderContainer::Overrides{shop.shop.db(), std::nullopt, {}});
        // The permissions are loaded in the background. They are awaited first so that the page
        // does not open the form for a user whose rights are not yet known.
        QTRY_COMPARE(container.permissions()->status(), ActivePermissionsState::Status::Ready);
        UsersPageModel page;
        StreamListModel *roles = page.roles();
        QAbstractItemModelTester tester(roles, QAbstractItemModelTester::FailureReportingMode::QtTest);
        page.setServices(&container);
        page.prepareNewUser();
        QTRY_COMPARE(shown(roles, {"name"}), QStringLiteral("Administrador"));

        QSignalSpy resets(roles, &QAbstractItemModel::modelReset);
        QVERIFY(UserAdminService(*shop.shop.db(), UuidGenerator::instance(), Clock::system())
                    .createRole(shop.shop.companyId(), QStringLiteral("device-abcd"), QStringLiteral("Caixa"),
                                {QStringLiteral("sales.create")})
                    .isSuccess());
        // The second opening is asked for once the page has finished the first, as in the expenses
        // case.
        QTRY_VERIFY(!page.busy());
        page.prepareNewUser();
        // "Caixa" comes after the role already listed, and the open form's list gains a row
        // instead of being filled again.
        QTRY_COMPARE(shown(roles, {"name"}), QStringLiteral("Administrador | Caixa"));
        QCOMPARE(resets.count(), 0);
        QVERIFY(!roles->failed());
    }

    // One data row per list of the form for a new product.
    void newProductChoicesFollowWrites_data() { addCaseRows(newProductChoiceCases()); }

    void newProductChoicesFollowWrites()
    {
        QFETCH(int, index);
        PurchasingShop shop;
        seedChoices(shop);
        ProviderContainer container(ProviderContainer::Overrides{shop.shop.db(), std::nullopt, {}});
        // Awaited before the form exists, since the brands case creates an entry through the form
        // and does so as the signed-in user.
        QTRY_COMPARE(container.permissions()->status(), ActivePermissionsState::Status::Ready);
        NewProductFormModel form;
        // This form does not read its lists when it gets its services; the first reopen() in
        // choicesFollow() starts it.
        form.setServices(&container);
        choicesFollow(newProductChoiceCases()[size_t(index)], shop, form);
    }

    // One data row per list of the edit form.
    void productEditChoicesFollowWrites_data() { addCaseRows(productEditChoiceCases()); }

    void productEditChoicesFollowWrites()
    {
        QFETCH(int, index);
        PurchasingShop shop;
        seedChoices(shop);
        ProviderContainer services(ProviderContainer::Overrides{shop.shop.db(), std::nullopt, {}});
        ProductEditModel form;
        // The product has to be set first, because the services set off the reading, which needs
        // to know the product.
        form.setProductId(shop.rice);
        // Handed its services, the form reads the product at once.
        form.setServices(&services);
        // The first reading must be over here. Otherwise its change of state could be counted by
        // the spy in reopen(), which expects a single one from its own reload.
        QTRY_COMPARE(form.state(), ProductEditModel::Ready);
        choicesFollow(productEditChoiceCases()[size_t(index)], shop, form);
    }

    // The lines a debt card opens are lists of the page model too: the same
    // list each time, following the debts row by row.
    void debtsItemLinesFollowTheDebts()
    {
        PurchasingShop shop;
        addCustomer(shop, QStringLiteral("c-1"), QStringLiteral("Ana Tembe"));
        addCreditSale(shop, QStringLiteral("s-1"), QStringLiteral("VD-0001"), QStringLiteral("c-1"), 10000, 6000,
                      nowSeconds() - 7200, std::nullopt);
        addCreditSale(shop, QStringLiteral("s-2"), QStringLiteral("VD-0002"), QStringLiteral("c-1"), 8000, 8000,
                      nowSeconds() - 3600, std::nullopt);
        ProviderContainer services(ProviderContainer::Overrides{shop.shop.db(), std::nullopt, {}});
        DebtsPageModel page;
        page.setServices(&services);
        // The item lines are worked out from the debts, so both debts must be in before the lists
        // below are asked for.
        QTRY_COMPARE(page.debts()->count(), 2);
        StreamListModel *sale = page.itemsOf(QStringLiteral("s-2"));
        StreamListModel *products = page.productsOf(QStringLiteral("c-1"));
        // A second request has to give the same object. A view binds to the list it got, and a new
        // one on each call would leave it on a list that is no longer updated.
        QCOMPARE(page.itemsOf(QStringLiteral("s-2")), sale);
        QCOMPARE(page.productsOf(QStringLiteral("c-1")), products);
        QAbstractItemModelTester saleTester(sale, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester productsTester(products, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QStringList roles{"description", "quantity", "total"};
        QCOMPARE(shown(sale, roles), QStringLiteral("Arroz Tio 5 kg × 2 80,00 MT"));
        // The customer's list adds up both sales by product: 2 + 2 units of rice and 100,00 +
        // 80,00 MT, in one row. It tells the value of the goods and not what is still owed.
        QCOMPARE(shown(products, roles), QStringLiteral("Arroz Tio 5 kg × 4 180,00 MT"));
        // An unknown id gives an empty list and not a null pointer, so a view can bind to it
        // without asking.
        QVERIFY(page.itemsOf(QStringLiteral("nada"))->empty());

        // The second sale paid and its debt removed: its lines leave both lists.
        QSignalSpy saleResets(sale, &QAbstractItemModel::modelReset);
        QSignalSpy productResets(products, &QAbstractItemModel::modelReset);
        payDebt(shop, QStringLiteral("s-2"), 8000);
        // Row 0 is the newer sale, "s-2". The settled debt stays listed with its lines until it is
        // removed, which is why the removal is a step of its own.
        QTRY_COMPARE(roleValue(page.debts(), 0, "statusText").toString(), QStringLiteral("Liquidada"));
        removeSettledDebt(shop, QStringLiteral("s-2"));
        // What remains is the first sale, 2 units for 100,00 MT: the row of the product stays and
        // changes its figures.
        QTRY_COMPARE(shown(products, roles), QStringLiteral("Arroz Tio 5 kg × 2 100,00 MT"));
        // The pointer taken at the start must still be valid after its debt has gone, now with no
        // rows.
        QTRY_VERIFY(sale->empty());
        QCOMPARE(saleResets.count(), 0);
        QCOMPARE(productResets.count(), 0);
    }

    // The products page's figures: the bars and the days keep their rows
    // (keyed by product and by day) while the stock moves.
    void productsPageFiguresFollowTheStock()
    {
        StockShop shop;
        ProviderContainer services(ProviderContainer::Overrides{shop.shop.db(), std::nullopt, {}});
        StockAnalyticsModel figures;
        StreamListModel *bars = figures.bars();
        StreamListModel *days = figures.days();
        QAbstractItemModelTester barsTester(bars, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester daysTester(days, QAbstractItemModelTester::FailureReportingMode::QtTest);
        figures.setServices(&services);
        // Besides the services, this model needs to be told the company before it shows figures.
        figures.setCompanyId(shop.shop.companyId());
        QTRY_COMPARE(shown(bars, {"name", "valueText"}), QStringLiteral("Arroz Tio 5 kg 10 UN | Feijão manteiga 1 kg 5 UN"));
        // The bars are drawn relative to the largest: 5 beans against 10 rice is half the width.
        QCOMPARE(bars->get(1).value(QStringLiteral("fraction")).toDouble(), 0.5);
        // The days are not read while the bars are shown; they fill when the timeline is switched
        // on.
        QVERIFY(days->empty());

        QSignalSpy resets(bars, &QAbstractItemModel::modelReset);
        // Raises the beans from 5 to 12, past the rice, so the two rows change places and both
        // fractions change: the beans become 1 and the rice 10 / 12.
        move(shop, shop.beans, QStringLiteral("wh-1"), 7000);
        QTRY_COMPARE(shown(bars, {"name", "valueText"}), QStringLiteral("Feijão manteiga 1 kg 12 UN | Arroz Tio 5 kg 10 UN"));
        QCOMPARE(bars->get(0).value(QStringLiteral("fraction")).toDouble(), 1.0);
        QCOMPARE(bars->get(1).value(QStringLiteral("fraction")).toDouble(), 10.0 / 12.0);
        QCOMPARE(resets.count(), 0);

        // Incoming for the day is the opening stock plus the addition above, 10 + 5 + 7 = 22.
        figures.setTimelineMode(true);
        QTRY_COMPARE(shown(days, {"incomingText", "outgoingText"}), QStringLiteral("22 0"));
        QSignalSpy dayResets(days, &QAbstractItemModel::modelReset);
        shop.sellByWeight(shop.rice);
        // Taking out 5,5 changes the one row of today. Its fraction is measured against the 22
        // that came in: 5,5 / 22 = 0,25.
        move(shop, shop.rice, QStringLiteral("wh-1"), -5500);
        QTRY_COMPARE(shown(days, {"incomingText", "outgoingText"}), QStringLiteral("22 5,5"));
        QCOMPARE(days->get(0).value(QStringLiteral("outgoingFraction")).toDouble(), 0.25);
        QCOMPARE(dayResets.count(), 0);
    }
};

// Supplies main() with the application object that the models' events need. The include after it
// brings in the meta-object code, which has to be compiled here because the test class is declared
// in this source file and not in a header.
QTEST_MAIN(PageListModelsTest)
#include "test_page_list_models.moc"
