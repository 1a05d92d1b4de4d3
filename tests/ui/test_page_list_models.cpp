// The lists of the users page, the start page and onboarding as models over a
// real database file, checked by QAbstractItemModelTester while rows change.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "features/onboarding/presentation/onboarding_page_model.h"
#include "features/onboarding/presentation/startup_page_model.h"
#include "features/quotes/domain/quote_service.h"
#include "features/quotes/presentation/quotes_page_model.h"
#include "features/security/presentation/users_page_model.h"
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
