// The lists of the users page, the start page and onboarding as models over a
// real database file, checked by QAbstractItemModelTester while rows change.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "features/onboarding/presentation/onboarding_page_model.h"
#include "features/onboarding/presentation/startup_page_model.h"
#include "features/security/presentation/users_page_model.h"
#include "ui/support/ui_test_support.h"

#include <QAbstractItemModelTester>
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
};

QTEST_MAIN(PageListModelsTest)
#include "test_page_list_models.moc"
