// The global search over a real database file.
#include "app/provider_container.h"
#include "core/controls/global_search.h"
#include "core/database/app_database.h"
#include "ui/support/ui_test_support.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

// Checks the search function and its list model against a shop database that is filled afresh
// before each test function and each data row. The setup seeds one customer, supplier, sale,
// purchase and transfer but no products, so a test that needs products or barcodes adds them first
// through the two helpers. Most tests call the search directly and compare whole hits or routes,
// in order. The model tests go through a provider container built on the same database and wait
// for rows, because the model's answers arrive after the query is set.
class GlobalSearchTest : public UiTestCase {
    Q_OBJECT

protected:
    void tearDown() override;

private slots:
    void initTestCase();
    void init();

    void blankQueryNeverQueries();
    void findsEachKind_data();
    void findsEachKind();
    void accentsAndCaseDoNotMatter();
    void barcodeFindsItsProductShowingThePrimaryCode();
    void skipsDeletedRows();
    void stopsAtFiftyHits();
    void modelShowsHitsForTheTypedText();
    void detailNamesTheKindAndItsSubtitle_data();
    void detailNamesTheKindAndItsSubtitle();

private:
    // Inserts a product under the fixture's company, so init() must have built the shop first.
    // With deleted left false the row stays live.
    void addProduct(const QString &id, const QString &name, bool deleted = false);
    void addBarcode(const QString &productId, const QString &code, bool primary, bool deleted = false);

    // Replaced by init() and released by tearDown(), so rows added in one test don't reach the
    // next.
    std::unique_ptr<ShopFixture> shop_;
    // Id of the user the seeded sale, purchase and transfer name as their creator.
    QString user_;
};

void GlobalSearchTest::initTestCase()
{
    initUiTestEnvironment();
}

// QTest runs this before each test function and again for each data row. Rows go in parents first:
// the sale needs w1 and the user, the purchase s1 and w1, the transfer both warehouses. The
// expected hits elsewhere depend on these exact names and numbers; for example, "Tembe" stands in
// both contacts on purpose, so one word can match two kinds.
void GlobalSearchTest::init()
{
    shop_ = std::make_unique<ShopFixture>();
    const QString company = shop_->addCompany();
    user_ = shop_->addUser(QStringLiteral("Ana"), shop_->addRole(QStringLiteral("Admin"), {"sales.create"}));
    auto &db = *shop_->db();
    db.execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code) "
                              "VALUES ('w1', 1, 1, 'd', ?, 'Loja', 'MAIN'), ('w2', 1, 1, 'd', ?, 'Armazém', 'W2')"),
               {company, company});
    // The phone becomes the customer hit's subtitle. The supplier below gets none, so its subtitle
    // is expected to be empty.
    db.execute(QStringLiteral("INSERT INTO customers (id, created_at, updated_at, device_id, company_id, name, phone) "
                              "VALUES ('c1', 1, 1, 'd', ?, 'Maria Tembe', '841234567')"), {company});
    db.execute(QStringLiteral("INSERT INTO suppliers (id, created_at, updated_at, device_id, company_id, name) "
                              "VALUES ('s1', 1, 1, 'd', ?, 'Distribuidora Tembe')"), {company});
    db.execute(QStringLiteral("INSERT INTO sales (id, created_at, updated_at, device_id, company_id, warehouse_id, "
                              "document_number, status, subtotal_minor, total_minor, cost_minor, created_by) "
                              "VALUES ('v1', 1, 1, 'd', ?, 'w1', 'VEN-2025-000001-ABCD', 'completed', 100, 100, 50, ?)"),
               {company, user_});
    // No status is given here or for the transfer; the tests expect both to read "draft", which
    // therefore comes from the table's default. The sale sets "completed" itself.
    db.execute(QStringLiteral("INSERT INTO purchases (id, created_at, updated_at, device_id, company_id, supplier_id, "
                              "warehouse_id, document_number, subtotal_minor, total_minor, created_by) "
                              "VALUES ('k1', 1, 1, 'd', ?, 's1', 'w1', 'COM-2025-000001-ABCD', 100, 100, ?)"),
               {company, user_});
    db.execute(QStringLiteral("INSERT INTO stock_transfers (id, created_at, updated_at, device_id, company_id, "
                              "document_number, source_warehouse_id, destination_warehouse_id, created_by) "
                              "VALUES ('t1', 1, 1, 'd', ?, 'TRF-2025-000001-ABCD', 'w1', 'w2', ?)"),
               {company, user_});
}

void GlobalSearchTest::tearDown()
{
    shop_.reset();
}

void GlobalSearchTest::addProduct(const QString &id, const QString &name, bool deleted)
{
    // A live row gets a null deleted_at and a deleted one the value 5; the search has to tell them
    // apart by that column alone.
    shop_->db()->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, "
                                        "deleted_at) VALUES (?, 1, 1, 'd', ?, ?, ?)"),
                         {id, shop_->companyId(), name, deleted ? SqlValue(qint64(5)) : SqlValue()});
}

