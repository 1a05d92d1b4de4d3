/*
 * Tests the notification inbox at two levels: the service, which reads and changes notification
 * rows directly, and the list model, which follows the same table and catches up asynchronously.
 * Rows are seeded with chosen ages and states, then checked through the inbox and by reading
 * columns with SQL. Refresh tests swap the desktop facility for one that records its calls, so
 * both their order and their absence can be checked.
 */
#include "features/alerts/data/notification_inbox.h"
#include "features/support/shop_fixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

const qint64 kNow = kShopTime.sqlSeconds();

// Writes each call to a list owned by the test, which must outlive this object because only a
// reference is kept. It answers true to asksPermission so that the permission step is exercised,
// and it drops the title, so the log shows only the body.
class RecordingFacility : public NotificationFacility {
public:
    explicit RecordingFacility(QStringList &log) : log_(log) {}
    void initialize() override { log_ << "initialize"; }
    void show(const QString &, const QString &body) override { log_ << "show:" + body; }
    bool asksPermission() const override { return true; }
    void requestPermission() override { log_ << "permission"; }

private:
    QStringList &log_;
};

// One notification row to insert. The defaults describe a live, unread row of the first company,
// so a test spells out only what differs.
struct Seed {
    const char *id;
    qint64 createdAt;
    bool read = false;
    bool archived = false;
    bool deleted = false;
    const char *company = "company-1";
};

// Uses one time per row for creation, update and any state that is set. A later action under a
// different clock therefore stands out in whichever columns it writes.
void seed(Shop &shop, const std::vector<Seed> &rows)
{
    for (const Seed &s : rows) {
        const Timestamp t = Timestamp::fromSeconds(s.createdAt);
        auto n = NotificationsCompanion::insert(s.id, t, t, shop.deviceId, s.company, "low_stock",
                                                QStringLiteral("T ") + s.id, QStringLiteral("B ") + s.id);
        n.entityId = std::optional<QString>("p-1");
        if (s.read)
            n.readAt = std::optional<Timestamp>(t);
        if (s.archived)
            n.archivedAt = std::optional<Timestamp>(t);
        if (s.deleted)
            n.deletedAt = std::optional<Timestamp>(t);
        shop.db->insert(shop.db->notifications(), n);
    }
}

QStringList ids(const std::vector<InboxEntry> &entries)
{
    QStringList result;
    for (const auto &e : entries)
        result << e.id;
    return result;
}

// Reads one integer column of one row, with NULL returned as nullopt. The column name is joined
// into the SQL because a placeholder can bind only values, so pass only fixed names; the id is
// bound.
std::optional<qint64> column(Shop &shop, const QString &id, const QString &name)
{
    const SqlValue v = shop.db->selectSingle("SELECT " + name + " FROM notifications WHERE id = ?", {id}).at(0);
    return v.isNull() ? std::nullopt : std::optional<qint64>(v.toInteger());
}

} // namespace

class TestNotificationInbox : public QObject {
    Q_OBJECT

private slots:
    void inboxListsLiveRowsOfEveryCompanyNewestFirst()
    {
        Shop shop;
        shop.db->insert(shop.db->companies(), CompaniesCompanion::insert("company-2", kShopTime, kShopTime, "d2", "Outra"));
        // The archived and deleted rows are the newest, so they would head the list if they were
        // not filtered out. Seeding order also differs from the expected order: "other-company"
        // goes in last of the live rows but belongs between the other two.
        seed(shop, {{"old", kNow - 100},
                    {"new", kNow},
                    {"other-company", kNow - 50, true, false, false, "company-2"},
                    {"archived", kNow + 10, false, true},
                    {"deleted", kNow + 20, false, false, true}});
        const auto entries = NotificationInboxService(*shop.db, shop.clock).entries();
        QCOMPARE(ids(entries), (QStringList{"new", "other-company", "old"}));
        QCOMPARE(entries[0].title, QStringLiteral("T new"));
        QCOMPARE(entries[0].body, QStringLiteral("B new"));
        QCOMPARE(entries[0].type, QStringLiteral("low_stock"));
        QCOMPARE(entries[0].entityId, std::optional<QString>("p-1"));
        QCOMPARE(entries[0].createdAt, Timestamp::fromSeconds(kNow));
        // "new" and "old" are unread; "other-company" was seeded as read.
        QCOMPARE(NotificationInboxService::unreadCount(entries), 2);
    }

