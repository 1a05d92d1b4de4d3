// The catalog's spreadsheet and label pages driven as the owner would: a
// workbook exported from one shop imported into another with one role
// changed, a bad file refused, the catalog exported from the products page,
// labels sent to the print dialog. Pictures of both pages are written to
// <build>/tests/screenshots at the three widths in both languages.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "features/onboarding/domain/setup_company.h"
#include "features/products/domain/product_catalog.h"
#include "features/products/domain/product_spreadsheet_service.h"
#include "features/products/presentation/new_product_form_model.h"
#include "features/products/presentation/product_import_model.h"
#include "ui/support/hurried_user.h"
#include "ui/support/sales_ui_fixture.h"
#include "ui/support/ui_test_support.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QQuickItem>
#include <QStandardPaths>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// A shop as onboarding leaves it, its owner signed in.
struct OwnedShop {
    // Runs the real onboarding step on the fixture's database and then reads back the ids it made.
    // A failure is thrown, because a QVERIFY here would only return from the constructor and the
    // test would go on with a half-made shop.
    OwnedShop()
    {
        const Result<QString> company = SetupCompany(*shop.db(), UuidGenerator::instance(), Clock::system()).call(
            QStringLiteral("Ana Gomes"), QStringLiteral("MZN"), QStringLiteral("1234"),
            QStringLiteral("Mercearia Tembe"), QStringLiteral("ana"));
        if (company.isFailure())
            throw std::runtime_error("shop not set up");
        companyId = company.value();
        // The device and warehouse queries have no WHERE clause: they count on a shop just set up,
        // with one company and one warehouse. Setting up a second of either in this constructor
        // would leave it open which id is taken.
        userId = shop.text(QStringLiteral("SELECT id FROM users WHERE username = 'ana'"));
        deviceId = shop.text(QStringLiteral("SELECT device_id FROM companies"));
        warehouseId = shop.text(QStringLiteral("SELECT id FROM warehouses"));
        shop.storeSession(userId);
    }



    // Prices are in hundredths and stock in thousandths of a unit: 45050 is 450,50 and 12500 is
    // 12,500. The product is made through ProductCatalog, not by SQL, with the ids read in the
    // constructor; a failure is thrown, so the id returned is that of a product that exists.
    QString addProduct(const QString &name, const QString &barcode, qint64 costMinor, qint64 saleMinor,
                       qint64 stockMilli)
    {
        NewProductInput in;
        in.barcode = barcode;
        in.companyId = companyId;
        in.costMinor = costMinor;
        in.deviceId = deviceId;
        in.initialQuantityMilli = stockMilli;
        in.name = name;
        in.saleMinor = saleMinor;
        in.userId = userId;
        in.warehouseId = warehouseId;
        const Result<QString> id = ProductCatalog(*shop.db(), AlertRefresher::none(), UuidGenerator::instance(), Clock::system()).create(in);
        if (id.isFailure())
            throw std::runtime_error("product not made");
        return id.value();
    }

    // The database that all the ids below belong to. Tests hand this same fixture to AppHarness,
    // so their SQL checks look at the data the app works on.
    ShopFixture shop;
    QString companyId;
    QString userId;
    QString deviceId;
    QString warehouseId;
};

// The workbook another shop exported: three products with barcodes and stock
// (without the soap: two).
QString exportedWorkbook(const TempFolder &folder, bool withSoap = true)
{
    // This shop is gone when the function returns; only the file outlives it. Whatever the
    // importing shop ends up with must therefore have come through the workbook.
    OwnedShop other;
    other.addProduct(QStringLiteral("Arroz Tio Lucas 5kg"), QStringLiteral("5601234567892"), 38000, 45050, 12000);
    other.addProduct(QStringLiteral("Óleo Fula 1L"), QStringLiteral("96385074"), 8000, 9500, 2500);
    // The soap has no stock on purpose: the import test counts on it to tell a product with
    // opening stock from one without.
    if (withSoap)
        other.addProduct(QStringLiteral("Sabão Azul"), QStringLiteral("SAB-001"), 1200, 1575, 0);
    const Result<QByteArray> bytes = ProductSpreadsheetService(*other.shop.db(), UuidGenerator::instance(), Clock::system()).exportProducts(other.companyId);
    // Two names, so that the long and the short workbook can lie side by side in one folder. A
    // second call with the same flag writes over the earlier file.
    const QString path = folder.file(withSoap ? QStringLiteral("catalogo.xlsx") : QStringLiteral("catalogo-curto.xlsx"));
    QFile file(path);
    // An empty path stands for failure, since a QVERIFY cannot be used in a function that returns
    // a value.
    if (bytes.isFailure() || !file.open(QIODevice::WriteOnly))
        return {};
    // The bytes may still be buffered here; the file is flushed and closed when it goes out of
    // scope on return, before a caller can open the path.
    file.write(bytes.value());
    return path;
}

} // namespace

