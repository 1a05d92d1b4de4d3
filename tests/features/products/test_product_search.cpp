/*
 * Compares the product search index with a plain SQL query that serves as the reference, so the
 * index is right when both give the same ids in the same order. A search goes through reference()
 * on one side and through fromIndex() or ProductCatalog on the other. The first test class seeds
 * one shop and shares it among its tests, which only read it. The second builds a database per
 * test, changes it and searches again, counting full reads to see whether the index was updated in
 * place or loaded anew. A main at the end runs both classes.
 */
#include "features/products/domain/product_catalog.h"
#include "features/products/domain/product_search_index.h"
#include "core/utils/search_text.h"
#include "features/support/shop_fixture.h"

#include <QtTest>

#include <memory>

using namespace korvane;
using korvane::test::kShopTime;
using korvane::test::Shop;

namespace {

// The list query as the database answers it plainly: the search key of the
// name (accents and case aside) matched with LIKE, or a live barcode's;
// by name without regard to case, ties by rowid.
const QString kReferenceSql = QStringLiteral(
    "SELECT id FROM products WHERE company_id = ? AND deleted_at IS NULL"
    " AND (? = '' OR search_key(name) LIKE ? OR EXISTS (SELECT 1 FROM product_barcodes b"
    " WHERE b.product_id = products.id AND b.deleted_at IS NULL AND search_key(b.barcode) LIKE ?))"
    " ORDER BY name COLLATE NOCASE, rowid LIMIT ?");

// Builds the expected answer. The text is trimmed first, so a search of blanks counts as empty and
// lists everything. The pattern adds a percent sign on each side and escapes nothing, so wildcards
// that remain in the key act as wildcards, and the index has to do the same. The default limit of
// -1 means no limit to SQLite.
QStringList reference(AppDatabase &db, const QString &companyId, const QString &search, int limit = -1)
{
    const QString text = search.trimmed();
    const QString pattern = QLatin1Char('%') + searchKey(text) + QLatin1Char('%');
    QStringList ids;
    for (const ResultRow &row :
         db.select(kReferenceSql, {companyId, text, pattern, pattern, qint64(limit)}))
        ids << row.at(0).toText();
    return ids;
}

// Asks the index directly, without the catalog's way back to the database. An index that declines
// to answer gives a marker that is no product's id, so the comparison fails with a readable
// message instead of looking like an empty result.
QStringList fromIndex(AppDatabase &db, const ProductPageQuery &query)
{
    const auto rowids = ProductSearchIndex::find(db, query);
    if (!rowids)
        return {QStringLiteral("<index could not answer>")};
    QStringList ids;
    // Rowids are turned into ids one by one because the order is part of the answer; a single
    // query over the whole set would not be bound to keep it.
    for (const qint64 rowid : *rowids)
        ids << db.selectSingle(QStringLiteral("SELECT id FROM products WHERE rowid = ?"), {rowid}).at(0).toText();
    return ids;
}

QStringList idsOf(const std::vector<Product> &products)
{
    QStringList ids;
    for (const Product &p : products)
        ids << p.id;
    return ids;
}

// Names chosen to trip a matcher that is not the engine's: accents and
// capitals outside ASCII, letters whose lower case is longer, the wildcard
// characters themselves, names equal but for the case of ASCII letters.
const char *const kNames[] = {
    "Pão de forma", "PÃO", "pão", "Açúcar", "AÇÚCAR mascavado", "açúcar", "100% algodão", "Desconto 50%",
    "tampa_azul", "TAMPA AZUL", "tampa-azul", "Ábaco", "abaco", "ABACO", "Zebra", "zebra", "ZEBRA",
    "İstanbul", "istanbul", "Straße", "STRASSE", "Ω ohm", "ω minúsculo", "😀 sorriso", "[caixa]",
    "barra\\invertida", "aspa'simples", "aspa\"dupla", "ﬁo dental", "Émile", "émile", "a", "B", "_", "%",
    "Ñandu", "ñandu", "Øre", "z", "Zz", "zZ", "ZZ",
};

} // namespace

