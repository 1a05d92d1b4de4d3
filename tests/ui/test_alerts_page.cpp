// The bell and the alert centre over a real database: alerts raised by the
// alert service show in both, and what the user does on the page changes the
// notification rows.
#include "app/provider_container.h"
#include "app/router/app_router.h"
#include "core/database/app_database.h"
#include "core/notifications/local_notification_service.h"
#include "features/alerts/domain/alert_service.h"
#include "ui/support/ui_test_support.h"

#include <QFont>
#include <QQmlProperty>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Drives the notification bell and the alert list by clicks, then checks both the visible items
// and the stored rows. Each test first calls makeShop, which fills the shop's database and then
// starts the application harness on it; the other helpers need both. Alerts come from
// refreshAlerts or from the page's own refresh button. inboxIds yields the ids that the item names
// are built from, and state reads one row's stamps back. Interface changes arrive asynchronously,
// so checks that follow an action mostly poll.
struct NotificationState {
    std::optional<qint64> readAt;
    std::optional<qint64> archivedAt;
    std::optional<qint64> deletedAt;
    qint64 updatedAt = 0;
};

} // namespace

class AlertsPageTest : public UiTestCase {
    Q_OBJECT

protected:
    void tearDown() override;

private slots:
    void initTestCase();
    void raisedAlertShowsInBellAndPage();
    void tapReadsAndMenuArchivesOrDeletes();
    void refreshButtonRaisesAlerts();

private:
    void makeShop(int lowProducts);
    void refreshAlerts();
    QStringList inboxIds();
    NotificationState state(const QString &id);
    QQuickItem *waitFor(const QString &objectName);

    // Declared before app_ so that it is destroyed after it: the harness is built from this
    // fixture.
    std::unique_ptr<ShopFixture> shop_;
    std::unique_ptr<AppHarness> app_;
};

void AlertsPageTest::initTestCase()
{
    initUiTestEnvironment();
}

void AlertsPageTest::tearDown()
{
    // The harness goes first because it was built on the fixture's database.
    app_.reset();
    shop_.reset();
}

// A signed-in administrator and products that track stock with none left.
void AlertsPageTest::makeShop(int lowProducts)
{
    shop_ = std::make_unique<ShopFixture>();
    shop_->addCompany();
    shop_->storeSession(shop_->addUser(QStringLiteral("Ana Gomes"),
                                       shop_->addRole(QStringLiteral("Administrador"), allPermissionCodes())));
    for (int i = 1; i <= lowProducts; ++i) {
        // No stock is recorded, so each product sits below its minimum of 1000. makeShop(2)
        // inserts p-1 and p-2, which later give two alerts.
        shop_->db()->execute(
            QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, "
                           "minimum_stock_milli, track_stock) VALUES (?, 1, 1, 'd', ?, ?, 1000, 1)"),
            {QStringLiteral("p-%1").arg(i), shop_->companyId(), QStringLiteral("Produto %1").arg(i)});
    }
    // Built last, so the application starts with the session and the products already stored.
    app_ = std::make_unique<AppHarness>(*shop_);
}

// What start-up or a stock move does: a refresh without a desktop notification.
void AlertsPageTest::refreshAlerts()
{
    const QString company = shop_->companyId();
    // The company id is captured by value, so the job does not depend on this function's locals
    // while the database runs it.
    QFuture<void> done = app_->container().database().run([company](AppDatabase &db) {
        AlertService(db, Clock::system(), UuidGenerator::instance()).refresh(company, QStringLiteral("device-abcd"));
    });
    // A failure here returns from this helper only; the calling test carries on to its own checks.
    QVERIFY(waitForFuture(done));
    // The future has already finished; this call rethrows an exception the job ended with, which
    // would otherwise go unnoticed.
    done.waitForFinished();
}

