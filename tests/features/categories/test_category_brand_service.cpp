/*
 * Checks how categories and brands are created, renamed, removed and listed, with most rules run
 * against both tables through a kind column. Each test makes a fresh shop and service, acts
 * through the service and then reads the result from its lists or straight from SQL. Links the
 * service calls used here do not set, such as a product's category or a category's parent, are
 * written by SQL. Renaming takes the version the caller last saw, so the tests track versions
 * closely: 1 after creation and one more for each rename, removal or return.
 */
#include "features/categories/domain/category_brand_service.h"
#include "features/support/shop_fixture.h"
#include "l10n/localized_text.h"

#include <QtTest>

using namespace korvane;
using korvane::test::CountingUuids;
using korvane::test::kShopTime;
using korvane::test::Shop;

// QtTest carries column values through QMetaType, so the enum is declared to it before it is used
// in addColumn and QFETCH. The macro has to stand outside any namespace and use the full name.
Q_DECLARE_METATYPE(korvane::TaxonomyKind)

namespace {

// Keeps the order of the entries, so comparing the names also checks the sorting.
QStringList namesOf(const std::vector<TaxonomyEntry> &entries)
{
    QStringList names;
    for (const auto &e : entries)
        names << e.name;
    return names;
}

// A table name cannot be bound as a parameter, so it is joined into the SQL text. It comes from
// these two literals and not from input.
QString tableOf(TaxonomyKind kind)
{
    return kind == TaxonomyKind::category ? QStringLiteral("categories") : QStringLiteral("brands");
}

// Adds a new product and points it at the entry by SQL. Going past the service lets a product name
// an entry that is already removed, as one arriving from another computer may. The product id must
// not be in use yet.
void useIn(Shop &shop, TaxonomyKind kind, const QString &productId, const QString &entryId, bool archived = false)
{
    shop.addProduct(productId, QStringLiteral("Produto ") + productId);
    // Only the column name is filled in by arg(); the values are bound. A live product gets NULL
    // in deleted_at, an archived one gets 1, where any value would do.
    shop.db->execute(QStringLiteral("UPDATE products SET %1 = ?, deleted_at = ? WHERE id = ?")
                         .arg(kind == TaxonomyKind::category ? QStringLiteral("category_id") : QStringLiteral("brand_id")),
                     {entryId, archived ? SqlValue(qint64(1)) : SqlValue(), productId});
}

// Shared by the _data slots whose rule is the same for both tables, so each such test runs twice.
void bothKinds()
{
    QTest::addColumn<TaxonomyKind>("kind");
    QTest::newRow("category") << TaxonomyKind::category;
    QTest::newRow("brand") << TaxonomyKind::brand;
}

} // namespace

class TestCategoryBrandService : public QObject {
    Q_OBJECT

private slots:
    void createRenameAndList_data() { bothKinds(); }
    void createRenameAndList()
    {
        QFETCH(TaxonomyKind, kind);
        Shop shop;
        CategoryBrandService service(*shop.db, shop.uuids, shop.clock);
        const auto created = service.create(kind, QStringLiteral("  Limpeza  "));
        QVERIFY(created.isSuccess());
        // The generator counts, so the first id is known in advance. This holds as long as neither
        // the fixture nor the service takes an id before this create.
        QCOMPARE(created.value(), CountingUuids::id(1));
        QVERIFY(service.create(kind, QStringLiteral("Bebidas")).isSuccess());
        auto entries = service.list(kind);
        // "Limpeza" was made first but is listed second: the list goes by name, not by age. The
        // surrounding spaces are gone as well.
        QCOMPARE(namesOf(entries), (QStringList{"Bebidas", "Limpeza"}));
        QCOMPARE(entries[1].version, qint64(1));
        QCOMPARE(entries[1].companyId, shop.companyId);
        // create() is given no device, so this shows that the service fills it in from the shop's
        // own.
        QCOMPARE(shop.db->selectSingle(QStringLiteral("SELECT device_id FROM ") + tableOf(kind) + " WHERE id = ?",
                                       {created.value()})
                     .at(0)
                     .toText(),
                 shop.deviceId);

        // The 1 is the version the caller believes is current. As it matches, the rename goes
        // through and raises the version to 2.
        QVERIFY(service.rename(kind, created.value(), 1, QStringLiteral(" Higiene ")).isSuccess());
        entries = service.list(kind);
        QCOMPARE(namesOf(entries), (QStringList{"Bebidas", "Higiene"}));
        QCOMPARE(entries[1].version, qint64(2));
        QVERIFY(service.remove(kind, created.value()).isSuccess());
        // The two counts are added so that one check covers both: creating, renaming and removing
        // here write neither a sync operation nor an audit entry.
        QCOMPARE(shop.count(QStringLiteral("sync_operations")) + shop.count(QStringLiteral("audit_logs")), qint64(0));
    }