// Tests of matching and order on data that stays fixed. The shop is seeded once, so a test added
// here must not write to it: others rely on the exact rows and their number.
class TestProductSearch : public QObject {
    Q_OBJECT

    std::unique_ptr<Shop> shop;

    // Adds a product with a name and no barcode. It writes through shop, so it can be called only
    // after initTestCase has created it.
    void addNamed(const QString &id, const QString &name, const QString &company = QStringLiteral("company-1"))
    {
        auto p = ProductsCompanion::insert(id, kShopTime, kShopTime, shop->deviceId, company, name);
        shop->db->insert(shop->db->products(), p);
    }

private slots:
    void initTestCase()
    {
        shop = std::make_unique<Shop>();
        Shop &s = *shop;
        // The second company has to exist before p-other can belong to it.
        s.db->insert(s.db->companies(), CompaniesCompanion::insert(QStringLiteral("company-2"), kShopTime, kShopTime,
                                                                   s.deviceId, QStringLiteral("Outra")));
        // Ids follow the position in kNames, counted from 1 and padded to three digits: "Pão de
        // forma" is p-001 and the last name, "ZZ", is p-042. Barcodes and favourites below use
        // these ids, so new names belong at the end of the array.
        int n = 0;
        for (const char *name : kNames)
            addNamed(QStringLiteral("p-%1").arg(++n, 3, 10, QLatin1Char('0')), QString::fromUtf8(name));
        // Barcodes of every shape, a deleted one, and those of products the list never shows.
        s.addBarcode(QStringLiteral("b-1"), QStringLiteral("p-001"), QStringLiteral("7891000315507"));
        s.addBarcode(QStringLiteral("b-2"), QStringLiteral("p-015"), QStringLiteral("ABC-123"));
        s.addBarcode(QStringLiteral("b-3"), QStringLiteral("p-016"), QStringLiteral("abc_999"));
        s.addBarcode(QStringLiteral("b-4"), QStringLiteral("p-033"), QStringLiteral("50%OFF"));
        s.addBarcode(QStringLiteral("b-5"), QStringLiteral("p-030"), QStringLiteral("ÉAN-7"));
        // The deleted barcode belongs to a product that also has a live one. Searching "9999" must
        // find nothing, while "pão-2" still leads to the product.
        s.addBarcode(QStringLiteral("b-6"), QStringLiteral("p-002"), QStringLiteral("9999-apagado"), true);
        s.addBarcode(QStringLiteral("b-7"), QStringLiteral("p-002"), QStringLiteral("pão-2"));
        addNamed(QStringLiteral("p-archived"), QStringLiteral("Pão arquivado"));
        // This code and the one of p-other begin like that of p-001, so a search for "7891" would
        // bring in an archived product or another company's if the index did not filter them.
        s.addBarcode(QStringLiteral("b-8"), QStringLiteral("p-archived"), QStringLiteral("78910-arq"));
        s.db->execute(QStringLiteral("UPDATE products SET deleted_at = 1 WHERE id = 'p-archived'"));
        addNamed(QStringLiteral("p-other"), QStringLiteral("Pão de outra loja"), QStringLiteral("company-2"));
        s.addBarcode(QStringLiteral("b-9"), QStringLiteral("p-other"), QStringLiteral("78911-outra"));
    }

    // The test object lives until main ends, so the shared shop is released here, as soon as the
    // last test of this class is done.
    void cleanupTestCase() { shop.reset(); }