    void userActions()
    {
        Shop shop;
        seed(shop, {{"unread", kNow - 100}, {"read", kNow - 100, true}, {"a", kNow - 100}, {"d", kNow - 100}});
        // Runs 160 seconds after the rows were created, so kNow + 60 in a column proves that the
        // action wrote it, while kNow - 100 proves that it was left alone.
        FixedClock clock(Timestamp::fromSeconds(kNow + 60));
        NotificationInboxService inbox(*shop.db, clock);

        QVERIFY(inbox.markRead("unread"));
        QCOMPARE(column(shop, "unread", "read_at"), std::optional<qint64>(kNow + 60));
        QCOMPARE(column(shop, "unread", "updated_at"), std::optional<qint64>(kNow + 60));
        // A read row is not written.
        QVERIFY(!inbox.markRead("read"));
        QCOMPARE(column(shop, "read", "updated_at"), std::optional<qint64>(kNow - 100));
        QCOMPARE(column(shop, "read", "read_at"), std::optional<qint64>(kNow - 100));

        inbox.archive("a");
        QCOMPARE(column(shop, "a", "archived_at"), std::optional<qint64>(kNow + 60));
        // Archiving an unread row also marks it read, as does removing one below.
        QCOMPARE(column(shop, "a", "read_at"), std::optional<qint64>(kNow + 60));
        inbox.remove("d");
        QCOMPARE(column(shop, "d", "deleted_at"), std::optional<qint64>(kNow + 60));
        QCOMPARE(column(shop, "d", "read_at"), std::optional<qint64>(kNow + 60));
        QVERIFY(!column(shop, "d", "archived_at"));
        // Removal only stamps deleted_at, so all four rows are still in the table.
        QCOMPARE(shop.count("notifications"), qint64(4));
        // Both rows share a creation time. "read" is expected first although it was seeded second
        // and "unread" was updated later, so neither insertion nor update order decides the tie.
        QCOMPARE(ids(inbox.entries()), (QStringList{"read", "unread"}));
    }