// Qt Test runs the private slots in the order declared, initTestCase() first, and calls screens()
// once for each row that screens_data() adds. Shops, harnesses and pickers are local to each test;
// only the two fields at the end are shared.
class ProductSpreadsheetPagesTest : public UiTestCase {
    Q_OBJECT

private slots:
    void initTestCase();
    void importsAWorkbookWithTheChosenRoles();
    void previewRowsFollowTheWorkbookRead();
    void exportsTheCatalogFromTheProductsPage();
    void printsLabelsOfTheChosenProduct();
    void labelsOfACodeThatIsNoEanSayWhyAndPrint();
    void labelsOfferNoArchivedProduct();
    void labelsAreOfTheProductSearched();
    void screens_data();
    void screens();

private:
    void grab(AppHarness &app, const QString &name);
    // Where grab() saves its pictures; empty until initTestCase() has run.
    QString folder_;
    // One folder for the whole run, so a file name used by two tests is the same file:
    // catalogo.xlsx, for one, is written anew by each test that exports it.
    TempFolder files_;
};

void ProductSpreadsheetPagesTest::initTestCase()
{
    initUiTestEnvironment();
    // Sends the standard locations to Qt's test folders, so that a run does not touch the settings
    // and data of the person running it.
    QStandardPaths::setTestModeEnabled(true);
    // The environment variable wins; without it the pictures go below the build's output folder.
    folder_ = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR",
                                   QStringLiteral(KORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots"));
    // mkpath also succeeds when the folder is already there, so repeated runs are fine.
    QVERIFY(QDir().mkpath(folder_));
}

void ProductSpreadsheetPagesTest::importsAWorkbookWithTheChosenRoles()
{
    OwnedShop owner;
    const QString workbook = exportedWorkbook(files_);
    QVERIFY(!workbook.isEmpty());
    // Named .xlsx but filled with plain text: the name passes the picker's filter, so the refusal
    // has to come from reading the content.
    const QString notAWorkbook = files_.file(QStringLiteral("lista.xlsx"));
    {
        // The inner block closes the file, and so flushes it, before the app is asked to read it.
        QFile file(notAWorkbook);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Nome;Preço\n");
    }
    // The test keeps its own hold on the picker that the app uses, so it can change the file to be
    // chosen between two clicks.
    auto picker = std::make_shared<FixedOpenPicker>();
    AppHarness app(owner.shop);
    app.container().files()->setOpenPicker(picker);
    QVERIFY(app.waitForPermissions());
    app.resize(900, 800);

    // From the products page's menu.
    app.go(QStringLiteral("/products"));
    QVERIFY(app.waitForPage(QStringLiteral("ProductsPage")));
    app.click(app.find(QStringLiteral("productsMenuButton")));
    // find() can give null until the menu has been made, so the pointer is tested before
    // isVisible() is called on it. The same guard is used wherever an item is waited for this way.
    QTRY_VERIFY(app.find(QStringLiteral("menuImport")) && app.find(QStringLiteral("menuImport"))->isVisible());
    app.click(app.find(QStringLiteral("menuImport")));
    QVERIFY(app.waitForPage(QStringLiteral("ProductImportPage")));
    QTRY_VERIFY(app.find(QStringLiteral("pickWorkbookButton")));

    // A file that is no workbook: said so, nothing shown.
    picker->next = QUrl::fromLocalFile(notAWorkbook);
    app.click(app.find(QStringLiteral("pickWorkbookButton")));
    // The message, then what was wrong with the file.
    QTRY_VERIFY(newestAlertMessage(app).startsWith(QStringLiteral("Não foi possível ler a planilha.\n\n")));
    QVERIFY(closeNewestAlert(app));
    QCOMPARE(app.read(QStringLiteral("mappingCard"), "visible").toBool(), false);

    // The exported workbook: every role guessed from its header.
    picker->next = QUrl::fromLocalFile(workbook);
    app.click(app.find(QStringLiteral("pickWorkbookButton")));
    // Three products, three lines: the header row is not counted.
    QTRY_COMPARE(app.read(QStringLiteral("rowCountLabel"), "text").toString(),
                 QStringLiteral("3 linhas encontradas"));
    QCOMPARE(picker->lastFilters, QStringList({QStringLiteral("Excel (*.xlsx *.xls)")}));
    // Entry 0 of each choice is "Ignorar" and the roles follow in the order of the exported
    // columns: name, barcode, cost, sale price, stock. Column 0 is thus expected at entry 1 and
    // column 4 at entry 5.
    for (int column = 0; column < 5; ++column)
        QTRY_COMPARE(app.read(QStringLiteral("roleChoice%1").arg(column), "currentIndex").toInt(), column + 1);

    // The owner keeps this shop's own costs: the cost column becomes "Ignorar".
    QQuickItem *cost = app.find(QStringLiteral("roleChoice2"));
    scrollIntoView(cost);
    cost->forceActiveFocus();
    // The cost column stands at entry 3, so three presses of Up take it through 2 and 1 to 0. The
    // keys go to the window, which is why the choice must have the focus first.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(app.window(), Qt::Key_Up);
    QTRY_COMPARE(app.read(QStringLiteral("roleChoice2"), "currentIndex").toInt(), 0);

    QQuickItem *import = app.find(QStringLiteral("importButton"));
    scrollIntoView(import);
    app.click(import);
    // Waits up to 30 seconds, where QTRY_COMPARE would stop after its default of five.
    QTRY_COMPARE_WITH_TIMEOUT(newestAlertMessage(app), QStringLiteral("3 produtos importados. 0 avisos."), 30000);
    QVERIFY(closeNewestAlert(app));
    QVERIFY(app.waitForPage(QStringLiteral("ProductsPage")));

    QCOMPARE(owner.shop.integer(QStringLiteral("SELECT COUNT(*) FROM products")), qint64(3));
    // The workbook carried costs of 38000, 8000 and 1200, so a sum of 0 shows that the ignored
    // column was left out for all three products.
    QCOMPARE(owner.shop.integer(QStringLiteral("SELECT SUM(cost_minor) FROM products")), qint64(0));
    // The sale price sits in the column next to the ignored cost; finding it whole shows that
    // leaving out one column did not shift the others.
    QCOMPARE(owner.shop.integer(QStringLiteral("SELECT sale_minor FROM products WHERE name = 'Arroz Tio Lucas 5kg'")),
             qint64(45050));
    QCOMPARE(owner.shop.text(QStringLiteral("SELECT b.barcode FROM product_barcodes b JOIN products p ON p.id = b.product_id "
                                       "WHERE p.name = 'Óleo Fula 1L'")),
             QStringLiteral("96385074"));
    // The stock must land in the importing shop's own warehouse, not under an id of the shop that
    // exported it. 12000 thousandths are the 12 units that shop had.
    QCOMPARE(owner.shop.integer(QStringLiteral("SELECT quantity_milli FROM inventory_balances b JOIN products p "
                                         "ON p.id = b.product_id WHERE p.name = 'Arroz Tio Lucas 5kg' "
                                         "AND b.warehouse_id = ?"),
                          {owner.warehouseId}),
             qint64(12000));
    // Two and not three: the rice and the oil bring stock, while the soap comes with 0 and gets no
    // opening movement. The movements are booked to the signed-in owner.
    QCOMPARE(owner.shop.integer(QStringLiteral("SELECT COUNT(*) FROM inventory_movements WHERE movement_type = "
                                         "'INITIAL_STOCK' AND user_id = ?"),
                          {owner.userId}),
             qint64(2));
    // The one product that came in without stock is flagged low at once.
    QTRY_COMPARE(owner.shop.integer(QStringLiteral("SELECT COUNT(*) FROM notifications WHERE type = 'low_stock' "
                                             "AND archived_at IS NULL")),
                 qint64(1));
}

// A second workbook changes the preview's lines one by one: kept lines stay,
// the missing one goes.
void ProductSpreadsheetPagesTest::previewRowsFollowTheWorkbookRead()
{
    // No window is needed here: the test drives the page's model directly and watches the signals
    // of its row model.
    const QString three = exportedWorkbook(files_);
    const QString two = exportedWorkbook(files_, false);
    QVERIFY(!three.isEmpty() && !two.isEmpty());
    ProductImportModel page;
    StreamListModel *rows = page.sampleRows();
    // Checks the model's signals and indexes at each change from here on and reports a breach as a
    // failure of this test.
    QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Joins the first cell of each row, which is the product's name. value(0) gives an empty
    // string for a row without cells, so a wrong row shows up in the comparison and not as a
    // crash.
    const auto names = [&] {
        QStringList out;
        for (int i = 0; i < rows->count(); ++i)
            out << rows->get(i).value(QStringLiteral("cells")).toStringList().value(0);
        return out.join(QStringLiteral(" | "));
    };
    page.readFile(three);
    // The oil was added second but is listed last: Ó has a higher code point than S. Sorting by
    // the rules of a language would change this expected text.
    QTRY_COMPARE(names(), QStringLiteral("Arroz Tio Lucas 5kg | Sabão Azul | Óleo Fula 1L"));
    // A preview row has one cell for each header, empty or not.
    QCOMPARE(rows->get(0).value(QStringLiteral("cells")).toStringList().size(), page.headers().size());

    // The spies are made after the first workbook is in, so they count only what the second one
    // causes.
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    // The rows can be filled while the model is still busy, so each new read waits until it is
    // idle.
    QTRY_VERIFY(!page.busy());
    page.readFile(two);
    QTRY_COMPARE(names(), QStringLiteral("Arroz Tio Lucas 5kg | Óleo Fula 1L"));
    // One removal and no reset: the soap's line goes and the other two stay as they are. A model
    // that cleared and refilled itself would show the same names but fail here.
    QCOMPARE(removed.count(), 1);
    QCOMPARE(resets.count(), 0);

    // A workbook that cannot be read leaves nothing of the last one to import.
    QFile broken(files_.file(QStringLiteral("broken.xlsx")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a workbook");
    // Closed by hand, because the file object is still alive when the model opens the same path.
    broken.close();
    QTRY_VERIFY(!page.busy());
    page.readFile(broken.fileName());
    QTRY_VERIFY(!page.hasPreview());
    // The preview, its rows and the roles must all go together; roles left from the earlier
    // workbook would otherwise meet columns that no longer exist.
    QCOMPARE(rows->count(), 0);
    QVERIFY(page.roles().isEmpty());
}

void ProductSpreadsheetPagesTest::exportsTheCatalogFromTheProductsPage()
{
    OwnedShop owner;
    owner.addProduct(QStringLiteral("Arroz"), QStringLiteral("5601234567892"), 38000, 45050, 12500);
    auto picker = std::make_shared<ScriptedSavePicker>();
    const QString target = files_.file(QStringLiteral("exportado.xlsx"));
    // The picker answers with this path, so no dialog waits for a person.
    picker->chosen = QUrl::fromLocalFile(target);
    AppHarness app(owner.shop);
    app.container().documents()->setSaveLocationPicker(picker);
    QVERIFY(app.waitForPermissions());
    app.resize(1280, 800);
    app.go(QStringLiteral("/products"));
    QVERIFY(app.waitForPage(QStringLiteral("ProductsPage")));
    app.click(app.find(QStringLiteral("productsMenuButton")));
    QTRY_VERIFY(app.find(QStringLiteral("menuExport")) && app.find(QStringLiteral("menuExport"))->isVisible());
    app.click(app.find(QStringLiteral("menuExport")));
    QTRY_COMPARE(newestAlertMessage(app), QStringLiteral("Produtos guardados em ") + target);
    QVERIFY(closeNewestAlert(app));
    QCOMPARE(picker->lastTitle, QStringLiteral("Guardar catálogo de produtos"));
    // Only the start and the end of the suggested name are checked; the part between them is left
    // free.
    QVERIFY(picker->lastName.startsWith(u"produtos-") && picker->lastName.endsWith(u".xlsx"));

    // Reads the file back with the import side's own reader, so the test also shows that an
    // exported catalog can be imported again.
    const Result<ProductImportPreview> back = ProductSpreadsheetService::read(target);
    QVERIFY(back.isSuccess());
    // A wrong count ends the test here, so the index 0 below is not reached with no rows.
    QCOMPARE(back.value().rows.size(), size_t(1));
    // The cells hold text with a decimal comma: 38000 becomes "380,00" with two places and 12500
    // thousandths become "12,500" with three.
    QCOMPARE(back.value().rows[0],
             QStringList({"Arroz", "5601234567892", "380,00", "450,50", "12,500"}));
}

void ProductSpreadsheetPagesTest::printsLabelsOfTheChosenProduct()
{
    OwnedShop owner;
    owner.addProduct(QStringLiteral("Arroz"), QStringLiteral("5601234567892"), 38000, 45050, 0);
    const QString soap = owner.addProduct(QStringLiteral("Sabão"), QString(), 1200, 1575, 0);
    auto printer = std::make_shared<RecordingPrintDialog>();
    AppHarness app(owner.shop);
    app.container().documents()->setPrintDialog(printer);
    QVERIFY(app.waitForPermissions());
    app.resize(600, 800);

    app.go(QStringLiteral("/products/labels"));
    QVERIFY(app.waitForPage(QStringLiteral("LabelsPage")));
    QTRY_VERIFY(app.find(QStringLiteral("printLabelsButton")) && app.read(QStringLiteral("printLabelsButton"), "enabled").toBool());

    // Too many copies: said, nothing printed.
    retype(app, QStringLiteral("labelCopies"), QStringLiteral("501"));
    app.click(app.find(QStringLiteral("printLabelsButton")));
    QTRY_COMPARE(newestAlertMessage(app), QStringLiteral("Indique entre 1 e 500 cópias."));
    QVERIFY(closeNewestAlert(app));
    QVERIFY(printer->jobs.isEmpty());

    // Three labels of 40 x 25 mm of the first product.
    retype(app, QStringLiteral("labelCopies"), QStringLiteral(" 3 "));
    // The key goes to the item with the focus. One press of Down moves the size to the entry whose
    // value is 40x25.
    app.find(QStringLiteral("labelSize"))->forceActiveFocus();
    QTest::keyClick(app.window(), Qt::Key_Down);
    QTRY_COMPARE(app.read(QStringLiteral("labelSize"), "currentValue").toString(), QStringLiteral("40x25"));
    // The first product found is chosen.
    QCOMPARE(app.read(QStringLiteral("labelProduct"), "productName").toString(), QStringLiteral("Arroz"));
    app.click(app.find(QStringLiteral("printLabelsButton")));
    QTRY_COMPARE(printer->jobs.size(), 1);
    // The job is named after the barcode, which tells the later tests which product was printed.
    QCOMPARE(printer->jobs.first(), QStringLiteral("etiquetas-5601234567892"));
    QVERIFY(printer->lastPdf.startsWith("%PDF"));
    const QString pdfPath = files_.file(QStringLiteral("etiquetas.pdf"));
    {
        QFile file(pdfPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(printer->lastPdf);
    }
    QProcess info;
    // Needs the pdfinfo program on the PATH. If it cannot be started, waitForFinished() returns
    // false and the test fails.
    info.start(QStringLiteral("pdfinfo"), {pdfPath});
    QVERIFY(info.waitForFinished(30000));
    const QString pages = QString::fromUtf8(info.readAllStandardOutput());
    // The word boundary keeps a count such as 30 from passing as 3.
    QVERIFY2(pages.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\b"))), qPrintable(pages));
    // 40 x 25 mm, to the hundredth of a point.
    QVERIFY2(pages.contains(QRegularExpression(QStringLiteral("113\\.38\\d* x 70\\.86\\d* pts"))), qPrintable(pages));

    // A product without a barcode cannot have labels.
    QTRY_VERIFY(app.find(QStringLiteral("productMatch:Sabão")));
    app.click(app.find(QStringLiteral("productMatch:Sabão")));
    // Waits until the choice has reached the page; printing sooner could still be for the rice.
    QTRY_COMPARE(app.currentPage()->property("selectedId").toString(), soap);
    app.click(app.find(QStringLiteral("printLabelsButton")));
    QTRY_COMPARE(newestAlertMessage(app), QStringLiteral("Este produto não possui código de barras."));
    QVERIFY(closeNewestAlert(app));
    QCOMPARE(printer->jobs.size(), 1);

    // Without a printer the labels are saved as a PDF, and the shop is told where.
    printer->printer = false;
    auto picker = std::make_shared<ScriptedSavePicker>();
    const QString target = files_.file(QStringLiteral("etiquetas.pdf"));
    picker->chosen = QUrl::fromLocalFile(target);
    app.container().documents()->setSaveLocationPicker(picker);
    QTRY_VERIFY(app.find(QStringLiteral("productMatch:Arroz")));
    app.click(app.find(QStringLiteral("productMatch:Arroz")));
    app.click(app.find(QStringLiteral("printLabelsButton")));
    QTRY_COMPARE(newestAlertMessage(app), QStringLiteral("Etiquetas guardadas em ") + target);
    QVERIFY(closeNewestAlert(app));
    QVERIFY(QFileInfo(target).size() > 0);
    // Still the one job from before: the saved labels did not go to the print dialog as well.
    QCOMPARE(printer->jobs.size(), 1);
}

// Thirteen digits whose last one is no check digit: the shop is told which
// code and why, and still gets its labels, in Code 128.
void ProductSpreadsheetPagesTest::labelsOfACodeThatIsNoEanSayWhyAndPrint()
{
    OwnedShop owner;
    // The first twelve digits, weighted 1 and 3 in turn, add up to 118, so the check digit is 2,
    // the distance to 120. The final 1 is therefore wrong.
    owner.addProduct(QStringLiteral("Arroz"), QStringLiteral("5601234567891"), 38000, 45050, 0);
    auto printer = std::make_shared<RecordingPrintDialog>();
    AppHarness app(owner.shop);
    app.container().documents()->setPrintDialog(printer);
    QVERIFY(app.waitForPermissions());
    app.go(QStringLiteral("/products/labels"));
    QVERIFY(app.waitForPage(QStringLiteral("LabelsPage")));
    QTRY_VERIFY(app.find(QStringLiteral("printLabelsButton")) && app.read(QStringLiteral("printLabelsButton"), "enabled").toBool());

    app.click(app.find(QStringLiteral("printLabelsButton")));
    QTRY_COMPARE(newestAlertMessage(app),
                 QStringLiteral("O código 5601234567891 não é um EAN-13 válido: o último dígito devia ser 2. As "
                                "etiquetas saem em Code 128, que os leitores também leem."));
    // Read first, printed after.
    QVERIFY(printer->jobs.isEmpty());
    // Closing the message is what lets the printing go on; the job is looked for only after it.
    QVERIFY(closeNewestAlert(app));
    QTRY_COMPARE(printer->jobs.size(), 1);
    QCOMPARE(printer->jobs.first(), QStringLiteral("etiquetas-5601234567891"));
    QVERIFY(printer->lastPdf.startsWith("%PDF"));

    // The new-product form says the same under the field as the code is typed.
    NewProductFormModel form;
    form.setServices(&app.container());
    QCOMPARE(form.barcodeNote(QStringLiteral("5601234567891")),
             QStringLiteral("Não é um EAN-13 válido: o último dígito devia ser 2. As etiquetas sairão em Code 128."));
    // For eight digits the weights start with 3: 9638507 gives 86, and 4 are missing to 90, so the
    // final 0 is wrong.
    QCOMPARE(form.barcodeNote(QStringLiteral("96385070")),
             QStringLiteral("Não é um EAN-8 válido: o último dígito devia ser 4. As etiquetas sairão em Code 128."));
    // A valid code gets an empty note, and so does the next one, which has letters and does not
    // pass for an EAN at all.
    QCOMPARE(form.barcodeNote(QStringLiteral("5601234567892")), QString());
    QCOMPARE(form.barcodeNote(QStringLiteral("ABC-778")), QString());
}

// An archived product has no labels: with only such products there is nothing
// to label, and a search never finds one.
void ProductSpreadsheetPagesTest::labelsOfferNoArchivedProduct()
{
    OwnedShop owner;
    const QString old = owner.addProduct(QStringLiteral("Feijão antigo"), QStringLiteral("5601234567892"), 100, 200, 0);
    QVERIFY(ProductCatalog(*owner.shop.db(), AlertRefresher::none(), UuidGenerator::instance(), Clock::system()).archive(old).isSuccess());
    {
        // This first app is closed at the end of the block, so the second one starts afresh with
        // the new product already in the database.
        AppHarness app(owner.shop);
        QVERIFY(app.waitForPermissions());
        app.go(QStringLiteral("/products/labels"));
        QVERIFY(app.waitForPage(QStringLiteral("LabelsPage")));
        QTRY_VERIFY(app.find(QStringLiteral("labelsEmpty")) && app.find(QStringLiteral("labelsEmpty"))->isVisible());
    }

    owner.addProduct(QStringLiteral("Feijão manteiga"), QStringLiteral("96385074"), 100, 200, 0);
    AppHarness app(owner.shop);
    QVERIFY(app.waitForPermissions());
    app.go(QStringLiteral("/products/labels"));
    QVERIFY(app.waitForPage(QStringLiteral("LabelsPage")));
    // The archived product was added first and also comes first by name, so it would be the one
    // chosen here if it were offered.
    QTRY_COMPARE(app.read(QStringLiteral("labelProduct"), "productName").toString(), QStringLiteral("Feijão manteiga"));
    QVERIFY(!app.find(QStringLiteral("productMatch:Feijão antigo")));
    // This word is only in the archived product's name, so the right answer is no match at all.
    retype(app, QStringLiteral("productSearch"), QStringLiteral("antigo"));
    QTRY_VERIFY(app.find(QStringLiteral("noProductMatch"))->isVisible());
    QVERIFY(!app.find(QStringLiteral("productMatch:Feijão antigo")));
    // Enabled while the search is still being read; off once it found nothing.
    QTRY_COMPARE(app.read(QStringLiteral("printLabelsButton"), "enabled").toBool(), false);
}

// A hurried user prints or picks before the search typed is read: the
// labels are of the search's first match, or of the match picked, never of
// the product chosen before.
void ProductSpreadsheetPagesTest::labelsAreOfTheProductSearched()
{
    OwnedShop owner;
    owner.addProduct(QStringLiteral("Arroz"), QStringLiteral("5601234567892"), 38000, 45050, 0);
    const QString beans = owner.addProduct(QStringLiteral("Feijão manteiga"), QStringLiteral("96385074"), 100, 200, 0);
    auto printer = std::make_shared<RecordingPrintDialog>();
    AppHarness app(owner.shop);
    app.container().documents()->setPrintDialog(printer);
    QVERIFY(app.waitForPermissions());
    app.go(QStringLiteral("/products/labels"));
    QVERIFY(app.waitForPage(QStringLiteral("LabelsPage")));
    QTRY_COMPARE(app.read(QStringLiteral("labelProduct"), "productName").toString(), QStringLiteral("Arroz"));

    // Printed at once after typing.
    retype(app, QStringLiteral("productSearch"), QStringLiteral("feij"));
    // Nothing is waited for between typing and the tap, so the rice may still be the chosen
    // product when the button is pressed.
    QVERIFY(HurriedUser::tap(app.window(), app.find(QStringLiteral("printLabelsButton"))));
    QTRY_VERIFY(!printer->jobs.isEmpty());
    // The whole list is compared, so an extra job for the rice would fail as well.
    QCOMPARE(printer->jobs, QStringList{QStringLiteral("etiquetas-96385074")});
    QCOMPARE(app.currentPage()->property("selectedId").toString(), beans);

    // The beans picked at once after typing "arroz": the search read later
    // does not put the rice in their place.
    QTRY_VERIFY(app.read(QStringLiteral("printLabelsButton"), "enabled").toBool());
    retype(app, QStringLiteral("productSearch"), QStringLiteral("arroz"));
    // The beans are still on the screen from the search before, although the text typed no longer
    // matches them.
    QVERIFY(HurriedUser::tap(app.window(), app.find(QStringLiteral("productMatch:Feijão manteiga"))));
    // The check must come after the late search result, or it would pass before the result had a
    // chance to replace the choice. One more frame is let through for changes that follow from it.
    QTRY_VERIFY(app.read(QStringLiteral("labelProduct"), "settled").toBool());
    QVERIFY(nextFrame(app.window()));
    QCOMPARE(app.currentPage()->property("selectedId").toString(), beans);
    app.click(app.find(QStringLiteral("printLabelsButton")));
    QTRY_COMPARE(printer->jobs.size(), 2);
    QCOMPARE(printer->jobs.last(), QStringLiteral("etiquetas-96385074"));
}

void ProductSpreadsheetPagesTest::grab(AppHarness &app, const QString &name)
{
    // Parks the pointer in the bottom right corner, so that no button is pictured in its hover
    // state.
    QTest::mouseMove(app.window(), QPoint(app.window()->width() - 2, app.window()->height() - 2));
    grabSettled(app.window()).save(QDir(folder_).filePath(name + QStringLiteral(".png")));
}

// Three scenes, three widths and two languages make 18 rows, named like "labels-600-pt"; such a
// name can be given on the command line to run one picture alone.
void ProductSpreadsheetPagesTest::screens_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("language");
    for (const char *scene : {"import", "import-preview", "labels"})
        for (int width : {600, 900, 1280})
            for (const char *language : {"pt", "en"})
                QTest::addRow("%s-%d-%s", scene, width, language)
                    << QString::fromLatin1(scene) << width << QString::fromLatin1(language);
}

void ProductSpreadsheetPagesTest::screens()
{
    QFETCH(QString, scene);
    QFETCH(int, width);
    QFETCH(QString, language);
    OwnedShop owner;
    owner.addProduct(QStringLiteral("Arroz Tio Lucas 5kg"), QStringLiteral("5601234567892"), 38000, 45050, 0);
    const QString workbook = exportedWorkbook(files_);
    auto picker = std::make_shared<FixedOpenPicker>();
    picker->next = QUrl::fromLocalFile(workbook);
    AppHarness app(owner.shop);
    app.container().files()->setOpenPicker(picker);
    QVERIFY(app.waitForPermissions());
    // The language is set before the page is opened. The steps below find items by object name and
    // not by their text, so they work the same in both languages.
    app.container().theme()->setLanguage(language);
    app.resize(width, 800);

    if (scene == u"labels") {
        app.go(QStringLiteral("/products/labels"));
        QVERIFY(app.waitForPage(QStringLiteral("LabelsPage")));
        QTRY_VERIFY(app.find(QStringLiteral("printLabelsButton")));
    } else {
        app.go(QStringLiteral("/products/import"));
        QVERIFY(app.waitForPage(QStringLiteral("ProductImportPage")));
        QTRY_VERIFY(app.find(QStringLiteral("pickWorkbookButton")));
        if (scene == u"import-preview") {
            app.click(app.find(QStringLiteral("pickWorkbookButton")));
            // The import button appears once the workbook has been read, so the picture shows the
            // preview and not the page before it.
            QTRY_VERIFY(app.read(QStringLiteral("importButton"), "visible").toBool());
        }
    }
    // Gives names such as spreadsheet-labels-600-pt.png, one for each row, so no picture
    // overwrites another of the same run.
    grab(app, QStringLiteral("spreadsheet-%1-%2-%3").arg(scene).arg(width).arg(language));
}

// Provides main(). The .moc file has to be included after it because a class with Q_OBJECT is
// declared in this .cpp and not in a header.
QTEST_MAIN(ProductSpreadsheetPagesTest)
#include "test_product_spreadsheet_pages.moc"