    // Each search becomes a row, and QtTest runs the test of the same name once per row. The texts
    // play against kNames and the barcodes: case, accents, wildcards in each position, "_😀" asking
    // for a character before the emoji, blanks around a word, and texts that match nothing.
    void answersAsTheLikeQuery_data()
    {
        QTest::addColumn<QString>("search");
        const char *const searches[] = {
            "pão", "PÃO", "Pão", "ão", "ÃO", "a", "A", "%", "_", "%%", "__", "50%", "0%", "%a%", "tampa_",
            "t_mpa", "_zul", "tampa\\_", "çúc", "ÇÚC", "İstanbul", "istanbul", "i̇", "straße", "STRASSE", "ss",
            "Ω", "ω", "😀", "_😀", "'", "\"", "[", "\\", "789", "7891", "abc", "ABC", "off", "%off", "ÉAN", "éan",
            "  zebra  ", "ebr", "e_r", "a%z", "zz", "ﬁ", "fio", "émile", "ÉMILE", "ñ", "Ñ", "ø", "nada disto",
            "-", "9999", "pao", "PAO", "acucar", "emile", "ean", "fi", "feijao",
        };
        for (const char *search : searches)
            QTest::newRow(search) << QString::fromUtf8(search);
    }
    void answersAsTheLikeQuery()
    {
        QFETCH(QString, search);
        AppDatabase &db = *shop->db;
        // The expected ids come from the database at run time and not from a written list, so a
        // new name or search needs no expected result worked out by hand.
        const QStringList expected = reference(db, shop->companyId, search);
        QCOMPARE(fromIndex(db, {shop->companyId, search, -1, std::nullopt}), expected);
        // A page of it, and the same through the catalog.
        const QStringList firstThree = reference(db, shop->companyId, search, 3);
        QCOMPARE(fromIndex(db, {shop->companyId, search, 3, std::nullopt}), firstThree);
        // The catalog has to agree with the index, whichever of the two ways it takes to its
        // answer.
        QCOMPARE(idsOf(ProductCatalog(db, AlertRefresher::none(), shop->uuids, shop->clock).page({shop->companyId, search, 3, std::nullopt})), firstThree);
    }

    // What a person types without accents or capitals finds the names written with them.
    void accentsAndCaseDoNotMatter()
    {
        AppDatabase &db = *shop->db;
        QStringList names;
        for (const Product &p : ProductCatalog(db, AlertRefresher::none(), shop->uuids, shop->clock).page({shop->companyId, QStringLiteral("pao"), -1, std::nullopt}))
            names << p.name;
        // Sorting by code unit makes this check independent of the list order, which other tests
        // cover. "PÃO" comes first because its capital "Ã" has a lower code than "ã".
        names.sort();
        QCOMPARE(names, (QStringList{"PÃO", "Pão de forma", "pão"}));
        // The three are "Açúcar", "AÇÚCAR mascavado" and "açúcar".
        QCOMPARE(fromIndex(db, {shop->companyId, QStringLiteral("ACUCAR"), -1, std::nullopt}).size(), 3);
    }

    void blankSearchListsEveryLiveProductInOrder()
    {
        AppDatabase &db = *shop->db;
        const QStringList all = reference(db, shop->companyId, QString());
        // Checks the reference itself: one row per entry of kNames, so neither the archived
        // product nor the other company's is counted.
        QCOMPARE(all.size(), qsizetype(std::size(kNames)));
        QCOMPARE(idsOf(ProductCatalog(db, AlertRefresher::none(), shop->uuids, shop->clock).page({shop->companyId, QStringLiteral("   "), -1, std::nullopt})), all);
        // With 42 names a limit of 40 really cuts the list, leaving off the last two.
        QCOMPARE(idsOf(ProductCatalog(db, AlertRefresher::none(), shop->uuids, shop->clock).page({shop->companyId, QString(), 40, std::nullopt})), all.mid(0, 40));
    }

    void favouritesFilterPagesOverEveryFavourite_data()
    {
        QTest::addColumn<QString>("search");
        QTest::newRow("blank") << QString();
        QTest::newRow("search") << QStringLiteral("a");
    }
    void favouritesFilterPagesOverEveryFavourite()
    {
        QFETCH(QString, search);
        AppDatabase &db = *shop->db;
        // Favourites sorting after the first page still show on it.
        const QStringList favourites{QStringLiteral("p-042"), QStringLiteral("p-004"), QStringLiteral("p-archived"),
                                     QStringLiteral("p-other"), QStringLiteral("gone")};
        // The expected list is the reference order with the other products taken out, so
        // favourites are expected in name order and not in the order they were given. The archived
        // product, the other company's and the id without a row drop out because the reference
        // does not list them.
        QStringList expected;
        for (const QString &id : reference(db, shop->companyId, search)) {
            if (favourites.contains(id))
                expected << id;
        }
        // Guards against a test that passes by comparing two empty lists. For "a" only p-004 is
        // left, as "ZZ" has no such letter.
        QVERIFY(!expected.isEmpty());
        // Favourites must be picked before the page is cut. With a blank search the first two
        // products are "%" and "100% algodão", so cutting first would leave an empty page instead
        // of p-004 and p-042.
        QCOMPARE(idsOf(ProductCatalog(db, AlertRefresher::none(), shop->uuids, shop->clock).page({shop->companyId, search, 2, favourites})), expected.mid(0, 2));
        if (!search.isEmpty())
            QCOMPARE(fromIndex(db, {shop->companyId, search, -1, favourites}), expected);
    }
};