void GlobalSearchTest::addBarcode(const QString &productId, const QString &code, bool primary, bool deleted)
{
    // The row id is the product id joined to the code, such as "p1" + "5601111" = "p15601111", so
    // one product can hold several codes without their ids clashing.
    shop_->db()->execute(QStringLiteral("INSERT INTO product_barcodes (id, created_at, updated_at, device_id, product_id, "
                                        "barcode, primary_barcode, deleted_at) VALUES (?, 1, 1, 'd', ?, ?, ?, ?)"),
                         {productId + code, productId, code, primary, deleted ? SqlValue(qint64(5)) : SqlValue()});
}

void GlobalSearchTest::blankQueryNeverQueries()
{
    // A database object without tables: any query would fail.
    Database empty;
    QVERIFY(globalSearch(empty, QStringLiteral("   ")).empty());
    QVERIFY(globalSearch(empty, QString()).empty());
    // Proves that a real query on this object does throw; without it, the two empty results above
    // could not show that blank text stops before the database.
    QVERIFY_THROWS_EXCEPTION(std::exception, globalSearch(empty, QStringLiteral("x")));
}

void GlobalSearchTest::findsEachKind_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QString>("route");

    // Each query is chosen to match a single seeded row. "maria" is used rather than "tembe",
    // which would also bring in the supplier.
    QTest::newRow("customer opens the list") << "maria" << "Cliente" << "Maria Tembe" << "841234567" << "/customers";
    QTest::newRow("supplier") << "distribuidora" << "Fornecedor" << "Distribuidora Tembe" << "" << "/suppliers";
    // Of these rows, the sale alone has its id in the route; the others lead to a list page.
    QTest::newRow("sale in lower case") << "ven-2025" << "Venda" << "VEN-2025-000001-ABCD" << "completed" << "/sales/v1";
    QTest::newRow("purchase") << "com-2025" << "Compra" << "COM-2025-000001-ABCD" << "draft" << "/purchases";
    QTest::newRow("transfer") << "trf" << "Transferência" << "TRF-2025-000001-ABCD" << "draft" << "/transfers";
}

void GlobalSearchTest::findsEachKind()
{
    QFETCH(QString, query);
    QFETCH(QString, type);
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    QFETCH(QString, route);

    const auto hits = globalSearch(*shop_->db(), query);
    // An exact count also shows that no other kind matched the text.
    QCOMPARE(hits.size(), size_t(1));
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    QCOMPARE(hits[0], (GlobalSearchResult{type, title, subtitle, route}));
}

// Names are searched by one rule: accents and case do not matter.
void GlobalSearchTest::accentsAndCaseDoNotMatter()
{
    addProduct(QStringLiteral("p1"), QStringLiteral("CAFÉ"));
    addProduct(QStringLiteral("p2"), QStringLiteral("Café"));
    for (const QString &typed : {QStringLiteral("  CAFÉ  "), QStringLiteral("cafe")}) {
        // The first spelling also carries blanks at both ends, which must not count as part of the
        // text. Both products must be found by either spelling, p1 before p2.
        const auto hits = globalSearch(*shop_->db(), typed);
        QCOMPARE(hits.size(), size_t(2));
        QCOMPARE(hits[0].route, QStringLiteral("/products/p1"));
        QCOMPARE(hits[1].route, QStringLiteral("/products/p2"));
    }
    // "Tembe" matches both contacts, in branch order, written any way.
    for (const QString &typed : {QStringLiteral("tembe"), QStringLiteral("TÉMBE")}) {
        const auto both = globalSearch(*shop_->db(), typed);
        QCOMPARE(both.size(), size_t(2));
        QCOMPARE(both[0].type, QStringLiteral("Cliente"));
        QCOMPARE(both[1].type, QStringLiteral("Fornecedor"));
    }
}

// The typed code is the secondary one, yet the subtitle must show 5601111, the primary. In the
// last check "_" stands for the fourth character of 5602222; 5601111 doesn't fit the digits after
// it.
void GlobalSearchTest::barcodeFindsItsProductShowingThePrimaryCode()
{
    addProduct(QStringLiteral("p1"), QStringLiteral("Arroz"));
    addBarcode(QStringLiteral("p1"), QStringLiteral("5601111"), true);
    addBarcode(QStringLiteral("p1"), QStringLiteral("5602222"), false);
    const auto hits = globalSearch(*shop_->db(), QStringLiteral("5602222"));
    QCOMPARE(hits.size(), size_t(1));
    QCOMPARE(hits[0], (GlobalSearchResult{"Produto", "Arroz", "5601111", "/products/p1"}));
    // "_" keeps its wildcard meaning.
    QCOMPARE(globalSearch(*shop_->db(), QStringLiteral("560_222")).size(), size_t(1));
}

