/*
 * Checks the functions that work straight on the database: storing and reading the session user,
 * working out a permission set, and the two seller rules. The stored session is one app_settings
 * row with the user's id as JSON; `currentSessionUser` reads it back and throws NoSessionUserError
 * when it does not lead to an active user. `activePermissionsFor` depends on that row when it is
 * given no id, and on the id alone otherwise.
 */
#include "core/security/services/authorization_service.h"
#include "core/security/services/session_state.h"
#include "features/security/security_fixture.h"

#include <QTest>

using namespace korvane;
using namespace korvane::test;

class TestSessionState : public QObject {
    Q_OBJECT

private:
    // Writes the setting without going through `setCurrentSessionUser`, which would produce
    // well-formed JSON, so that broken values reach the reader. InsertOrReplace also lets it
    // overwrite a session that is already stored.
    void storeRaw(AppDatabase &db, const QString &valueJson)
    {
        db.insert(db.appSettings(),
                  AppSettingsCompanion::insert(QStringLiteral("session.current_user"), valueJson, Timestamp::nowUtc()),
                  InsertMode::InsertOrReplace);
    }

private slots:
    void storedSessionIsWrittenCompactAndReplaced()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        User other = addUser(shop.database(), shop.company, shop.adminRoleId, QStringLiteral("Bruno"),
                             QStringLiteral("bruno"));
        FixedClock clock(Timestamp::fromSeconds(1'700'000'000));

        setCurrentSessionUser(shop.database(), shop.admin, clock);
        setCurrentSessionUser(shop.database(), other, clock);

        // Two writes under one key must leave one row, carrying the second user. The text is
        // compared whole, so a space or a further member in the JSON would fail here.
        const auto rows = shop.db->selectRows(shop.db->appSettings(), QStringLiteral("WHERE \"key\" = 'session.current_user'"));
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows.front().valueJson, QStringLiteral("{\"userId\":\"%1\"}").arg(other.id));
        QCOMPARE(rows.front().updatedAt, clock.nowUtc());
        QCOMPARE(currentSessionUser(shop.database()).id, other.id);
    }