    // A removed entry stays in the table, marked deleted, so a product that
    // another computer gave it still names a row; it leaves every list.
    void removeMarksDeletedAndHides_data() { bothKinds(); }
    void removeMarksDeletedAndHides()
    {
        QFETCH(TaxonomyKind, kind);
        Shop shop;
        CategoryBrandService service(*shop.db, shop.uuids, shop.clock);
        const QString id = service.create(kind, QStringLiteral("Limpeza")).value();
        // The product is archived, so it does not block the removal, yet it leaves a reference
        // that must survive it.
        useIn(shop, kind, QStringLiteral("p-old"), id, true);
        // A minute passes so that the stamps of the removal cannot be confused with those of the
        // creation.
        shop.clock.advanceMillis(60000);
        QVERIFY(service.remove(kind, id).isSuccess());

        const auto row = shop.db->selectFirst(
            QStringLiteral("SELECT deleted_at, updated_at, version FROM ") + tableOf(kind) + " WHERE id = ?", {id});
        QVERIFY2(row, "the row must stay");
        QCOMPARE(row->at(0).toInteger(), shop.clock.nowUtc().sqlSeconds());
        QCOMPARE(row->at(1).toInteger(), shop.clock.nowUtc().sqlSeconds());
        // A removal counts as a change to the row and raises its version from 1 to 2.
        QCOMPARE(row->at(2).toInteger(), qint64(2));
        QVERIFY(service.list(kind).empty());
        QVERIFY(CategoryBrandService::choices(*shop.db, kind).empty());
        // An archived product keeps its reference; a product naming it still stores.
        QCOMPARE(shop.count(QStringLiteral("products"), QStringLiteral("id = 'p-old' AND (category_id = ? OR brand_id = ?)"),
                            {id, id}),
                 qint64(1));
        // This product is given the entry after its removal. SQLite's foreign_key_check returns
        // one row per broken reference, so an empty result means the deleted row still satisfies
        // the link.
        useIn(shop, kind, QStringLiteral("p-synced"), id);
        QCOMPARE(shop.db->select(QStringLiteral("PRAGMA foreign_key_check")).size(), size_t(0));

        // An entry already marked deleted is treated as not found, so a repeated removal fails
        // instead of stamping the row again.
        const auto again = service.remove(kind, id);
        QVERIFY(again.isFailure());
        QCOMPARE(again.failure().code(), QStringLiteral("catalog.not_found"));
    }