void GlobalSearchTest::skipsDeletedRows()
{
    addProduct(QStringLiteral("p1"), QStringLiteral("Açúcar"), true);
    addProduct(QStringLiteral("p2"), QStringLiteral("Sal"));
    addBarcode(QStringLiteral("p2"), QStringLiteral("7770001"), false, true);
    QVERIFY(globalSearch(*shop_->db(), QStringLiteral("açúcar")).empty());
    QVERIFY(globalSearch(*shop_->db(), QStringLiteral("7770001")).empty());
    // The product itself is live and still found, but its one code is deleted, so nothing is left
    // to show as subtitle.
    QCOMPARE(globalSearch(*shop_->db(), QStringLiteral("sal"))[0].subtitle, QString());
    // A deleted document is not found either: its page would not open.
    QCOMPARE(globalSearch(*shop_->db(), QStringLiteral("VEN")).size(), size_t(1));
    // There is no WHERE because v1 is the one sale here. The check before it shows the sale was
    // found until this update.
    shop_->db()->execute(QStringLiteral("UPDATE sales SET deleted_at = 5"));
    QVERIFY(globalSearch(*shop_->db(), QStringLiteral("VEN")).empty());
}

// Sixty products and the two seeded contacts match, 62 in all. Fifty hits that are all products
// show that the limit covers the whole answer and that products come ahead of contacts.
void GlobalSearchTest::stopsAtFiftyHits()
{
    for (int i = 0; i < 60; ++i)
        addProduct(QStringLiteral("p%1").arg(i), QStringLiteral("Tembe produto %1").arg(i));
    const auto hits = globalSearch(*shop_->db(), QStringLiteral("tembe"));
    QCOMPARE(hits.size(), size_t(50));
    for (const auto &hit : hits)
        QCOMPARE(hit.type, QStringLiteral("Produto"));
}

void GlobalSearchTest::modelShowsHitsForTheTypedText()
{
    ProviderContainer container(ProviderContainer::Overrides{shop_->db(), std::nullopt, {}});
    GlobalSearchModel model;
    model.setDatabase(container.databaseHandle());
    // Attached before the first query, so the row changes that each answer causes are checked too
    // and reported as test failures.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setQuery(QStringLiteral("tem"));
    // "tem" matches the customer and the supplier, in that order. The wait is needed because the
    // rows come in later.
    QTRY_COMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(0), GlobalSearchModel::DetailRole).toString(), QStringLiteral("Cliente · 841234567"));
    QCOMPARE(model.routeAt(1), QStringLiteral("/suppliers"));

    // Typing quickly: only the last text's answer is kept.
    model.setQuery(QStringLiteral("ven"));
    model.setQuery(QStringLiteral("trf"));
    QTRY_COMPARE(model.rowCount(), 1);
    // "ven" would also give one row, so the count can't tell the two answers apart. The pause
    // gives a late "ven" answer time to show up before the route is checked.
    QTest::qWait(50);
    QCOMPARE(model.routeAt(0), QStringLiteral("/transfers"));

    model.setQuery(QStringLiteral("  "));
    // Compared without waiting: blank text must empty the list at once.
    QCOMPARE(model.rowCount(), 0);
}

// The kind in the page's language, then its subtitle: a product's code as
// stored (none: the kind alone), a document's state by its label, never
// its stored code.
void GlobalSearchTest::detailNamesTheKindAndItsSubtitle_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("detail");
    // "grosso" matches the product that the test adds for every row; the document queries don't
    // match it, so each row still expects one hit.
    QTest::newRow("pt, no code") << "pt" << QString() << "grosso" << "Produto";
    QTest::newRow("en, no code") << "en" << QString() << "grosso" << "Product";
    QTest::newRow("pt, a code") << "pt" << "5601234" << "grosso" << "Produto · 5601234";
    QTest::newRow("en, a code") << "en" << "5601234" << "grosso" << "Product · 5601234";
    // The sale is stored as "completed"; the label shown depends on the language, as the next
    // row's "Completed" shows.
    QTest::newRow("pt, sale") << "pt" << QString() << "VEN" << "Venda · Concluída";
    QTest::newRow("en, sale") << "en" << QString() << "VEN" << "Sale · Completed";
    QTest::newRow("en, purchase") << "en" << QString() << "COM-2025" << "Purchase · Draft";
    QTest::newRow("pt, transfer") << "pt" << QString() << "TRF" << "Transferência · Rascunho";
}

void GlobalSearchTest::detailNamesTheKindAndItsSubtitle()
{
    QFETCH(QString, language);
    QFETCH(QString, barcode);
    QFETCH(QString, query);
    QFETCH(QString, detail);
    addProduct(QStringLiteral("p-sal"), QStringLiteral("Sal grosso"));
    // An empty barcode column means no barcode row at all, which is the case where the kind stands
    // alone.
    if (!barcode.isEmpty())
        addBarcode(QStringLiteral("p-sal"), barcode, true);
    ProviderContainer container(ProviderContainer::Overrides{shop_->db(), std::nullopt, {}});
    GlobalSearchModel model;
    // Set before the query, so the first answer is already read in the row's language.
    model.setLanguage(language);
    model.setDatabase(container.databaseHandle());
    model.setQuery(query);
    QTRY_COMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0), GlobalSearchModel::DetailRole).toString(), detail);
}

QTEST_MAIN(GlobalSearchTest)
#include "test_global_search.moc"
