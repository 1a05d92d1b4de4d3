/*
 * Checks what ShopContext and the company readers answer from a shop database: the company, its
 * main warehouse, its time zone and the favourite products. Most tests start from a Shop fixture,
 * change rows behind the context's back with plain SQL or inserts, and then read again. That order
 * matters because values are kept between calls, so a stale answer shows only when a read comes
 * before the change. Readers answer with nothing when there is no company, while the require
 * functions throw DatabaseError.
 */
#include "core/database/shop_company.h"
#include "core/shop/shop_context.h"
#include "features/support/shop_fixture.h"

#include <QTest>

#include <stdexcept>

using namespace korvane;
using korvane::test::Shop;

namespace {

void setTradeName(AppDatabase &db, const QString &name)
{
    // There is no WHERE clause, so every company row is renamed; the tests that call this work on
    // a file with one company.
    db.execute(QStringLiteral("UPDATE companies SET trade_name = ?"), {name});
}

void storeFavorites(AppDatabase &db, const QString &json)
{
    // Replacing lets a test store the list again under the same key. The write goes straight to
    // the table and not through ShopContext, so the context has to notice it by itself.
    db.insert(db.appSettings(), AppSettingsCompanion::insert(settingKeys::favoriteProducts, json, test::kShopTime),
              InsertMode::InsertOrReplace);
}

} // namespace

class TestShopContext : public QObject {
    Q_OBJECT

private slots:
    // The company is kept between calls, so each way it can change must be seen.
    void companyFollowsEveryCommit()
    {
        Shop shop;
        // This first read gives the context something to keep; without it, the reads after each
        // change could not catch a stale value.
        QCOMPARE(ShopContext(*shop.db).company()->tradeName, QStringLiteral("Loja Teste"));

        setTradeName(*shop.db, QStringLiteral("Loja Nova"));
        QCOMPARE(readCompany(*shop.db)->tradeName, QStringLiteral("Loja Nova"));

        // Another connection to the same file.
        {
            // The inner block releases the second connection before the first one reads again.
            auto other = AppDatabase::openFile(shop.db->path());
            setTradeName(*other, QStringLiteral("Loja Vizinha"));
        }
        QCOMPARE(ShopContext(*shop.db).company()->tradeName, QStringLiteral("Loja Vizinha"));

        // What an open transaction wrote is seen inside it and forgotten
        // once it rolls back.
        try {
            shop.db->transaction([&] {
                setTradeName(*shop.db, QStringLiteral("Loja Desfeita"));
                // Reading inside the transaction matters: it is the moment at which the
                // uncommitted name could be kept by mistake and survive the rollback.
                QCOMPARE(ShopContext(*shop.db).company()->tradeName, QStringLiteral("Loja Desfeita"));
                throw std::runtime_error("roll back");
            });
        } catch (const std::runtime_error &) {
        }
        // The rollback undoes only Loja Desfeita, so the name committed by the other connection is
        // the one that returns.
        QCOMPARE(ShopContext(*shop.db).company()->tradeName, QStringLiteral("Loja Vizinha"));
    }

    // A file holding two shops' rows answers its first made, then the
    // lowest id, whichever way the row is read.
    void severalCompaniesAnswerTheFirstMade_data()
    {
        QTest::addColumn<QString>("otherId");
        QTest::addColumn<int>("otherMadeAfter"); // seconds
        QTest::addColumn<QString>("expected");
        // The fixture's own company is company-1, stored first and made at kShopTime. Here the
        // other row is 60 seconds older, so it wins although it was stored second and has the
        // higher id.
        QTest::newRow("made earlier, stored later") << "company-9" << -60 << "company-9";
        QTest::newRow("made later, lower id") << "company-0" << 60 << "company-1";
        // With equal times the id decides, and company-0 sorts before company-1.
        QTest::newRow("same moment, lower id") << "company-0" << 0 << "company-0";
        QTest::newRow("same moment, higher id") << "company-9" << 0 << "company-1";
    }
    void severalCompaniesAnswerTheFirstMade()
    {
        QFETCH(QString, otherId);
        QFETCH(int, otherMadeAfter);
        QFETCH(QString, expected);
        Shop shop;
        const Timestamp made = Timestamp::fromSeconds(test::kShopTime.sqlSeconds() + otherMadeAfter);
        shop.db->insert(shop.db->companies(),
                        CompaniesCompanion::insert(otherId, made, made, shop.deviceId, QStringLiteral("Outra Loja")));

        QCOMPARE(companyRows(*shop.db), qint64(2));
        QCOMPARE(readCompany(*shop.db)->id, expected);
        QCOMPARE(shop.db->selectSingle(shopCompanyQuery(u"id")).text(u"id"), expected);
        // The same file is read again through a plain read-only connection, so both routes must
        // order the companies alike.
        const Connection file = Connection::openFile(shop.db->path(), Connection::Mode::ReadOnly);
        QCOMPARE(companyRows(file), qint64(2));
        QCOMPARE(readShopCompany(file)->id, expected);
        // What writes for the shop refuses such a file rather than guess.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, requireSoleCompany(*shop.db));
    }

