// The lists of the stock pages (inventory, product stock, lots, movements,
// recent entries, counts, transfers, warehouses and locations, the movement
// figures) as models over a real database file, checked by
// QAbstractItemModelTester while they load, follow a write and are narrowed.
#include "core/database/app_database.h"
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
#include "features/transfers/domain/transfer_service.h"
#include "features/transfers/presentation/transfers_page_model.h"
#include "features/warehouses/domain/warehouse_service.h"
#include "features/warehouses/presentation/warehouses_page_model.h"
#include "ui/support/stock_shop.h"
#include "ui/support/ui_test_support.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using namespace korvane;
using namespace korvane::test;

namespace {

// The rows as text: the named roles of each row joined by spaces, rows by " | ".
QString shown(StreamListModel *model, const QStringList &roles)
{
    // An empty model gives an empty string, which is how the cases below expect a list without
    // rows.
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList values;
        // The values follow the order of the given roles, not the model's own. An empty value
        // still gets its separator, so a count line without a difference ends in a space, as in "5
        // — ".
        for (const QString &role : roles)
            values << model->data(model->index(row), model->roleOf(role.toUtf8())).toString();
        rows << values.join(QLatin1Char(' '));
    }
    return rows.join(QStringLiteral(" | "));
}

// Books a stock change through the adjustment service. The sign of milli picks add or remove and
// only its size is passed on: -3000 removes 3 units, so rice goes from 10 to 7. The function has
// to stay void, because QVERIFY leaves it with a bare return.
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
    // A failure here is recorded but by default ends only this helper. The calling test goes on
    // and usually fails again at its next comparison of rows.
    QVERIFY(StockAdjustmentService(*db, ledger).adjust(a).isSuccess());
}

// Adds "Depósito" beside the shop's warehouse. A helper that returns a value can't use QVERIFY, so
// a failure comes back as an empty id and shows later as rows that don't match.
QString secondWarehouse(StockShop &s)
{
    const Result<QString> id = WarehouseService(*s.shop.db())
                                   .createWarehouse(s.shop.companyId(), QStringLiteral("device-abcd"),
                                                    QStringLiteral("Depósito"), QStringLiteral("b02"));
    return id.isSuccess() ? id.value() : QString();
}

// Creates, but does not dispatch, a transfer of 2 units of rice (2000 milli) from wh-1 to a
// warehouse made here for the purpose. Call it once per shop, since the document number and the
// warehouse code are fixed.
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

// Opens a count for wh-1 and returns its id, or an empty one on failure. The document number is
// fixed, so each shop gets one count from here.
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

// Each lot is of rice, in wh-1 and with the same expiry date, so only the batch number tells two
// lots apart. The list shows the date as 20/05/2031.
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
    // Becomes the tag of the test row, so it should be unique and can be used to run one case
    // alone.
    const char *name;
    std::function<std::unique_ptr<StockPageModel>()> make;
    // The returned list is used only while the page from make is alive.
    std::function<StreamListModel *(StockPageModel &)> list;
    QStringList roles;
    // After the page is ready, before the first answer is awaited.
    std::function<void(StockShop &, StockPageModel &)> open;
    // An empty text stands for a list without rows.
    QString loaded;
    std::function<void(StockShop &, StockPageModel &)> write;
    QString written;
    // May be null, and then the test ends after the write and narrowed isn't read.
    std::function<void(StockShop &, StockPageModel &)> narrow;
    QString narrowed;
};

// Hides the concrete page behind the base class, so that pages of different types fit in one
// table. Each call builds a new page.
template <typename Model>
std::unique_ptr<StockPageModel> make()
{
    return std::make_unique<Model>();
}

// Turns a page's getter into a function on the base class. The cast is unchecked, so a case must
// name the same Model in make and in list.
template <typename Model>
std::function<StreamListModel *(StockPageModel &)> list(StreamListModel *(Model::*get)())
{
    return [get](StockPageModel &page) { return (static_cast<Model &>(page).*get)(); };
}

// For pages that show their rows without a choice. The test calls open without a null check, and
// calling an empty std::function would throw, so a case uses this instead of nullptr.
const auto nothing = [](StockShop &, StockPageModel &) {};