QStringList AlertsPageTest::inboxIds()
{
    QStringList ids;
    // Alerts raised by one refresh can share a created_at, so rowid settles the order between
    // them.
    for (const ResultRow &row : shop_->db()->select(QStringLiteral(
             "SELECT id FROM notifications WHERE archived_at IS NULL AND deleted_at IS NULL "
             "ORDER BY created_at DESC, rowid DESC")))
        ids << row.at(0).toText();
    return ids;
}

NotificationState AlertsPageTest::state(const QString &id)
{
    const ResultRow row = shop_->db()->selectSingle(
        QStringLiteral("SELECT read_at, archived_at, deleted_at, updated_at FROM notifications WHERE id = ?"), {id});
    // Keeps NULL apart from a stored number: an empty optional means the action never happened.
    auto opt = [&](int i) { return row.at(i).isNull() ? std::optional<qint64>() : row.at(i).toInteger(); };
    // Filled by position, so the SELECT's column order must match the order of the struct's
    // fields.
    return {opt(0), opt(1), opt(2), row.at(3).toInteger()};
}

QQuickItem *AlertsPageTest::waitFor(const QString &objectName)
{
    QQuickItem *item = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            // Looked up again on each poll, since the item may not exist until a page or menu has
            // opened.
            item = app_->find(objectName);
            return item && item->isVisible();
        },
        30000);
    // An item that exists but stayed hidden for the 30 seconds also gives null, so callers must
    // check the result before clicking.
    return shown ? item : nullptr;
}

void AlertsPageTest::raisedAlertShowsInBellAndPage()
{
    makeShop(2);
    // The narrow dashboard carries the bell in its header.
    app_->resize(600, 800);
    app_->go(QStringLiteral("/dashboard"));
    QVERIFY(app_->waitForPage(QStringLiteral("DashboardPage")));
    QQuickItem *bell = waitFor(QStringLiteral("notificationBell"));
    QVERIFY(bell);
    QQuickItem *badge = app_->find(QStringLiteral("notificationBadge"));
    QVERIFY(badge);
    // makeShop raises no alerts, so the hidden badge is the starting point that the refresh below
    // has to change.
    QVERIFY(!badge->isVisible());

    refreshAlerts();
    QTRY_VERIFY(badge->isVisible());
    QCOMPARE(app_->find(QStringLiteral("notificationBadgeLabel"))->property("text").toString(), QStringLiteral("2"));

    app_->click(bell);
    QVERIFY(app_->waitForPage(QStringLiteral("AlertsPage")));
    QCOMPARE(app_->container().router()->location(), QStringLiteral("/alerts"));
    const QStringList ids = inboxIds();
    QCOMPARE(ids.size(), 2);
    QTRY_COMPARE(app_->findAll(QStringLiteral("alertRow_")).size(), 2);
    for (const QString &id : ids) {
        QQuickItem *title = app_->find(QStringLiteral("alertTitle_") + id);
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), QStringLiteral("Produto sem stock"));
        // Bold marks an unread row; the next test sees the body text turn normal after a tap.
        QCOMPARE(title->property("font").value<QFont>().weight(), QFont::Bold);
        QCOMPARE(app_->find(QStringLiteral("alertIcon_") + id)->property("name").toString(),
                 QStringLiteral("inventory_2"));
    }
    QVERIFY(!app_->find(QStringLiteral("alertsEmptyText"))->isVisible());
}