// The index follows the database: its own commits row by row, other
// connections' commits by reading again, open transactions not at all.
class TestProductSearchFollows : public QObject {
    Q_OBJECT

    static QStringList indexed(Shop &shop, const QString &search)
    {
        return fromIndex(*shop.db, {shop.companyId, search, -1, std::nullopt});
    }

private slots:
    void followsThisConnectionsCommitsWithoutReadingAgain()
    {
        Shop shop;
        ProductCatalog catalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock);
        shop.addProduct(QStringLiteral("p-a"), QStringLiteral("Arroz"));
        shop.addProduct(QStringLiteral("p-b"), QStringLiteral("Batata"));
        // Besides comparing, this first search makes the index load. The count of full reads is
        // taken after it, so any later increase would mean a second load.
        QCOMPARE(indexed(shop, QStringLiteral("a")), reference(*shop.db, shop.companyId, QStringLiteral("a")));
        const quint64 reads = ProductSearchIndex::fullReads(*shop.db);

        NewProductInput in;
        in.barcode = QStringLiteral("5600001");
        in.companyId = shop.companyId;
        in.deviceId = shop.deviceId;
        in.name = QStringLiteral("Abacate");
        in.userId = shop.userId;
        in.warehouseId = shop.warehouseId;
        QVERIFY(catalog.create(in).isSuccess());
        // The changes come both through the catalog and as plain SQL, so the index has to notice
        // commits on this connection whoever makes them.
        shop.db->execute(QStringLiteral("UPDATE products SET name = 'Zarroz' WHERE id = 'p-a'"));
        QVERIFY(catalog.archive(QStringLiteral("p-b")).isSuccess());
        shop.addBarcode(QStringLiteral("b-x"), QStringLiteral("p-a"), QStringLiteral("5600002"));
        shop.db->execute(QStringLiteral("UPDATE product_barcodes SET deleted_at = 1 WHERE barcode = '5600001'"));