    void removeIsRefusedWhileLiveProductsUseIt_data()
    {
        QTest::addColumn<TaxonomyKind>("kind");
        QTest::addColumn<int>("users"); // live products; one deleted besides
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("english");
        // One row uses two products and the other a single one, so the plural and the singular
        // wording are both covered in both languages.
        QTest::newRow("category") << TaxonomyKind::category << 2
                                  << "A categoria \"Limpeza\" está em uso em 2 produtos e não pode ser removida."
                                  << "The category \"Limpeza\" is used by 2 products and cannot be removed.";
        QTest::newRow("brand of one product")
            << TaxonomyKind::brand << 1 << "A marca \"Limpeza\" está em uso em 1 produto e não pode ser removida."
            << "The brand \"Limpeza\" is used by 1 product and cannot be removed.";
    }
    void removeIsRefusedWhileLiveProductsUseIt()
    {
        QFETCH(TaxonomyKind, kind);
        QFETCH(int, users);
        QFETCH(QString, message);
        QFETCH(QString, english);
        Shop shop;
        CategoryBrandService service(*shop.db, shop.uuids, shop.clock);
        const QString id = service.create(kind, QStringLiteral("Limpeza")).value();
        for (int i = 1; i <= users; ++i)
            useIn(shop, kind, QStringLiteral("p-%1").arg(i), id);
        // The archived product names the entry too but must not be counted: with 2 live users
        // there are 3 references, and the message still says 2.
        useIn(shop, kind, QStringLiteral("p-gone"), id, true);

        const auto result = service.remove(kind, id);
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isValidation());
        QCOMPARE(result.failure().message(), message);
        // The failure carries the name and the count apart from its text, which lets
        // translateFailure build the English sentence with the same values.
        QCOMPARE(result.failure().args(), (QStringList{"Limpeza", QString::number(users)}));
        QCOMPARE(translateFailure(QStringLiteral("en"), result.failure()), english);
        QCOMPARE(namesOf(service.list(kind)), QStringList{"Limpeza"});
        // Live users plus the archived one: a refused removal must not have cleared any product's
        // reference on the way.
        QCOMPARE(shop.count(QStringLiteral("products"), QStringLiteral("category_id = ? OR brand_id = ?"), {id, id}),
                 qint64(users + 1));
    }

    void removedCategoryLeavesItsChildrenWithoutParent()
    {
        Shop shop;
        CategoryBrandService service(*shop.db, shop.uuids, shop.clock);
        const QString parent = service.create(TaxonomyKind::category, QStringLiteral("Bebidas")).value();
        const QString child = service.create(TaxonomyKind::category, QStringLiteral("Sumos")).value();
        // The parent is set by SQL because create() is called with just a kind and a name.
        shop.db->execute(QStringLiteral("UPDATE categories SET parent_id = ? WHERE id = ?"), {parent, child});
        QVERIFY(service.remove(TaxonomyKind::category, parent).isSuccess());
        // Removing the parent clears the link in its children, so they move to the top level. Left
        // in place, the link would tie them to an entry that no list shows.
        QVERIFY(shop.db->selectSingle(QStringLiteral("SELECT parent_id FROM categories WHERE id = ?"), {child}).at(0).isNull());
        QCOMPARE(namesOf(service.list(TaxonomyKind::category)), QStringList{"Sumos"});
    }

    // Only a name already taken is reported as a duplicate.
    void writeFailuresSayWhatWentWrong_data()
    {
        QTest::addColumn<TaxonomyKind>("kind");
        // Each text selects a branch in the test below. One that matches none of them falls into
        // the last branch, which tries a blank name.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("brand name taken") << TaxonomyKind::brand << "taken" << "Já existe uma marca com este nome.";
        QTest::newRow("brand renamed onto another") << TaxonomyKind::brand << "rename onto"
                                                    << "Já existe uma marca com este nome.";
        // The table's key holds the parent, which top-level categories lack:
        // three "Bebidas" were all offered in the product form.
        QTest::newRow("category name taken") << TaxonomyKind::category << "taken"
                                             << "Já existe uma categoria com este nome.";
        QTest::newRow("category renamed onto another") << TaxonomyKind::category << "rename onto"
                                                       << "Já existe uma categoria com este nome.";
        // The test sends 121 characters, one more than the limit, so an error of one in the limit
        // would show.
        QTest::newRow("category name too long") << TaxonomyKind::category << "too long"
                                                << "O nome deve ter no máximo 120 caracteres.";
        QTest::newRow("brand name too long") << TaxonomyKind::brand << "too long"
                                             << "O nome deve ter no máximo 120 caracteres.";
        QTest::newRow("category without company") << TaxonomyKind::category << "no company"
                                                  << "Não foi possível guardar a categoria.";
        QTest::newRow("brand without company") << TaxonomyKind::brand << "no company"
                                               << "Não foi possível guardar a marca.";
        QTest::newRow("category renamed after a change") << TaxonomyKind::category << "stale"
                                                         << "Esta categoria foi alterada entretanto. Tente novamente.";
        QTest::newRow("blank") << TaxonomyKind::brand << "blank" << "Informe o nome.";
    }
    void writeFailuresSayWhatWentWrong()
    {
        QFETCH(TaxonomyKind, kind);
        QFETCH(QString, fault);
        QFETCH(QString, message);
        Shop shop;
        CategoryBrandService service(*shop.db, shop.uuids, shop.clock);
        const QString first = service.create(kind, QStringLiteral("Nestlé")).value();
        const QString second = service.create(kind, QStringLiteral("Unilever")).value();
        // create() returns an id and rename() nothing, so the branches convert their outcome to
        // this common type. A default value stands for success, which the check after the branches
        // would catch.
        Result<void> result;
        if (fault == u"taken") {
            // The spaces show that the name is trimmed before it is compared with those taken.
            const auto created = service.create(kind, QStringLiteral(" Nestlé "));
            result = created.isSuccess() ? Result<void>() : Result<void>(created.failure());
        } else if (fault == u"rename onto") {
            // `second` is still at version 1, so the version is right and the name alone can cause
            // the refusal.
            result = service.rename(kind, second, 1, QStringLiteral("Nestlé"));
        } else if (fault == u"too long") {
            const auto created = service.create(kind, QString(121, QLatin1Char('n')));
            result = created.isSuccess() ? Result<void>() : Result<void>(created.failure());
        } else if (fault == u"no company") {
            // Enforcement is switched off first because the two entries already refer to the
            // company, which could otherwise keep it from being deleted.
            shop.db->execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
            shop.db->execute(QStringLiteral("DELETE FROM companies"));
            const auto created = service.create(kind, QStringLiteral("Outra"));
            result = created.isSuccess() ? Result<void>() : Result<void>(created.failure());
        } else if (fault == u"stale") {
            // The first rename takes the entry to version 2, so the second one, still holding 1,
            // is out of date. Its name is free, which rules out a duplicate as the cause.
            QVERIFY(service.rename(kind, first, 1, QStringLiteral("Nestlé SA")).isSuccess());
            result = service.rename(kind, first, 1, QStringLiteral("Nestle"));
        } else {
            const auto created = service.create(kind, QStringLiteral("   "));
            result = created.isSuccess() ? Result<void>() : Result<void>(created.failure());
        }
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), message);
        // Both original entries are still listed, even without a company, and the refused write
        // added none.
        QCOMPARE(service.list(kind).size(), size_t(2)); // nothing added
    }

    // A name is taken among the categories of one parent: a category keeps
    // its own name, and a child may share a top-level one.
    void categoryNamesAreTakenPerParent()
    {
        Shop shop;
        CategoryBrandService service(*shop.db, shop.uuids, shop.clock);
        const QString id = service.create(TaxonomyKind::category, QStringLiteral("Bebidas")).value();
        // An entry must be left out when its own name is looked up, or saving it unchanged would
        // be refused as a duplicate.
        QVERIFY(service.rename(TaxonomyKind::category, id, 1, QStringLiteral("Bebidas")).isSuccess());
        const QString child = service.create(TaxonomyKind::category, QStringLiteral("Sumos")).value();
        shop.db->execute(QStringLiteral("UPDATE categories SET parent_id = ? WHERE id = ?"), {id, child});
        // Setting the parent by SQL left the child's version at 1, so 1 is still right here. The
        // name equals the parent's, but the two stand on different levels.
        QVERIFY(service.rename(TaxonomyKind::category, child, 1, QStringLiteral("Bebidas")).isSuccess());
        // The removal lifts the child to the top level. The refusal that follows therefore comes
        // from the child's name, not from the deleted parent, whose name would be free again.
        QVERIFY(service.remove(TaxonomyKind::category, id).isSuccess());
        // The child is top level now, and holds the name.
        QCOMPARE(service.create(TaxonomyKind::category, QStringLiteral("Bebidas")).failure().message(),
                 QStringLiteral("Já existe uma categoria com este nome."));
    }

    void quickCreateReusesTheLiveEntryOfThatExactName_data() { bothKinds(); }
    void quickCreateReusesTheLiveEntryOfThatExactName()
    {
        QFETCH(TaxonomyKind, kind);
        Shop shop;
        CategoryBrandService service(*shop.db, shop.uuids, shop.clock);
        const QString id = service.create(kind, QStringLiteral("Bebidas")).value();
        // Where create() would refuse a taken name, quickCreate() returns the id of the entry that
        // has it, after trimming.
        QCOMPARE(service.quickCreate(kind, QStringLiteral(" Bebidas ")).value(), std::optional<QString>(id));
        // A blank name is a success without an id and writes nothing, so callers must check the
        // optional before using it.
        QCOMPARE(service.quickCreate(kind, QStringLiteral("   ")).value(), std::optional<QString>());
        QCOMPARE(shop.count(tableOf(kind)), qint64(1));
        // The match is exact in case, so "BEBIDAS" becomes a second entry with its own id.
        const auto otherCase = service.quickCreate(kind, QStringLiteral("BEBIDAS"));
        // The order matters: the value is read once the call is known to have succeeded and to
        // hold an id.
        QVERIFY(otherCase.isSuccess() && otherCase.value() && *otherCase.value() != id);
        QCOMPARE(shop.count(tableOf(kind)), qint64(2));
        QVERIFY(service.quickCreate(kind, QString(121, QLatin1Char('x'))).isFailure());
    }

    // A brand's deleted row still holds its name; making it again brings it back.
    void brandMadeAgainAfterRemovalComesBack()
    {
        Shop shop;
        CategoryBrandService service(*shop.db, shop.uuids, shop.clock);
        const QString id = service.create(TaxonomyKind::brand, QStringLiteral("Nestlé")).value();
        QVERIFY(service.remove(TaxonomyKind::brand, id).isSuccess());
        QCOMPARE(service.create(TaxonomyKind::brand, QStringLiteral("Nestlé")).value(), id);
        // Version 1 on creation, 2 on removal and 3 on coming back: the row carries on its count
        // and does not start again at 1.
        QCOMPARE(service.list(TaxonomyKind::brand).at(0).version, qint64(3));
        QVERIFY(service.remove(TaxonomyKind::brand, id).isSuccess());
        // quickCreate() has to bring the row back too. Searching the live entries alone would miss
        // it, and a new row would meet the name that the deleted one still holds.
        QCOMPARE(service.quickCreate(TaxonomyKind::brand, QStringLiteral("Nestlé")).value(), std::optional<QString>(id));
        QCOMPARE(shop.count(QStringLiteral("brands")), qint64(1));
    }

    void editChoicesKeepTheProductsOwnDeletedEntry()
    {
        Shop shop;
        CategoryBrandService service(*shop.db, shop.uuids, shop.clock);
        const QString kept = service.create(TaxonomyKind::category, QStringLiteral("Antiga")).value();
        service.create(TaxonomyKind::category, QStringLiteral("Atual")).value();
        // A second removed category that the product does not use. It shows that just the
        // product's own entry is let back in, not deleted ones in general.
        const QString other = service.create(TaxonomyKind::category, QStringLiteral("Outra antiga")).value();
        QVERIFY(service.remove(TaxonomyKind::category, kept).isSuccess());
        QVERIFY(service.remove(TaxonomyKind::category, other).isSuccess());
        const auto choices = CategoryBrandService::choicesKeeping(*shop.db, TaxonomyKind::category, kept);
        QCOMPARE(namesOf(choices), (QStringList{"Antiga", "Atual"}));
        // The kept entry is flagged as deleted, so a form can tell it from the live choices.
        QVERIFY(choices[0].deleted && !choices[1].deleted);
        // Without an entry to keep, the result is the live ones alone.
        QCOMPARE(namesOf(CategoryBrandService::choicesKeeping(*shop.db, TaxonomyKind::category, std::nullopt)),
                 QStringList{"Atual"});
    }

    void watchedListFollowsChanges()
    {
        Shop shop;
        CategoryBrandService service(*shop.db, shop.uuids, shop.clock);
        QObject context;
        // Starts with a text that no list would give. With an empty start, the first check would
        // pass before the callback had run at all.
        QStringList latest{QStringLiteral("<none yet>")};
        // The callback writes to `latest` by reference, so `latest` and `context` are declared
        // before the handle; locals go in reverse order, which ends the handle first.
        auto handle = service.watch(TaxonomyKind::brand, &context,
                                    [&](const std::vector<TaxonomyEntry> &entries) { latest = namesOf(entries); });
        // QTRY_COMPARE keeps the event loop running until the values match or time runs out, so
        // the checks hold even when a change is reported after the call that made it.
        QTRY_COMPARE(latest, QStringList{});
        const QString id = service.create(TaxonomyKind::brand, QStringLiteral("Nestlé")).value();
        QTRY_COMPARE(latest, QStringList{"Nestlé"});
        QVERIFY(service.remove(TaxonomyKind::brand, id).isSuccess());
        QTRY_COMPARE(latest, QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestCategoryBrandService)
#include "test_category_brand_service.moc"