void AlertsPageTest::tapReadsAndMenuArchivesOrDeletes()
{
    makeShop(3);
    refreshAlerts();
    app_->resize(900, 800);
    app_->go(QStringLiteral("/alerts"));
    QVERIFY(app_->waitForPage(QStringLiteral("AlertsPage")));
    // Taken once, while all three rows are in the inbox; the ids stay usable after their rows
    // leave it.
    const QStringList ids = inboxIds();
    QCOMPARE(ids.size(), 3);
    QTRY_COMPARE(app_->findAll(QStringLiteral("alertRow_")).size(), 3);

    // A tap marks an unread row read and turns its texts to normal weight.
    app_->click(app_->find(QStringLiteral("alertRow_") + ids[0]));
    QTRY_VERIFY(state(ids[0]).readAt.has_value());
    QTRY_COMPARE(app_->find(QStringLiteral("alertBody_") + ids[0])->property("font").value<QFont>().weight(),
                 QFont::Normal);
    QVERIFY(!state(ids[1]).readAt);

    // Tapping a read row writes nothing.
    const NotificationState read = state(ids[0]);
    // Lets more than a second pass, so that even a stamp in whole seconds would differ if the
    // second tap wrote to the row.
    QTest::qWait(1100);
    app_->click(app_->find(QStringLiteral("alertRow_") + ids[0]));
    // Nothing is expected to change, so there is no condition to poll for; the fixed wait gives an
    // unwanted write time to land.
    QTest::qWait(300);
    QCOMPARE(state(ids[0]).updatedAt, read.updatedAt);
    QCOMPARE(state(ids[0]).readAt, read.readAt);

    // Archive: read and archived, and gone from the list.
    app_->click(app_->find(QStringLiteral("alertMenuButton_") + ids[1]));
    QQuickItem *archive = waitFor(QStringLiteral("alertArchive_") + ids[1]);
    QVERIFY(archive);
    QCOMPARE(archive->property("text").toString(), QStringLiteral("Arquivar"));
    app_->click(archive);
    QTRY_VERIFY(state(ids[1]).archivedAt.has_value());
    // Checked without polling: the read stamp must already be there once the archive stamp is
    // seen.
    QVERIFY(state(ids[1]).readAt.has_value());
    QVERIFY(!state(ids[1]).deletedAt);
    QTRY_COMPARE(app_->findAll(QStringLiteral("alertRow_")).size(), 2);

    // Delete: read and deleted; the row stays in the table.
    app_->click(app_->find(QStringLiteral("alertMenuButton_") + ids[2]));
    QQuickItem *remove = waitFor(QStringLiteral("alertDelete_") + ids[2]);
    QVERIFY(remove);
    app_->click(remove);
    QTRY_VERIFY(state(ids[2]).deletedAt.has_value());
    QVERIFY(state(ids[2]).readAt.has_value());
    QVERIFY(!state(ids[2]).archivedAt);
    QTRY_COMPARE(app_->findAll(QStringLiteral("alertRow_")).size(), 1);

    // The last one archived: the inbox is empty.
    app_->click(app_->find(QStringLiteral("alertMenuButton_") + ids[0]));
    QQuickItem *last = waitFor(QStringLiteral("alertArchive_") + ids[0]);
    QVERIFY(last);
    app_->click(last);
    QTRY_VERIFY(app_->find(QStringLiteral("alertsEmptyText"))->isVisible());
    // Two rows archived and one deleted still count as 3, because both actions only stamp the row.
    QCOMPARE(shop_->db()->selectSingle(QStringLiteral("SELECT COUNT(*) FROM notifications")).at(0).toInteger(), 3);

    // The user's choices hold over the next refresh: no row comes back.
    refreshAlerts();
    QTest::qWait(300);
    QVERIFY(inboxIds().isEmpty());
    QVERIFY(app_->find(QStringLiteral("alertsEmptyText"))->isVisible());
}

void AlertsPageTest::refreshButtonRaisesAlerts()
{
    makeShop(1);
    app_->resize(1280, 800);
    app_->go(QStringLiteral("/alerts"));
    QVERIFY(app_->waitForPage(QStringLiteral("AlertsPage")));
    // Shows the list starts empty, so the row that appears next comes from the button.
    QVERIFY(waitFor(QStringLiteral("alertsEmptyText")));

    app_->click(app_->find(QStringLiteral("alertsRefreshButton")));
    QTRY_COMPARE(app_->findAll(QStringLiteral("alertRow_")).size(), 1);
    QCOMPARE(inboxIds().size(), 1);
    QVERIFY(!app_->find(QStringLiteral("alertsEmptyText"))->isVisible());
}

// Supplies main, which runs the private slots in declaration order after initTestCase. The moc
// include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(AlertsPageTest)
#include "test_alerts_page.moc"