    // Another active user is never put in the place of a signed-in user who
    // is gone: what would be written would be recorded under the wrong name.
    void storedInactiveUserIsNoSignedInUser()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        User gone = addUser(shop.database(), shop.company, shop.adminRoleId, QStringLiteral("Carla"),
                            QStringLiteral("carla"), false);
        setCurrentSessionUser(shop.database(), gone, Clock::system());
        QVERIFY_THROWS_EXCEPTION(NoSessionUserError, currentSessionUser(shop.database()));
        // With no id given, the stored user counts, so this throws as well and does not answer
        // with an empty set.
        QVERIFY_THROWS_EXCEPTION(NoSessionUserError, activePermissionsFor(shop.database(), std::nullopt));
    }

    void malformedStoredValueIsIgnored_data()
    {
        QTest::addColumn<QString>("valueJson");
        QTest::newRow("not json") << "userId=abc";
        QTest::newRow("array") << "[\"abc\"]";
        QTest::newRow("plain text json") << "\"abc\"";
        QTest::newRow("member missing") << "{\"user\":\"abc\"}";
        QTest::newRow("member not a text") << "{\"userId\":42}";
        // Well-formed and of the right type, but no user has this id: here it is the user lookup
        // that finds nothing, not the reading of the JSON.
        QTest::newRow("unknown id") << "{\"userId\":\"nobody\"}";
    }

    void malformedStoredValueIsIgnored()
    {
        QFETCH(QString, valueJson);
        TempFolder folder;
        Shop shop = makeShop(folder);
        storeRaw(shop.database(), valueJson);
        QVERIFY_THROWS_EXCEPTION(NoSessionUserError, currentSessionUser(shop.database()));
    }

    void noStoredSessionIsNoSignedInUser()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        // The same database first throws and then answers, so the missing row is the reason and
        // nothing else in the shop. It also shows that makeShop stores no session by itself.
        QVERIFY_THROWS_EXCEPTION(NoSessionUserError, currentSessionUser(shop.database()));
        setCurrentSessionUser(shop.database(), shop.admin, Clock::system());
        QCOMPARE(currentSessionUser(shop.database()).id, shop.admin.id);
        QVERIFY(!activePermissionsFor(shop.database(), std::nullopt).isEmpty());
    }

    void permissionsFollowTheRoleOfAnActiveUser()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        const QString cashier = addRole(shop.database(), shop.company, QStringLiteral("Caixa"),
                                        {QStringLiteral("sales.create"), QStringLiteral("sales.discount")});
        User active = addUser(shop.database(), shop.company, cashier, QStringLiteral("Dora"), QStringLiteral("dora"));
        User inactive = addUser(shop.database(), shop.company, cashier, QStringLiteral("Eva"), QStringLiteral("eva"),
                                false);
        const AuthorizationService auth(shop.database());

        // The parentheses keep the comma inside the braces from splitting the macro's arguments.
        QCOMPARE(auth.permissionsFor(active.id),
                 (QSet<QString>{QStringLiteral("sales.create"), QStringLiteral("sales.discount")}));
        // Dora and Eva share a role, so the active flag alone makes the difference. An empty set
        // is the answer here, where a stored session of such a user would throw.
        QCOMPARE(auth.permissionsFor(inactive.id), QSet<QString>());
        QCOMPARE(auth.permissionsFor(QStringLiteral("nobody")), QSet<QString>());
        // Tied to the number of codes the set-up gives the administrator's role: granting one more
        // there changes this count.
        QCOMPARE(auth.permissionsFor(shop.admin.id).size(), 16);

        // With an id, that user alone counts: inactive or unknown gives nothing.
        QCOMPARE(activePermissionsFor(shop.database(), inactive.id), QSet<QString>());
        QCOMPARE(activePermissionsFor(shop.database(), QStringLiteral("nobody")), QSet<QString>());
        QCOMPARE(activePermissionsFor(shop.database(), active.id).size(), 2);
    }

    void sellerOnly_data()
    {
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<bool>("expected");
        QTest::newRow("only sales.create") << QStringList{"sales.create"} << true;
        QTest::newRow("one more code") << QStringList{"sales.create", "reports.view"} << false;
        QTest::newRow("empty") << QStringList{} << false;
        QTest::newRow("one other code") << QStringList{"reports.view"} << false;
    }

    void sellerOnly()
    {
        QFETCH(QStringList, codes);
        QFETCH(bool, expected);
        // The set has to be exactly `sales.create`: a further code, a different one or none at all
        // gives false.
        QCOMPARE(isSellerOnly(QSet<QString>(codes.cbegin(), codes.cend())), expected);
    }

    void operationalPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("expected");
        QTest::newRow("pos") << "/pos" << true;
        QTest::newRow("debts") << "/debts" << true;
        QTest::newRow("deliveries") << "/deliveries" << true;
        // A path counts when it is one of the three or continues one after a slash.
        // `/pos/checkout` passes, while `/possible` does not although it begins with `/pos`, so a
        // plain prefix comparison would be wrong.
        QTest::newRow("below pos") << "/pos/checkout" << true;
        QTest::newRow("below debts") << "/debts/123" << true;
        QTest::newRow("same letters") << "/possible" << false;
        QTest::newRow("debtsx") << "/debtsx" << false;
        QTest::newRow("dashboard") << "/dashboard" << false;
        QTest::newRow("sales") << "/sales" << false;
        QTest::newRow("root") << "/" << false;
        QTest::newRow("no slash") << "pos" << false;
    }

    void operationalPath()
    {
        QFETCH(QString, path);
        QFETCH(bool, expected);
        QCOMPARE(isSellerOperationalPath(path), expected);
    }
};

QTEST_GUILESS_MAIN(TestSessionState)
#include "test_session_state.moc"