        // "arroz" still finds the product renamed "Zarroz", since a match may start anywhere in
        // the name, and "bata" finds nothing once p-b is archived.
        for (const char *search : {"a", "56000", "arroz", "bata"})
            QCOMPARE(indexed(shop, QString::fromUtf8(search)),
                     reference(*shop.db, shop.companyId, QString::fromUtf8(search)));
        // Two barcodes begin with 56000, but that of "Abacate" was deleted, which leaves the one
        // added to p-a.
        QCOMPARE(indexed(shop, QStringLiteral("56000")), QStringList{QStringLiteral("p-a")});
        // The number is unchanged after five kinds of change: they were applied row by row.
        QCOMPARE(ProductSearchIndex::fullReads(*shop.db), reads);
    }

    void seesAnotherConnectionsCommit()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-a"), QStringLiteral("Arroz"));
        // The search has to run before the other connection writes. It leaves the index loaded
        // without any match, so the later answer proves that the index noticed the commit.
        QCOMPARE(indexed(shop, QStringLiteral("feij")), QStringList{});
        {
            // A second connection to the same file, which this connection's own change tracking
            // does not cover. The block closes it before the search is repeated.
            const auto other = AppDatabase::openFile(shop.db->path());
            auto p = ProductsCompanion::insert(QStringLiteral("p-f"), kShopTime, kShopTime, shop.deviceId,
                                               shop.companyId, QStringLiteral("Feijão"));
            other->insert(other->products(), p);
            other->execute(QStringLiteral("UPDATE products SET name = 'Feijoada' WHERE id = 'p-a'"));
        }
        // Bytes after "feij": "o" sorts before the "ã" of Feijão.
        QCOMPARE(indexed(shop, QStringLiteral("feij")), (QStringList{QStringLiteral("p-a"), QStringLiteral("p-f")}));
    }

    // A full read: names alike in their first sixteen bytes and past them,
    // equal but for case, or accented late; barcodes in another order than
    // their products, two for one product, one deleted, and one written
    // before its product, which finds it once this connection adds it.
    void fullReadOrdersLongNamesAndFindsEachBarcodesProduct()
    {
        Shop shop;
        // Ignoring case, the names agree in their first sixteen bytes, "Chocolate de lei", so
        // comparing that much alone cannot order them. The difference comes later: a digit, the
        // end of the name, or the "ê".
        const char *const names[][2] = {
            {"p-1", "Chocolate de leite 200 g"}, {"p-2", "CHOCOLATE DE LEITE 100 g"},
            {"p-3", "chocolate de leite 100 G"}, {"p-4", "Chocolate de leite"},
            {"p-5", "Chocolate de leitê 50 g"},  {"p-6", "Chocolate de leite 100 g extra"},
            {"p-7", "Chocolate de leite 100"},
        };
        for (const auto &[id, name] : names)
            shop.addProduct(QString::fromLatin1(id), QString::fromUtf8(name));
        // The last value marks the barcode as deleted. Product p-1 gets two codes, and the codes
        // run against the order of the products' names, so neither order can stand in for the
        // other.
        for (const auto &[id, product, code, deleted] :
             {std::tuple("b-1", "p-6", "5609", false), std::tuple("b-2", "p-4", "5608", false),
              std::tuple("b-3", "p-1", "5607", false), std::tuple("b-4", "p-1", "7707", false),
              std::tuple("b-5", "p-3", "5605", true)})
            shop.addBarcode(QString::fromLatin1(id), QString::fromLatin1(product), QString::fromLatin1(code), deleted);
        // Taken before the first search, so the one load expected below is counted from here.
        const quint64 reads = ProductSearchIndex::fullReads(*shop.db);
        {
            const auto other = AppDatabase::openFile(shop.db->path());
            // The barcode inserted next names a product that does not exist yet, which enforced
            // foreign keys would refuse. The setting holds for this connection only.
            other->execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
            other->insert(other->productBarcodes(),
                          ProductBarcodesCompanion::insert(QStringLiteral("b-6"), kShopTime, kShopTime, shop.deviceId,
                                                           QStringLiteral("p-later"), QStringLiteral("5606")));
        }
        for (const char *search : {"chocolate", "leite 1", "100 g", "leite", "leitê", "560", "5605", "7707", "G"})
            QCOMPARE(indexed(shop, QString::fromUtf8(search)), reference(*shop.db, shop.companyId, QString::fromUtf8(search)));
        // The shorter name comes first where one begins another, so p-4 leads and p-7 precedes
        // p-2. Then p-2 and p-3 differ only in case and keep the order they were added in. "200"
        // follows "100", and p-5 is last because the bytes of "ê" lie above "e".
        QCOMPARE(indexed(shop, QStringLiteral("chocolate")),
                 (QStringList{QStringLiteral("p-4"), QStringLiteral("p-7"), QStringLiteral("p-2"), QStringLiteral("p-3"),
                              QStringLiteral("p-6"), QStringLiteral("p-1"), QStringLiteral("p-5")}));
        // Results are in order of product name, not of barcode: 5608, 5609, 5607. The deleted 5605
        // and the 5606 without a product give no row.
        QCOMPARE(indexed(shop, QStringLiteral("560")),
                 (QStringList{QStringLiteral("p-4"), QStringLiteral("p-6"), QStringLiteral("p-1")}));
        // One load has served all the searches above.
        QCOMPARE(ProductSearchIndex::fullReads(*shop.db), reads + 1);

        // The product arrives after its barcode, this time through the index's own connection. The
        // barcode has to be found at once and without another full read, so the index must not
        // have lost it for want of a product.
        shop.addProduct(QStringLiteral("p-later"), QStringLiteral("Bolacha"));
        QCOMPARE(indexed(shop, QStringLiteral("5606")), QStringList{QStringLiteral("p-later")});
        QCOMPARE(ProductSearchIndex::fullReads(*shop.db), reads + 1);
    }

    // Another connection's writes are read again in full: products added,
    // renamed and archived, barcodes added to new and old products, moved
    // and taken away, all as the database answers.
    void anotherConnectionsWritesAsTheDatabaseAnswers()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-a"), QStringLiteral("Arroz"));
        shop.addProduct(QStringLiteral("p-b"), QStringLiteral("Batata"));
        shop.addProduct(QStringLiteral("p-c"), QStringLiteral("Cebola"));
        shop.addBarcode(QStringLiteral("b-a"), QStringLiteral("p-a"), QStringLiteral("5601"));
        shop.addBarcode(QStringLiteral("b-c"), QStringLiteral("p-c"), QStringLiteral("5603"));
        // Loads the index with the old state, so that each change below contradicts something it
        // already holds.
        QCOMPARE(indexed(shop, QStringLiteral("560")), (QStringList{QStringLiteral("p-a"), QStringLiteral("p-c")}));
        const quint64 reads = ProductSearchIndex::fullReads(*shop.db);
        {
            const auto other = AppDatabase::openFile(shop.db->path());
            auto p = ProductsCompanion::insert(QStringLiteral("p-d"), kShopTime, kShopTime, shop.deviceId,
                                               shop.companyId, QStringLiteral("Abóbora"));
            other->insert(other->products(), p);
            for (const auto &[id, product, code] : {std::tuple("b-d", "p-d", "5604"), std::tuple("b-b", "p-b", "5602")})
                other->insert(other->productBarcodes(),
                              ProductBarcodesCompanion::insert(QString::fromLatin1(id), kShopTime, kShopTime,
                                                               shop.deviceId, QString::fromLatin1(product),
                                                               QString::fromLatin1(code)));
            other->execute(QStringLiteral("UPDATE products SET name = 'Zarroz' WHERE id = 'p-a'"));
            other->execute(QStringLiteral("UPDATE products SET deleted_at = 1 WHERE id = 'p-c'"));
            // Moving a barcode must take it from p-a as well as give it to p-b, which the exact
            // result for "5601" checks below.
            other->execute(QStringLiteral("UPDATE product_barcodes SET product_id = 'p-b' WHERE id = 'b-a'"));
            other->execute(QStringLiteral("DELETE FROM product_barcodes WHERE id = 'b-c'"));
        }
        for (const char *search : {"560", "5601", "5604", "a", "zarroz", "arroz", "cebola", "abob", "o"})
            QCOMPARE(indexed(shop, QString::fromUtf8(search)), reference(*shop.db, shop.companyId, QString::fromUtf8(search)));
        QCOMPARE(indexed(shop, QStringLiteral("5601")), QStringList{QStringLiteral("p-b")});
        // Product p-b now has both 5601 and 5602 but is listed once. "Abóbora" comes before
        // "Batata", and p-c is gone along with its barcode.
        QCOMPARE(indexed(shop, QStringLiteral("560")), (QStringList{QStringLiteral("p-d"), QStringLiteral("p-b")}));
        // The other connection committed several statements, yet a single new read covers them
        // all.
        QCOMPARE(ProductSearchIndex::fullReads(*shop.db), reads + 1);
    }

    void leavesAnOpenTransactionToTheDatabase()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-a"), QStringLiteral("Arroz"));
        // The index answers while no transaction is open, so the refusal inside the transaction
        // below can only be due to the transaction.
        QVERIFY(ProductSearchIndex::find(*shop.db, {shop.companyId, QStringLiteral("ar"), -1, std::nullopt}));
        try {
            shop.db->transaction([&] {
                shop.addProduct(QStringLiteral("p-b"), QStringLiteral("Arame"));
                QVERIFY(!ProductSearchIndex::find(*shop.db, {shop.companyId, QStringLiteral("ar"), -1, std::nullopt}));
                // The catalog asks the database, which sees the open transaction's row.
                QCOMPARE(idsOf(ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock).page(shop.companyId, 50, QStringLiteral("ar"))),
                         (QStringList{QStringLiteral("p-b"), QStringLiteral("p-a")}));
                // Throwing is how the test makes the transaction undo its insert. The handler
                // below is empty because this exception is expected and carries no other news.
                throw std::runtime_error("roll back");
            });
        } catch (const std::runtime_error &) {
        }
        // The index answers again, and "Arame" is not in it: a row that was never committed must
        // leave no trace.
        QCOMPARE(indexed(shop, QStringLiteral("ar")), QStringList{QStringLiteral("p-a")});
    }

    void databaseInMemoryIsReadOnItsOwnConnection()
    {
        // Every connection to ":memory:" has a private database of its own. A second connection
        // would find it empty, so the index has to read through the one it was given.
        const auto db = AppDatabase::openFile(QStringLiteral(":memory:"));
        db->insert(db->companies(), CompaniesCompanion::insert(QStringLiteral("company-1"), kShopTime, kShopTime,
                                                               QStringLiteral("device-1"), QStringLiteral("Loja")));
        // The name doubles as the id, so the ids that come back can be compared as names.
        for (const char *name : {"Arroz", "Farinha", "Feijão"})
            db->insert(db->products(), ProductsCompanion::insert(QString::fromUtf8(name), kShopTime, kShopTime,
                                                                 QStringLiteral("device-1"), QStringLiteral("company-1"),
                                                                 QString::fromUtf8(name)));
        QCOMPARE(fromIndex(*db, {QStringLiteral("company-1"), QStringLiteral("f"), -1, std::nullopt}),
                 (QStringList{QStringLiteral("Farinha"), QStringLiteral("Feijão")}));
    }

    void watchedSearchFollowsBarcodes()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-a"), QStringLiteral("Arroz"));
        shop.addProduct(QStringLiteral("p-b"), QStringLiteral("Batata"));
        QObject context;
        // The placeholder tells a first delivery of no products apart from no delivery at all;
        // starting with an empty list, the next check would pass at once.
        QStringList latest{QStringLiteral("<none yet>")};
        auto handle = ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock).watchPage(shop.companyId, 50, QStringLiteral("777"), &context,
                                                         [&](const std::vector<Product> &products) {
                                                             latest = idsOf(products);
                                                         });
        QTRY_COMPARE(latest, QStringList{});
        // Only a barcode row is written, no product. The watch must therefore react to changes in
        // the barcodes too, since they decide which products match.
        shop.addBarcode(QStringLiteral("b-1"), QStringLiteral("p-b"), QStringLiteral("77701"));
        QTRY_COMPARE(latest, QStringList{QStringLiteral("p-b")});
        // Ends the watch. The barcode added next also matches "777", so a watch still running
        // would put p-a into latest.
        handle.reset();
        shop.addBarcode(QStringLiteral("b-2"), QStringLiteral("p-a"), QStringLiteral("77702"));
        shop.db->waitForIdle();
        // The absence of a delivery cannot be waited for, so the test lets pending database work
        // finish and gives the event loop 50 ms in which a stray callback would show itself.
        QTest::qWait(50);
        QCOMPARE(latest, QStringList{QStringLiteral("p-b")});
    }
};

// Written by hand because QtTest's main macros run one test class and there are two here. The
// application object comes first, as the watching test needs its event loop.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestProductSearch search;
    TestProductSearchFollows follows;
    // The single | evaluates both sides, so the second class runs even when the first fails, which
    // || would prevent. Each call returns 0 on success, so the program ends with 0 only if both
    // do: 0 | 2 gives 2.
    return QTest::qExec(&search, argc, argv) | QTest::qExec(&follows, argc, argv);
}

#include "test_product_search.moc"