    void noCompanyBeforeOnboarding()
    {
        Shop shop;
        // The fixture only lends its folder here. The empty database is declared after it, so it
        // is released before the folder goes.
        auto empty = AppDatabase::openFile(shop.folder.file(QStringLiteral("empty.sqlite")));
        QVERIFY(!readCompany(*empty));
        QVERIFY(!ShopContext(*empty).primaryWarehouse());
        QVERIFY_THROWS_EXCEPTION(DatabaseError, requireCompany(*empty));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, requireSoleCompany(*empty));
        QVERIFY(!readShopCompany(Connection::openFile(empty->path(), Connection::Mode::ReadOnly)));
    }

    void primaryWarehouseOfTheShopsCompany()
    {
        Shop shop;
        // The last argument leaves the new warehouse inactive, so one active warehouse remains and
        // is the answer without any setting.
        shop.addWarehouse(QStringLiteral("wh-b"), QStringLiteral("B02"), false);
        QCOMPARE(ShopContext(*shop.db).primaryWarehouse()->id, shop.warehouseId);
        QCOMPARE(ShopContext(*shop.db).activeWarehouseCount(shop.companyId), qint64(1));
        // Two active and none named: nobody picks for the owner.
        shop.db->execute(QStringLiteral("UPDATE warehouses SET active = 1"));
        QVERIFY(!ShopContext(*shop.db).primaryWarehouse());
        QCOMPARE(ShopContext(*shop.db).activeWarehouseCount(shop.companyId), qint64(2));
        // The stored setting names wh-b, which settles the choice between the two active
        // warehouses.
        shop.db->insert(shop.db->appSettings(),
                        AppSettingsCompanion::insert(settingKeys::primaryWarehouse, QStringLiteral("{\"id\":\"wh-b\"}"),
                                                     test::kShopTime),
                        InsertMode::InsertOrReplace);
        QCOMPARE(ShopContext(*shop.db).primaryWarehouse()->id, QStringLiteral("wh-b"));
    }

    void timeZone_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QByteArray>("expected"); // empty: the system's
        QTest::newRow("named") << "Europe/Lisbon" << QByteArray("Europe/Lisbon");
        QTest::newRow("padded") << " Africa/Maputo " << QByteArray("Africa/Maputo");
        // A name that no time zone has falls back to the system's zone, just as a blank one does,
        // and raises no error.
        QTest::newRow("unknown") << "Lua/Crateras" << QByteArray();
        QTest::newRow("blank") << "" << QByteArray();
    }
    void timeZone()
    {
        QFETCH(QString, stored);
        QFETCH(QByteArray, expected);
        Shop shop;
        shop.db->execute(QStringLiteral("UPDATE companies SET timezone = ?"), {stored});
        const QTimeZone zone = ShopContext(*shop.db).timeZone(shop.companyId);
        QCOMPARE(zone.id(), expected.isEmpty() ? QTimeZone::systemTimeZoneId() : expected);
    }

    void favoritesAsStored_data()
    {
        QTest::addColumn<QString>("stored"); // empty: no row
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none") << QString() << QStringList();
        QTest::newRow("list") << "[\"a\",\"b\"]" << QStringList{"a", "b"};
        QTest::newRow("repeated") << "[\"a\",\"b\",\"a\"]" << QStringList{"a", "b"};
        // Reading ends at the 7, so the b behind it is lost too; the bad entry is not merely
        // skipped.
        QTest::newRow("stops at a non-text") << "[\"a\",7,\"b\"]" << QStringList{"a"};
        QTest::newRow("not a list") << "{\"a\":1}" << QStringList();
        QTest::newRow("not JSON") << "a,b" << QStringList();
    }
    void favoritesAsStored()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, expected);
        Shop shop;
        // The rows with no text leave the setting out altogether, which is a different case from
        // storing an empty list.
        if (!stored.isEmpty())
            storeFavorites(*shop.db, stored);
        QCOMPARE(ShopContext(*shop.db).favoriteProducts(), expected);
    }

    void favoritesToggleAndFollowWrites()
    {
        Shop shop;
        ShopContext context(*shop.db);
        // Toggling adds a missing product at the end and removes one already there: p-1, then p-1
        // and p-2, then p-2 alone. One context serves all the calls, so its kept list must follow
        // its own writes.
        QCOMPARE(context.toggleFavoriteProduct(QStringLiteral("p-1"), test::kShopTime), QStringList{"p-1"});
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(context.toggleFavoriteProduct(QStringLiteral("p-2"), test::kShopTime), (QStringList{"p-1", "p-2"}));
        QCOMPARE(context.toggleFavoriteProduct(QStringLiteral("p-1"), test::kShopTime), QStringList{"p-2"});
        const auto row = shop.db->selectFirst(QStringLiteral("SELECT value_json FROM app_settings WHERE key = ?"),
                                              {settingKeys::favoriteProducts});
        QCOMPARE(row->at(0).toText(), QStringLiteral("[\"p-2\"]"));

        // Written past the context (another till's sync, say): read again.
        storeFavorites(*shop.db, QStringLiteral("[\"p-9\"]"));
        QCOMPARE(context.favoriteProducts(), QStringList{"p-9"});
    }
};

QTEST_GUILESS_MAIN(TestShopContext)
#include "test_shop_context.moc"