const std::vector<ListCase> &listCases()
{
    // Built on the first call and kept until the program ends, so references into it stay valid
    // for the data function and the test. The inventory search " feij" has a leading space and a
    // small f, and still has to find "Feijão".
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
             // Writes straight to the table, so the list has to notice a change that no service
             // made.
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
             // From the epoch to a day from now, so that the opening stock and the movement
             // written later both fall inside the range.
             movements.setRangeStart(0);
             movements.setRangeEnd(QDateTime::currentSecsSinceEpoch() + 86400);
         },
         QStringLiteral("Feijão manteiga 1 kg +5 UN | Arroz Tio 5 kg +10 UN"),
         [](StockShop &s, StockPageModel &) { move(s, s.beans, QStringLiteral("wh-1"), -1000); },
         QStringLiteral("Feijão manteiga 1 kg −1 UN | Feijão manteiga 1 kg +5 UN | Arroz Tio 5 kg +10 UN"),
         [](StockShop &, StockPageModel &page) {
             // Ending the range a day ago leaves out the movements the test has just made, hence
             // the empty text expected.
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
             // The list may be read again between the two inserts. The test repeats its comparison
             // until both rows are there.
             newLot(s, QStringLiteral("L-7"));
             newLot(s, QStringLiteral("L-8"));
         },
         QStringLiteral("L-7 Arroz Tio 5 kg 20/05/2031 | L-8 Arroz Tio 5 kg 20/05/2031"), nullptr, QString()},
        {"transfers", make<TransfersPageModel>, list(&TransfersPageModel::transfers),
         {"documentNumber", "status", "source", "destination"}, nothing, QString(),
         [](StockShop &s, StockPageModel &) {
             // The transfer has to exist before it can be dispatched. The list may briefly show it
             // in its earlier status, and only the final in_transit is compared.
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
             // The query names only the product, which is enough because this case makes a single
             // count. That count is created in open, so its lines must exist by now.
             const QString item = db->selectFirst(QStringLiteral("SELECT id FROM stock_count_items WHERE product_id = ?"),
                                                  {s.beans})
                                      ->at(0)
                                      .toText();
             // 4 counted against 5 in the system gives the difference -1. Rice stays uncounted, so
             // its row keeps the dash and the empty difference.
             QVERIFY(StockCountService(*db, UuidGenerator::instance(), ledger).count(item, 4000).isSuccess());
         },
         QStringLiteral("Arroz Tio 5 kg 10 —  | Feijão manteiga 1 kg 5 4 -1"), nullptr, QString()},
        {"warehouses", make<WarehousesPageModel>, list(&WarehousesPageModel::warehouses), {"name", "active", "stock"},
         nothing, QStringLiteral("Loja 1 15"),
         [](StockShop &s, StockPageModel &) {
             // Two writes for one expected text: the new warehouse adds a row with stock 0, and
             // one more unit of beans raises the first row from 15 to 16.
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
             // The code goes in as "a1" and is expected back as "A1". The two descriptions appear
             // joined by a dot in detail, and the empty last argument adds nothing to it.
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

class StockListModelsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initUiTestEnvironment(); }
    void cleanup()
    {
        // Runs after each test function and each data row, so a message is reported against the
        // case that caused it.
        const QStringList messages = UiMessages::take();
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
    }

    void listsFollowTheTableRowByRow_data()
    {
        // Only the index goes through the test table, since a column type must be known to Qt's
        // meta-type system. The test looks the case up again in the same static list.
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
        // A new shop for each case: the expected texts start from 10 of rice and 5 of beans, and
        // no case may see another's writes.
        StockShop shop;
        // Declared before the page, so it is destroyed after it and the pointer given to
        // setDatabase stays valid for the page's whole life.
        DatabaseHandle database(shop.shop.db());
        const std::unique_ptr<StockPageModel> page = c.make();
        StreamListModel *rows = c.list(*page);
        // Attached before the database is set, so that the first load is checked too. Broken model
        // rules are reported as test failures.
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        page->setDatabase(&database);
        QTRY_VERIFY(page->ready());
        c.open(shop, *page);
        // Needed for the cases that expect no rows: an empty text would also match a list that
        // hasn't been read yet.
        QTRY_VERIFY_WITH_TIMEOUT(!rows->loading(), 8000);
        QTRY_COMPARE(shown(rows, c.roles), c.loaded);

        // Created after the first load, so that only resets caused by the write are counted.
        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
        c.write(shop, *page);
        QTRY_COMPARE_WITH_TIMEOUT(shown(rows, c.roles), c.written, 8000);
        // Holds for changes of order as well: in "top products" beans go from 5 to 12 and pass
        // rice at 10, and the rows must swap without a reset.
        QCOMPARE(resets.count(), 0);
        QVERIFY2(!rows->failed(), qPrintable(rows->error()));

        // Resets are not checked from here on, so a narrower choice may replace the rows as a
        // whole.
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
        // The QML engine normally calls this once the properties are set. No engine creates the
        // object here, so the test does it, after the database and the company.
        figures.componentComplete();
        QTRY_COMPARE(shown(bars, {"name", "valueText"}), QStringLiteral("Arroz Tio 5 kg 10 UN | Feijão manteiga 1 kg 5 UN"));
        // The fraction is relative to the largest bar: 5 of 10 gives 0.5.
        QCOMPARE(bars->get(1).value(QStringLiteral("fraction")).toDouble(), 0.5);
        // The days stay empty until the timeline mode is switched on further down.
        QVERIFY(days->empty());

        QSignalSpy resets(bars, &QAbstractItemModel::modelReset);
        move(shop, shop.beans, QStringLiteral("wh-1"), 7000);
        QTRY_COMPARE(shown(bars, {"name", "valueText"}), QStringLiteral("Feijão manteiga 1 kg 12 UN | Arroz Tio 5 kg 10 UN"));
        QCOMPARE(bars->get(0).value(QStringLiteral("fraction")).toDouble(), 1.0);
        // Beans now lead with 5 + 7 = 12 and set the scale, so rice drops from 1 to 10 / 12
        // although its stock hasn't changed.
        QCOMPARE(bars->get(1).value(QStringLiteral("fraction")).toDouble(), 10.0 / 12.0);
        QCOMPARE(resets.count(), 0);

        figures.setTimelineMode(true);
        // Everything came in today: 10 + 5 + 7 = 22, in a single row.
        QTRY_COMPARE(shown(days, {"incomingText", "outgoingText"}), QStringLiteral("22 0"));
        QSignalSpy dayResets(days, &QAbstractItemModel::modelReset);
        move(shop, shop.rice, QStringLiteral("wh-1"), -5500);
        QTRY_COMPARE(shown(days, {"incomingText", "outgoingText"}), QStringLiteral("22 5,5"));
        // Both directions share one scale, here the 22 that came in: 5.5 / 22 = 0.25.
        QCOMPARE(days->get(0).value(QStringLiteral("outgoingFraction")).toDouble(), 0.25);
        QCOMPARE(dayResets.count(), 0);
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
QTEST_MAIN(StockListModelsTest)
#include "test_stock_list_models.moc"