    // Archiving and deleting must look the same to the model: the row leaves and the unread count
    // drops by one.
    void modelFollowsTheTable_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("archive an unread row") << "archive";
        QTest::newRow("delete an unread row") << "remove";
    }
    void modelFollowsTheTable()
    {
        QFETCH(QString, action);
        Shop shop;
        seed(shop, {{"u1", kNow - 5}, {"u2", kNow - 4}, {"r1", kNow - 3, true}, {"r2", kNow - 2, true},
                    {"r3", kNow - 1, true}});
        LocalNotificationService desktop(NotificationFacility::silent());
        InboxNotificationsModel model(*shop.db, shop.clock, shop.uuids, desktop);
        // Checks the model's signals and indexes during every change that follows, not only at the
        // points compared below.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The rows arrive through the event loop, so the count is polled; the checks after it rely
        // on the load being done.
        QTRY_COMPARE(model.count(), 5);
        QCOMPARE(model.unreadCount(), 2);
        QCOMPARE(model.data(model.index(0), InboxNotificationsModel::IdRole).toString(), QStringLiteral("r3"));
        QCOMPARE(model.data(model.index(4), InboxNotificationsModel::UnreadRole).toBool(), true);
        QCOMPARE(model.data(model.index(0), InboxNotificationsModel::UnreadRole).toBool(), false);
        QCOMPARE(model.roleNames().value(InboxNotificationsModel::TitleRole), QByteArray("title"));

        // Attached after the first load so that it counts only the change caused by the action.
        QSignalSpy unread(&model, &InboxNotificationsModel::unreadCountChanged);
        if (action == "archive")
            model.archive("u1");
        else
            model.remove("u1");
        QTRY_COMPARE(model.count(), 4);
        QCOMPARE(model.unreadCount(), 1);
        // Going from two unread rows to one must be announced exactly once.
        QCOMPARE(unread.count(), 1);

        model.markRead("u2");
        QTRY_COMPARE(model.unreadCount(), 0);
        // Marking a row read changes its state but keeps it in the list, unlike the two actions
        // above.
        QCOMPARE(model.count(), 4);
    }

    void refreshNeedsExactlyOneCompany_data()
    {
        QTest::addColumn<int>("companies");
        QTest::newRow("none") << 0;
        QTest::newRow("two") << 2;
    }
    void refreshNeedsExactlyOneCompany()
    {
        QFETCH(int, companies);
        TempFolder folder;
        // Opens a bare database instead of a Shop, so the loop below alone decides how many
        // companies are added.
        auto db = AppDatabase::openFile(folder.file("empty.sqlite"));
        for (int i = 0; i < companies; ++i)
            db->insert(db->companies(), CompaniesCompanion::insert(QString::number(i), kShopTime, kShopTime, "d", "Loja"));
        QStringList log;
        LocalNotificationService desktop(std::make_unique<RecordingFacility>(log));
        FixedClock clock(kShopTime);
        CountingUuids uuids;
        QVERIFY_THROWS_EXCEPTION(std::exception, NotificationInboxService(*db, clock).refreshAlerts(desktop, uuids));
        // Not even "initialize" was logged, so the refusal comes before the desktop is touched.
        QVERIFY(log.isEmpty());
    }

    void refreshAsksPermissionThenNotifies()
    {
        Shop shop;
        shop.addProduct("p-1", "Sal");
        QStringList log;
        LocalNotificationService desktop(std::make_unique<RecordingFacility>(log));
        FixedClock clock(kShopTime);
        // The return value is the number of products needing restock, here the one just added
        // without a balance.
        QCOMPARE(NotificationInboxService(*shop.db, clock).refreshAlerts(desktop, shop.uuids), 1);
        // The order matters: the facility is initialized, then permission is requested, and only
        // then is the summary shown.
        QCOMPARE(log, (QStringList{"initialize", "permission", "show:1 produto precisa de reposição."}));
        const auto entries = NotificationInboxService(*shop.db, shop.clock).entries();
        QCOMPARE(entries.size(), size_t(1));
        QCOMPARE(entries[0].companyId, shop.companyId);
        QCOMPARE(shop.db->selectSingle("SELECT device_id FROM notifications").at(0).toText(), shop.deviceId);
    }

    // The alert centre's button: the summary goes to the desktop the model
    // was handed, the rows carry its clock.
    void modelRefreshShowsOnItsOwnDesktop()
    {
        Shop shop;
        shop.addProduct("p-1", "Sal");
        QStringList log;
        LocalNotificationService desktop(std::make_unique<RecordingFacility>(log));
        InboxNotificationsModel model(*shop.db, shop.clock, shop.uuids, desktop);
        model.refreshAlerts();
        // Lets the database work started by the refresh finish before the log and the table are
        // read.
        shop.db->waitForIdle();
        QCOMPARE(log, (QStringList{"initialize", "permission", "show:1 produto precisa de reposição."}));
        QCOMPARE(shop.db->selectSingle("SELECT created_at FROM notifications").at(0).toInteger(),
                 shop.clock.nowUtc().sqlSeconds());
    }
};

QTEST_GUILESS_MAIN(TestNotificationInbox)
#include "test_notification_inbox.moc"
