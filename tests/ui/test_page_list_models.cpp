// The lists of the users page, the start page, onboarding, the sales list and
// the deliveries page as models over a real database file, checked by
// QAbstractItemModelTester while rows change.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "features/onboarding/presentation/onboarding_page_model.h"
#include "features/onboarding/presentation/startup_page_model.h"
#include "features/cash/presentation/cash_page_model.h"
#include "features/expenses/presentation/expenses_page_model.h"
#include "features/deliveries/domain/sale_delivery_service.h"
#include "features/deliveries/presentation/deliveries_page_model.h"
#include "features/sales/presentation/sales_page_model.h"
#include "features/sales/sales_fixture.h"
#include "features/quotes/domain/quote_service.h"
#include "features/quotes/presentation/quotes_page_model.h"
#include "features/security/presentation/users_page_model.h"
#include "features/settings/presentation/diagnostics_page_model.h"
#include "ui/support/purchasing_shop.h"
#include "ui/support/ui_test_support.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

QVariant roleValue(StreamListModel *model, int row, const char *role)
{
    return model->data(model->index(row), model->roleOf(role));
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
};

QTEST_MAIN(PageListModelsTest)
#include "test_page_list_models.moc"
