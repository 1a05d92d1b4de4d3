// The catalog's pages driven as a user drives them: the products list growing
// as it is scrolled, favourites, the picture view's states, what a user
// without rights is offered, products that do not exist, the new-product
// form's refusals, the edit page's amounts and stock re-check, lots' and
// barcodes' expiry, setting the stock from the detail page, and the
// categories and brands page. Outcomes are read back from the database file.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "features/categories/domain/category_brand_service.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "features/products/domain/product_catalog.h"
#include "features/products/presentation/product_detail_model.h"
#include "features/products/presentation/product_picture_provider.h"
#include "features/products/presentation/products_page_model.h"
#include "ui/support/ui_test_support.h"

#include <QAbstractItemModelTester>

#include <algorithm>
#include <QImage>
#include <QQuickItem>
#include <QQuickTextureFactory>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QWheelEvent>

using namespace korvane;
using namespace korvane::test;

namespace {

// The raw INSERTs below spell the same id out as 'device-abcd', so rows planted by SQL and rows
// written through the services carry one device. Change both together.
constexpr const char *kDevice = "device-abcd";

// A shop with one warehouse, the units "UN" and "KG" and a signed-in user
// whose role holds codes.
struct CatalogShop {
    ShopFixture shop;
    QString user;
    // The id the constructor's INSERT writes as 'wh-1'. create() and sell() pass it on as it
    // stands, so it must match a stored row wherever stock is moved.
    QString warehouse = QStringLiteral("wh-1");

    // The company comes first because the warehouse and unit rows take their company_id from it,
    // and the role comes before the user who is given it. Codes is the whole of what the signed-in
    // user may do: the default grants everything, while viewersAreOfferedNoChanges passes a single
    // code.
    explicit CatalogShop(const QStringList &codes = allPermissionCodes(), bool withWarehouse = true)
    {
        shop.addCompany(QStringLiteral("Mercearia Tembe"));
        user = shop.addUser(QStringLiteral("Ana Gomes"), shop.addRole(QStringLiteral("Papel"), codes));
        shop.storeSession(user);
        auto db = shop.db();
        if (withWarehouse)
            db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code) "
                                       "VALUES ('wh-1', 1, 1, 'device-abcd', ?, 'Loja', 'A01')"),
                        {shop.companyId()});
        // decimal_places decides which quantities a unit takes: 0 for UN, so "1,5" is refused for
        // the products create() makes, and 3 for KG. Quantities are stored in thousandths whatever
        // the unit, so 1 UN is 1000.
        db->execute(QStringLiteral("INSERT INTO units (id, created_at, updated_at, device_id, company_id, code, name, "
                                   "decimal_places) VALUES ('u-un', 1, 1, 'device-abcd', ?, 'UN', 'Unidade', 0), "
                                   "('u-kg', 1, 1, 'device-abcd', ?, 'KG', 'Quilograma', 3)"),
                    {shop.companyId(), shop.companyId()});
    }

    // Through the catalog, as the new-product form creates one.
    QString create(const QString &name, qint64 stockMilli = 0, const QString &barcode = {})
    {
        // Goes straight to the catalog, below the pages, so what the signed-in user is offered on
        // screen plays no part here.
        NewProductInput input;
        input.name = name;
        input.barcode = barcode;
        input.companyId = shop.companyId();
        input.deviceId = QString::fromLatin1(kDevice);
        // Money is held in hundredths: 1000 is the price the edit page shows as "10,00". Tests
        // that compare sale_minor or that text rely on this figure.
        input.saleMinor = 1000;
        // Thousandths again, so a caller wanting 10 units passes 10000. Opening stock is recorded
        // as a movement too, which is why tests counting movements start from 1 for a product
        // created with stock.
        input.initialQuantityMilli = stockMilli;
        input.unitId = QStringLiteral("u-un");
        input.userId = user;
        input.warehouseId = warehouse;
        const Result<QString> id = ProductCatalog(*shop.db(), AlertRefresher::none(), UuidGenerator::instance(), Clock::system()).create(input);
        // A refusal comes back as an empty id and fails nothing by itself. A test whose meaning
        // depends on the product must check for that, or fail later on an item it cannot find.
        return id.isSuccess() ? id.value() : QString();
    }

    // Many plain products at once: p001, p002 ... named "Produto 001" ...
    void addMany(int count)
    {
        auto db = shop.db();
        // One transaction around the loop, so the rows are committed together instead of one
        // commit for each of up to 120 inserts.
        db->transaction([&] {
            // The numbers are padded to three digits so that order by text is order by number:
            // unpadded, "Produto 10" would sort before "Produto 2" and the checks on the first and
            // last rows would not hold. These rows have no unit, barcode or stock.
            for (int i = 1; i <= count; ++i)
                db->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, "
                                           "sale_minor) VALUES (?, 1, 1, 'device-abcd', ?, ?, 500)"),
                            {QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0')), shop.companyId(),
                             QStringLiteral("Produto %1").arg(i, 3, 10, QLatin1Char('0'))});
        });
    }

    // A sale made elsewhere: stock leaves through the ledger.
    void sell(const QString &productId, qint64 milli)
    {
        // The quantity is negated here, so callers pass what was sold as a positive number:
        // sell(id, 2000) takes 2 units out. It writes to the database behind the open page's back,
        // which is how tests make the balance differ from what the page has already read.
        const Result<qint64> moved = InventoryLedger(*shop.db(), AlertRefresher::none(), UuidGenerator::instance(), Clock::system()).move({
            .companyId = shop.companyId(),
            .deviceId = QString::fromLatin1(kDevice),
            .productId = productId,
            .quantityMilli = -milli,
            .reason = QStringLiteral("Venda"),
            .type = InventoryMovementType::sale,
            .userId = user,
            .warehouseId = warehouse,
            .allowNegative = false,
            .lotId = std::nullopt,
            .referenceId = std::nullopt,
        });
        // QVERIFY returns from this helper only. The test is marked as failed, but the caller
        // carries on with its next line.
        QVERIFY(moved.isSuccess());
    }

};

// The first item under root (itself included) whose property has this value.
QQuickItem *descendantWith(QQuickItem *root, const char *property, const QVariant &value)
{
    // A null root is accepted, so the result of a find can be passed in directly; the caller then
    // checks one pointer instead of two.
    if (!root)
        return nullptr;
    // Asking for a property an item does not have gives an invalid QVariant, which equals no
    // string, so unrelated items on the way down are passed over without a type check.
    if (root->property(property) == value)
        return root;
    // Goes down the visual tree through childItems(), not the QObject tree, because items made by
    // views and repeaters are reliably found by their visual parent. The search is depth first, so
    // an item nested in an early child wins over a later sibling.
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = descendantWith(child, property, value))
            return found;
    }
    return nullptr;
}

// The midnight UTC, in seconds, of this month's day.
qint64 midnightOfDay(int day)
{
    // The day must exist in the current month, whichever it is; the tests use 15 and 20, which
    // always do. The month is taken from the local date, as the expected texts on the pages are,
    // while the stored moment is midnight in UTC.
    const QDate today = QDate::currentDate();
    return QDateTime(QDate(today.year(), today.month(), day), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
}

} // namespace

// Qt Test runs each private slot as a test, except initTestCase, which runs once before them, and
// the slots ending in _data, which supply the rows for the slot of the same name. Tests that drive
// pages declare the shop before the AppHarness, so the application is destroyed first and the
// database it uses outlives it.
class CatalogPagesTest : public UiTestCase {
    Q_OBJECT

private slots:
    void initTestCase() { initUiTestEnvironment(); }

    void listGrowsAsItIsScrolled();
    void figuresStackAboveTheProducts();
    void favouritesShowEvenBeyondTheLoadedPage();
    void picturesShowTheirThreeStates();
    void pictureIsDrawnFittedAndRounded();
    void aPictureLetGoBeforeItIsDrawnIsLeftAlone();
    void viewersAreOfferedNoChanges();
    void unknownProductIsNotFound_data();
    void unknownProductIsNotFound();
    void archivingAsksFirst();
    void newProductFormRefuses_data();
    void newProductFormRefuses();
    void newProductQuantityIsReplacedByWhatIsTyped();
    void editKeepsTheSignOfAmounts();
    void editRefusesAQuantityAfterTheStockMoved();
    void editChoicesShowAndChooseByValue();
    void expiryDatesAreStoredAtOnce();
    void settingTheStockCountsFromTheBalanceAtWriting();
    void categoriesAndBrands();

private:
    bool open(AppHarness &app, const QString &location, const QString &page, int width = 1280);
    // Scrolls the view under the pointer by wheel steps, as a mouse does.
    void wheel(AppHarness &app, QQuickItem *view, int steps);
};

// Brings the application to a page at a given width. Permissions are awaited before moving, since
// what a page offers depends on them, and the size is set first so the page is laid out at its
// final width. The result is a bool because QVERIFY cannot be used in a function that returns a
// value: callers wrap the call in QVERIFY, which then stops the test itself.
bool CatalogPagesTest::open(AppHarness &app, const QString &location, const QString &page, int width)
{
    if (!app.waitForPermissions())
        return false;
    app.resize(width, 800);
    app.go(location);
    return app.waitForPage(page);
}

void CatalogPagesTest::wheel(AppHarness &app, QQuickItem *view, int steps)
{
    // The middle of the view, in scene coordinates. The events go to the window, which finds the
    // item under this point, so the view must be visible there and not covered by a dialog.
    const QPointF at = view->mapToScene(QPointF(view->width() / 2, view->height() / 2));
    for (int i = 0; i < steps; ++i) {
        // An angle of -120 is one notch of an ordinary wheel turned towards the user, which
        // scrolls the content down.
        QWheelEvent event(at, app.window()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // The list measures speed from the events' times: a real wheel's are apart.
        static ulong stamp = 1000;
        // The stamp is static, so the times keep rising by 16 ms across separate calls to wheel();
        // starting again at 1000 would send the second call's events back in time.
        stamp += 16;
        event.setTimestamp(stamp);
        QCoreApplication::sendEvent(app.window(), &event);
        // Runs the event loop between steps, so the view can move and rows that arrive can be
        // added while the wheel is still turning.
        QTest::qWait(5);
    }
}

void CatalogPagesTest::listGrowsAsItIsScrolled()
{
    CatalogShop fixture;
    // 120 is two full pages of 50 and a last one of 20, so the run covers a full page, another
    // full page and a short one.
    fixture.addMany(120);
    AppHarness app(fixture.shop);
    QVERIFY(open(app, QStringLiteral("/products"), QStringLiteral("ProductsPage")));
    auto *page = app.currentPage()->findChild<ProductsPageModel *>();
    QVERIFY(page);
    // Checks the model's signals against Qt's rules for item models for as long as it lives, and
    // fails the test on a breach, such as a row count that disagrees with the rows announced. It
    // is created before the scrolling so that it sees the list grow.
    QAbstractItemModelTester rules(page->products(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTRY_COMPARE(page->products()->count(), 50);
    QVERIFY(page->canLoadMore());

    QQuickItem *list = app.find(QStringLiteral("productsList"));
    QVERIFY(list);
    // The list grows a page at a time however fast the wheel turns: the
    // counts it passes through are whole pages, then the short last one.
    QList<int> counts;
    // Starts with the present limit, 50, because the connection below reports changes alone. The
    // counts list starts empty, so its first entry is the count after the first growth.
    QList<int> limits{page->pageLimit()};
    // Both connections write into local lists by reference, while their context object, the test
    // itself, outlives this function. They are therefore disconnected by hand: those lists are
    // destroyed before the application, and a signal sent while it shuts down would otherwise
    // write into dead memory.
    const QMetaObject::Connection countWatch = connect(page->products(), &StreamListModel::countChanged, this,
            [&] { counts.append(page->products()->count()); });
    // queryChanged can be sent without a new limit, so a value is noted just when it differs from
    // the last one. Repeats would break the exact comparison below.
    const QMetaObject::Connection limitWatch = connect(page, &ProductsPageModel::queryChanged, this, [&] {
        if (limits.last() != page->pageLimit())
            limits.append(page->pageLimit());
    });
    // The bound of 40 turns ends the test with a failed comparison, not an endless loop, if the
    // list stops growing.
    for (int turns = 0; turns < 40 && page->products()->count() < 120; ++turns) {
        wheel(app, list, 20);
        QTest::qWait(50);
    }
    QTRY_COMPARE(page->products()->count(), 120);
    // An exact list, not just the final count: a page loaded twice, or rows trickling in one at a
    // time, would add entries such as 51 or a second 100.
    QCOMPARE(counts, QList<int>({100, 120}));
    // With 100 rows for a limit of 100 the page was full, so there may be more and the limit goes
    // to 150. Then 120 rows come back for 150, which shows the end has been reached.
    QCOMPARE(limits, QList<int>({50, 100, 150}));
    disconnect(countWatch);
    disconnect(limitWatch);
    // The last page was not full: scrolling further reads nothing more.
    QVERIFY(!page->canLoadMore());
    wheel(app, list, 20);
    // Nothing is expected to happen here, so there is no condition to wait for; the pause gives a
    // mistaken further load the time to show itself before the limit is compared.
    QTest::qWait(100);
    QCOMPARE(page->pageLimit(), 150);
    // The view may still be gliding from the last wheel steps. The test waits for it to come to
    // rest before it goes on to the search field.
    QTRY_VERIFY(!list->property("moving").toBool());
    QVERIFY(app.waitForDelegates());

    // The order is the names', and a search starts again from one page.
    QCOMPARE(page->products()->get(0).value(QStringLiteral("name")).toString(), QStringLiteral("Produto 001"));
    QCOMPARE(page->products()->get(119).value(QStringLiteral("name")).toString(), QStringLiteral("Produto 120"));
    QQuickItem *search = app.find(QStringLiteral("productsSearch"))->findChild<QQuickItem *>(QStringLiteral("searchInput"));
    // Focus is forced and then awaited because typeText() sends its keys to the window, which
    // hands them to whichever item has the focus.
    search->forceActiveFocus();
    QTRY_VERIFY(search->hasActiveFocus());
    typeText(app.window(), QStringLiteral("produto 11"));
    // Ten rows match, "Produto 110" to "Produto 119"; "Produto 011" does not, since its digits
    // after the space begin with 0. The lower-case "p" also shows that case is ignored.
    QTRY_COMPARE(page->products()->count(), 10);
    QCOMPARE(page->pageLimit(), 50);
    QCOMPARE(page->searchText(), QStringLiteral("produto 11"));
}

void CatalogPagesTest::figuresStackAboveTheProducts()
{
    // The figures arrive after the first rows: each part must still sit below
    // the one above it, and the view must still show its top.
    CatalogShop fixture;
    // Six products holding 1 to 6 units, different amounts above zero, which give the six chart
    // bars awaited below.
    for (int i = 1; i <= 6; ++i)
        fixture.create(QStringLiteral("Produto %1").arg(i), i * 1000);
    AppHarness app(fixture.shop);
    QVERIFY(open(app, QStringLiteral("/products"), QStringLiteral("ProductsPage")));
    QTRY_COMPARE(app.findAll(QStringLiteral("chartBar:")).size(), 6);

    // Positions are compared in scene coordinates because the items have different parents, and
    // their own y values would not be comparable.
    const auto top = [](QQuickItem *item) { return item->mapToScene(QPointF(0, 0)).y(); };
    const auto bottom = [](QQuickItem *item) { return item->mapToScene(QPointF(0, item->height())).y(); };
    QQuickItem *chip = app.find(QStringLiteral("periodChip:0"));
    QQuickItem *mode = app.find(QStringLiteral("chartModeBox"));
    QQuickItem *card = app.find(QStringLiteral("metric:Total de produtos"));
    QQuickItem *search = app.find(QStringLiteral("productsSearch"));
    QQuickItem *list = app.find(QStringLiteral("productsList"));
    QVERIFY(chip && mode && card && search && list);
    // The bars are looked up afresh on each call, as the chart may replace them while its figures
    // settle, and sorted by position because the order in which they are found need not be the
    // order on screen.
    const auto barsInOrder = [&] {
        QList<QQuickItem *> bars = app.findAll(QStringLiteral("chartBar:"));
        std::sort(bars.begin(), bars.end(), [&](QQuickItem *a, QQuickItem *b) { return top(a) < top(b); });
        return bars;
    };
    // The stacking checks go down the page in order: chips, chart mode, figures card, bars,
    // search. They retry because heights change as the figures arrive, so an overlap that lasts a
    // moment is accepted and one that stays is not.
    QTRY_VERIFY(top(mode) >= bottom(chip));
    QTRY_VERIFY(top(card) >= bottom(mode));
    QTRY_VERIFY(top(barsInOrder().first()) >= bottom(card));
    QTRY_VERIFY(top(search) >= bottom(barsInOrder().last()));
    for (qsizetype i = 1; i < barsInOrder().size(); ++i)
        QVERIFY(top(barsInOrder().at(i)) >= bottom(barsInOrder().at(i - 1)));
    // The top of the first chip must lie within 40 pixels of the top of the list. Content that
    // grew above the rows and pushed the view down would leave the chip far above it.
    QTRY_VERIFY(qAbs(top(chip) - top(list)) < 40);
}

void CatalogPagesTest::favouritesShowEvenBeyondTheLoadedPage()
{
    CatalogShop fixture;
    fixture.addMany(60);
    // p060 sorts after the first page of 50.
    fixture.shop.setSetting(QStringLiteral("pos.favorites"), QStringLiteral("[\"p060\"]"));
    AppHarness app(fixture.shop);
    QVERIFY(open(app, QStringLiteral("/products"), QStringLiteral("ProductsPage")));
    auto *page = app.currentPage()->findChild<ProductsPageModel *>();
    QTRY_COMPARE(page->products()->count(), 50);

    QTRY_VERIFY(app.find(QStringLiteral("favorite:p001")));
    app.click(app.find(QStringLiteral("favorite:p001")));
    // The new favourite is added at the end and p060 stays, although that product is not among the
    // 50 rows loaded. Rebuilding the setting from the visible rows would lose it.
    QTRY_COMPARE(fixture.shop.text(QStringLiteral("SELECT value_json FROM app_settings WHERE key = 'pos.favorites'")),
                 QStringLiteral("[\"p060\",\"p001\"]"));
    QTRY_VERIFY(page->products()->get(0).value(QStringLiteral("favorite")).toBool());

    app.click(app.find(QStringLiteral("segment:Favoritos")));
    // Both favourites appear, p060 included, so this segment cannot be a mere filter over the
    // loaded page. They come in name order, p001 first, although the setting holds p060 first.
    QTRY_COMPARE(page->products()->count(), 2);
    QCOMPARE(page->products()->get(0).value(QStringLiteral("productId")).toString(), QStringLiteral("p001"));
    QCOMPARE(page->products()->get(1).value(QStringLiteral("productId")).toString(), QStringLiteral("p060"));

    // Unmarking takes it out of the favourites at once.
    app.click(app.find(QStringLiteral("favorite:p001")));
    QTRY_COMPARE(page->products()->count(), 1);
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT value_json FROM app_settings WHERE key = 'pos.favorites'")),
             QStringLiteral("[\"p060\"]"));
    app.click(app.find(QStringLiteral("segment:Todos")));
    // Back on the full list, the first page of 50 is shown again and not just the one favourite
    // left.
    QTRY_COMPARE(page->products()->count(), 50);
}

void CatalogPagesTest::picturesShowTheirThreeStates()
{
    CatalogShop fixture;
    TempFolder folder;
    const QString photo = folder.file(QStringLiteral("foto.jpg"));
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(photo, "JPG"));
    const QString damaged = folder.file(QStringLiteral("danificada.png"));
    QFile file(damaged);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file exists and has a picture's name, but its bytes cannot be decoded. It takes another
    // path than the missing file of case C and must end in the same state.
    file.write("not a picture at all");
    file.close();

    struct Case {
        const char *name;
        QString path;
        const char *shown;
    };
    // The letters at the start of the names put the cards in this order on a list sorted by name.
    // ids[i] belongs to cases[i], so rows can be added freely as long as the loop below creates a
    // product for each.
    const Case cases[] = {
        {"A file", photo, "picture"},
        {"B none", QString(), "none"},
        {"C missing file", folder.file(QStringLiteral("apagada.png")), "broken"},
        {"D damaged file", damaged, "broken"},
        {"E program picture", QStringLiteral("asset://assets/branding/korvane_logo_transparent.png"), "picture"},
        {"F unknown program picture", QStringLiteral("asset://assets/demo/products/nada.png"), "broken"},
    };
    QStringList ids;
    for (const Case &c : cases) {
        const QString id = fixture.create(QString::fromLatin1(c.name));
        QVERIFY(!id.isEmpty());
        // create() takes no picture, so the path is written directly, before the application
        // starts and reads the rows. Case B is left as it was created, without a path.
        if (!c.path.isEmpty())
            fixture.shop.db()->execute(QStringLiteral("UPDATE products SET image_path = ? WHERE id = ?"), {c.path, id});
        ids << id;
    }
    AppHarness app(fixture.shop);
    QVERIFY(open(app, QStringLiteral("/products"), QStringLiteral("ProductsPage")));
    for (int i = 0; i < ids.size(); ++i) {
        QTRY_VERIFY(app.find(QStringLiteral("productCard:") + ids[i]));
        QQuickItem *card = app.find(QStringLiteral("productCard:") + ids[i]);
        // The card's picture is recognised by its "fit" property being "cover", so a card holding
        // an earlier item with the same value would make this find the wrong one.
        QQuickItem *picture = descendantWith(card, "fit", QStringLiteral("cover"));
        QVERIFY(picture);
        // The state is awaited for up to 30 seconds, far longer than the usual retry, because
        // pictures are read on worker threads and a busy machine may take its time.
        QTRY_COMPARE_WITH_TIMEOUT(picture->property("shown").toString(), QString::fromLatin1(cases[i].shown), 30000);
        // Every state keeps the box at its size.
        QCOMPARE(picture->width(), 48.0);
        QCOMPARE(picture->height(), 48.0);
    }
    // The grid shows the same pictures larger.
    app.click(app.find(QStringLiteral("gridViewToggle")));
    QTRY_VERIFY(app.find(QStringLiteral("productsGrid")) && app.find(QStringLiteral("productsGrid"))->isVisible());
    QTRY_VERIFY(app.find(QStringLiteral("productCard:") + ids[0]));
    // Looked up again, since the list's card and the grid's tile are different items under the
    // same name. A pointer kept from the loop above would still refer to the list.
    QQuickItem *tilePicture = descendantWith(app.find(QStringLiteral("productCard:") + ids[0]), "fit", QStringLiteral("cover"));
    // The tile's picture must be over 150 wide, against 48 in the list, which also proves that the
    // tile was found and not the list's card.
    QVERIFY(tilePicture && tilePicture->width() > 150);
    QTRY_COMPARE(tilePicture->property("shown").toString(), QStringLiteral("picture"));
}

void CatalogPagesTest::pictureIsDrawnFittedAndRounded()
{
    TempFolder folder;
    // A wide picture: red on the left half, blue on the right.
    QImage wide(400, 200, QImage::Format_RGB32);
    // Two flat colours make the result readable from single pixels: where red and blue fall tells
    // how the picture was scaled and cropped. It is saved as PNG, which loses nothing, so the
    // colours can be compared exactly.
    wide.fill(Qt::red);
    for (int y = 0; y < 200; ++y)
        for (int x = 200; x < 400; ++x)
            wide.setPixel(x, y, qRgb(0, 0, 255));
    const QString path = folder.file(QStringLiteral("larga.png"));
    QVERIFY(wide.save(path));
    // The picture's id has the form fit/radius/path. The path is percent-encoded so that its own
    // slashes cannot be taken for the separators.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(path));
    QString error;

    // Cover fills the square and crops the sides; the corners are cut round.
    const QImage cover = ProductPictureProvider::render(QStringLiteral("cover/16/") + encoded, QSize(96, 96), &error);
    // 400x200 covers a 96x96 square at a scale of 0.48, which gives 192x96 with 48 pixels cut from
    // each side. The line between red and blue stays in the middle at x = 48, so x = 10 is red and
    // x = 85 is blue.
    QCOMPARE(cover.size(), QSize(96, 96));
    // With a radius of 16 the corner pixel lies about 22 pixels from the centre of its arc, so it
    // must be fully clear. The pixel at (48, 2), in the middle of the top edge, must stay opaque.
    QCOMPARE(qAlpha(cover.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(cover.pixel(95, 95)), 0);
    QCOMPARE(cover.pixelColor(10, 48).rgb(), QColor(Qt::red).rgb());
    QCOMPARE(cover.pixelColor(85, 48).rgb(), QColor(Qt::blue).rgb());
    QCOMPARE(qAlpha(cover.pixel(48, 2)), 255);

    // Contain shows it whole, centred, with the rest clear.
    const QImage contain = ProductPictureProvider::render(QStringLiteral("contain/0/") + encoded, QSize(100, 100), &error);
    // Contained in 100x100, the picture is scaled by 0.25 to 100x50 and takes the rows from 25 to
    // 75. So (50, 5) is clear, while at half height both ends, x = 5 and x = 95, still show their
    // colours because nothing is cropped.
    QCOMPARE(contain.size(), QSize(100, 100));
    QCOMPARE(qAlpha(contain.pixel(50, 5)), 0);
    QCOMPARE(contain.pixelColor(5, 50).rgb(), QColor(Qt::red).rgb());
    QCOMPARE(contain.pixelColor(95, 50).rgb(), QColor(Qt::blue).rgb());

    // Nothing readable at the path: no picture, and why.
    error.clear();
    QVERIFY(ProductPictureProvider::render(QStringLiteral("cover/8/") + QString::fromLatin1(QUrl::toPercentEncoding(
                                               folder.file(QStringLiteral("nada.png")))),
                                           QSize(48, 48), &error)
                .isNull());
    QVERIFY(!error.isEmpty());
}

// The engine deletes a response it no longer needs (a page left, a list
// scrolled) whether or not its picture has been drawn; a cancelled one still
// answers, and the engine waits for that answer.
void CatalogPagesTest::aPictureLetGoBeforeItIsDrawnIsLeftAlone()
{
    TempFolder folder;
    QImage square(200, 200, QImage::Format_RGB32);
    square.fill(Qt::green);
    const QString path = folder.file(QStringLiteral("quadrada.png"));
    QVERIFY(square.save(path));
    const QString id = QStringLiteral("cover/4/") + QString::fromLatin1(QUrl::toPercentEncoding(path));

    // Every worker of the pool held, so the jobs asked for below wait behind them.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int workers = pool->maxThreadCount();
    // Two semaphores with opposite jobs: running is raised by a worker once it has started,
    // release keeps that worker waiting until the test lets it go.
    QSemaphore running;
    QSemaphore release;
    for (int i = 0; i < workers; ++i)
        pool->start([&running, &release] {
            running.release();
            release.acquire();
        });
    // Blocks until as many blockers as the pool has threads have really started. From here on no
    // thread is free, so the requests below stay queued and can be cancelled or deleted before
    // their drawing begins.
    running.acquire(workers);

    ProductPictureProvider provider;
    // Held by a plain pointer because the test deletes it itself below, as the engine would. The
    // other two are held by unique_ptr until the end of the test.
    auto *dropped = provider.requestImageResponse(id, QSize(48, 48));
    std::unique_ptr<QQuickImageResponse> cancelled(provider.requestImageResponse(id, QSize(48, 48)));
    std::unique_ptr<QQuickImageResponse> kept(provider.requestImageResponse(id, QSize(48, 48)));
    // The spies are attached while the pool is still held, so an answer cannot arrive before there
    // is something to count it.
    QSignalSpy cancelledDone(cancelled.get(), &QQuickImageResponse::finished);
    QSignalSpy keptDone(kept.get(), &QQuickImageResponse::finished);
    cancelled->cancel();
    // Deleted while its job is still in the queue. That job runs later all the same, so it must
    // not touch the response it was made for; a crash here or in the lines that follow is what
    // this test would catch.
    delete dropped;
    release.release(workers);
    // Once the pool is idle the answers must have been given already: the counts below are
    // compared at once, without running the event loop in between.
    QVERIFY(pool->waitForDone(60000));

    QCOMPARE(keptDone.count(), 1);
    // textureFactory() hands over a new object that belongs to the caller, hence the unique_ptr
    // here and for the cancelled response.
    std::unique_ptr<QQuickTextureFactory> picture(kept->textureFactory());
    QVERIFY(picture);
    QCOMPARE(picture->image().size(), QSize(48, 48));
    QCOMPARE(picture->image().pixelColor(24, 24).rgb(), QColor(Qt::green).rgb());

    QCOMPARE(cancelledDone.count(), 1);
    std::unique_ptr<QQuickTextureFactory> nothing(cancelled->textureFactory());
    QVERIFY(nothing);
    // A cancelled response still gives a factory, holding a 1x1 picture in place of the 48x48 one,
    // so whoever asks for it receives a valid object and not null.
    QCOMPARE(nothing->image().size(), QSize(1, 1));
}

void CatalogPagesTest::viewersAreOfferedNoChanges()
{
    // The one right this user has. Every button checked below exists on its page and must be
    // hidden, which is why the checks read isVisible() on an item that has been found.
    CatalogShop fixture({QStringLiteral("products.view")});
    const QString id = fixture.create(QStringLiteral("Arroz"), 5000, QStringLiteral("5600000000017"));
    AppHarness app(fixture.shop);
    QVERIFY(open(app, QStringLiteral("/products"), QStringLiteral("ProductsPage")));
    QTRY_VERIFY(app.find(QStringLiteral("productCard:") + id));
    QVERIFY(!app.find(QStringLiteral("addProductButton"))->isVisible());
    QVERIFY(!app.find(QStringLiteral("productMenu:") + id)->isVisible());
    // Marking a favourite changes no product: it stays open to viewers.
    app.click(app.find(QStringLiteral("favorite:") + id));
    QTRY_COMPARE(fixture.shop.text(QStringLiteral("SELECT value_json FROM app_settings WHERE key = 'pos.favorites'")),
                 QStringLiteral("[\"%1\"]").arg(id));
    // Were an archive asked for anyway, it is refused with the reason and writes nothing.
    app.currentPage()->findChild<ProductsPageModel *>()->archive(id);
    // The model is called directly, as there is no button left to click. This shows that the
    // refusal does not depend on the button being hidden.
    QTRY_COMPARE(newestAlertMessage(app), QStringLiteral("Não possui permissão para esta operação."));
    QVERIFY(closeNewestAlert(app));
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM products WHERE deleted_at IS NULL")), 1);

    app.click(app.find(QStringLiteral("productCard:") + id));
    QVERIFY(app.waitForPage(QStringLiteral("ProductDetailPage")));
    // Waits for the price to show before looking at the buttons: until the product is loaded, a
    // hidden button would prove nothing about rights.
    QTRY_VERIFY(app.find(QStringLiteral("detailSalePrice"))->isVisible());
    for (const char *hidden : {"editProductButton", "removeProductButton", "attachImageButton"})
        QVERIFY2(!app.find(QString::fromLatin1(hidden))->isVisible(), hidden);
    app.click(app.find(QStringLiteral("tab:Stock")));
    QTRY_VERIFY(app.find(QStringLiteral("stockQuantity:Loja")));
    QVERIFY(!app.find(QStringLiteral("editQuantity:Loja"))->isVisible());
    auto *detail = app.currentPage()->findChild<ProductDetailModel *>();
    detail->setQuantity(fixture.warehouse, 5000, QStringLiteral("9"), QStringLiteral("Contagem"));
    QTRY_COMPARE(newestAlertMessage(app), QStringLiteral("Não possui permissão para esta operação."));
    QVERIFY(closeNewestAlert(app));
    // Still the 5 units the product was created with, so the refused call to set 9 left the
    // balance alone.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT quantity_milli FROM inventory_balances")), 5000);

    // The edit page is closed to them.
    app.go(QStringLiteral("/products/") + id + QStringLiteral("/edit"));
    QTRY_VERIFY(app.find(QStringLiteral("deniedPage")) && app.find(QStringLiteral("deniedPage"))->isVisible());

    QVERIFY(open(app, QStringLiteral("/categories"), QStringLiteral("CategoriesPage")));
    QVERIFY(!app.find(QStringLiteral("taxonomyAdd:category"))->isVisible());
}

void CatalogPagesTest::unknownProductIsNotFound_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("page");
    // An id that no row has. The page asked for still opens under its own name and shows the
    // not-found view inside it, so open() waits for the detail or edit page and not for some error
    // page.
    QTest::newRow("detail") << QStringLiteral("/products/0190-nao-existe") << QStringLiteral("ProductDetailPage");
    QTest::newRow("edit") << QStringLiteral("/products/0190-nao-existe/edit") << QStringLiteral("ProductEditPage");
}

void CatalogPagesTest::unknownProductIsNotFound()
{
    QFETCH(QString, location);
    QFETCH(QString, page);
    CatalogShop fixture;
    AppHarness app(fixture.shop);
    QVERIFY(open(app, location, page));
    QTRY_VERIFY(app.find(QStringLiteral("productNotFound")) && app.find(QStringLiteral("productNotFound"))->isVisible());
    QCOMPARE(app.find(QStringLiteral("notFoundMessage"))->property("text").toString(), QStringLiteral("Produto não encontrado."));
    // The way out leads to the products list from the detail page and the edit page alike.
    app.click(app.find(QStringLiteral("notFoundBack")));
    QVERIFY(app.waitForPage(QStringLiteral("ProductsPage")));
}

void CatalogPagesTest::archivingAsksFirst()
{
    CatalogShop fixture;
    const QString id = fixture.create(QStringLiteral("Feijão"));
    AppHarness app(fixture.shop);
    QVERIFY(open(app, QStringLiteral("/products/") + id, QStringLiteral("ProductDetailPage")));
    QTRY_VERIFY(app.find(QStringLiteral("removeProductButton")) && app.find(QStringLiteral("removeProductButton"))->isVisible());

    app.click(app.find(QStringLiteral("removeProductButton")));
    QTRY_VERIFY(popupShown(app, "archiveDialog"));
    // The dialog names the product, so the user can see what is about to be archived, and says
    // that its history is kept.
    QCOMPARE(app.find(QStringLiteral("confirmMessage"))->property("text").toString(),
             QStringLiteral("Feijão será arquivado. O histórico de stock, compras e vendas será preservado."));
    app.click(app.find(QStringLiteral("confirmCancel")));
    QTRY_VERIFY(!popupShown(app, "archiveDialog"));
    // Escape is a cancel too.
    app.click(app.find(QStringLiteral("removeProductButton")));
    QTRY_VERIFY(popupShown(app, "archiveDialog"));
    QTest::keyClick(app.window(), Qt::Key_Escape);
    QTRY_VERIFY(!popupShown(app, "archiveDialog"));
    // A pause before checking that nothing happened: an archive wrongly started by the cancel or
    // by Escape would have time to reach the database and be seen.
    QTest::qWait(100);
    // The shop holds a single product, so the query needs no WHERE and gives 1 while that product
    // is live.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT deleted_at IS NULL FROM products")), 1);
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM sync_operations WHERE operation = 'DELETE'")), 0);

    app.click(app.find(QStringLiteral("removeProductButton")));
    QTRY_VERIFY(popupShown(app, "archiveDialog"));
    app.click(app.find(QStringLiteral("confirmAccept")));
    QVERIFY(app.waitForPage(QStringLiteral("ProductsPage")));
    // Archiving keeps the row and fills deleted_at. Queries for live products must therefore ask
    // for deleted_at IS NULL.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT deleted_at IS NOT NULL FROM products")), 1);
}

void CatalogPagesTest::newProductFormRefuses_data()
{
    // The columns are fetched by name and type in newProductFormRefuses(), so a renamed or retyped
    // column must be changed there too. Each row then gives its values in this order.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<QString>("sale");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<bool>("warehouse");
    QTest::addColumn<QString>("message");
    // A row spoils one thing and keeps the rest acceptable, so the message can come from that
    // fault alone. 5600000000024 is a free barcode; 5600000000017 is the one "Arroz" already has.
    QTest::newRow("blank name") << "  " << "5600000000024" << "10" << "0" << true << "Informe o nome do produto.";
    QTest::newRow("blank barcode") << "Leite" << " " << "10" << "0" << true << "Informe o código de barras.";
    // The reader's own sentence, which shows how to write the amount.
    QTest::newRow("price of letters") << "Leite" << "5600000000024" << "abc" << "0" << true
                                      << "Não foi possível ler o valor \"abc\". Escreva-o assim: 1.500,00.";
    // In this notation the point separates thousands and the comma cents, so "1.500" could be
    // meant as 1500 or as 1.5. It is refused with a hint and not read either way.
    QTest::newRow("price of a thousand or one and a half") << "Leite" << "5600000000024" << "1.500" << "0" << true
                                                            << "Use a vírgula antes dos cêntimos: mil e quinhentos "
                                                               "escreve-se 1.500,00.";
    // "-5" can be read as an amount, so it passes the reader and is refused by the rule on prices,
    // with another message than "abc" gets.
    QTest::newRow("negative price") << "Leite" << "5600000000024" << "-5" << "0" << true
                                    << "Os preços não podem ser negativos.";
    QTest::newRow("fraction of a unit") << "Leite" << "5600000000024" << "10" << "1,5" << true
                                        << "Esta unidade aceita apenas quantidades inteiras.";
    QTest::newRow("barcode taken") << "Leite" << "5600000000017" << "10" << "0" << true
                                   << "O código de barras \"5600000000017\" já pertence ao produto \"Arroz\". Abra o produto "
                                      "existente para editar ou adicionar stock. Nenhum produto foi criado e o stock não "
                                      "foi alterado.";
    // The flag false makes the test switch the warehouse off before the form is opened. The
    // quantity of 2 gives the form stock that would need somewhere to go.
    QTest::newRow("no warehouse") << "Leite" << "5600000000024" << "10" << "2" << false
                                  << "Cadastre um armazém antes do produto.";
}

void CatalogPagesTest::newProductFormRefuses()
{
    QFETCH(QString, name);
    QFETCH(QString, barcode);
    QFETCH(QString, sale);
    QFETCH(QString, quantity);
    QFETCH(bool, warehouse);
    QFETCH(QString, message);
    CatalogShop fixture(allPermissionCodes(), true);
    fixture.create(QStringLiteral("Arroz"), 0, QStringLiteral("5600000000017"));
    // The warehouse is made inactive, not deleted, so the refusal shows that an inactive one does
    // not count. It happens after "Arroz" has been created with that warehouse's id.
    if (!warehouse)
        fixture.shop.db()->execute(QStringLiteral("UPDATE warehouses SET active = 0"));
    // Counted after "Arroz" is stored, so it is 1 and not 0. Both comparisons at the end are made
    // against it.
    const qint64 before = fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM products"));
    AppHarness app(fixture.shop);
    QVERIFY(open(app, QStringLiteral("/products"), QStringLiteral("ProductsPage"), 600));
    QTRY_VERIFY(app.find(QStringLiteral("addProductButton"))->isVisible());
    app.click(app.find(QStringLiteral("addProductButton")));
    QTRY_VERIFY(popupShown(app, "newProductDialog"));
    // The four fields are typed in every row, even when a value matches the field's default, so a
    // row never depends on what the form starts with.
    retype(app, QStringLiteral("newProductNameInput"), name);
    retype(app, QStringLiteral("newProductBarcodeInput"), barcode);
    retype(app, QStringLiteral("newProductSalePriceInput"), sale);
    retype(app, QStringLiteral("newProductQuantityInput"), quantity);
    app.click(app.find(QStringLiteral("newProductSave")));
    QTRY_COMPARE(newestAlertMessage(app), message);
    QVERIFY(closeNewestAlert(app));
    // The form stays open with what was typed, and nothing was stored.
    QVERIFY(popupShown(app, "newProductDialog"));
    QCOMPARE(app.find(QStringLiteral("newProductNameInput"))->property("text").toString(), name);
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM products")), before);
    // The product count can be compared with queued operations because creating "Arroz" queued one
    // for its one product. A form that stored or queued a second product would make this 2.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM sync_operations WHERE entity_type = 'product'")), before);
}

// The quantity field starts at 0; clicked and typed into, it holds what was
// typed ("5", not "05").
void CatalogPagesTest::newProductQuantityIsReplacedByWhatIsTyped()
{
    CatalogShop fixture(allPermissionCodes(), true);
    AppHarness app(fixture.shop);
    QVERIFY(open(app, QStringLiteral("/products"), QStringLiteral("ProductsPage"), 600));
    QTRY_VERIFY(app.find(QStringLiteral("addProductButton"))->isVisible());
    app.click(app.find(QStringLiteral("addProductButton")));
    QTRY_VERIFY(popupShown(app, "newProductDialog"));
    QQuickItem *quantity = nullptr;
    // The assignment sits inside the retried condition, so the pointer is fetched again on each
    // try and holds the visible field once the wait succeeds.
    QTRY_VERIFY((quantity = app.find(QStringLiteral("newProductQuantityInput"))) && quantity->isVisible());
    QCOMPARE(quantity->property("text").toString(), QStringLiteral("0"));
    app.click(quantity);
    QTRY_VERIFY(quantity->hasActiveFocus());
    // Clicking must select the "0" already there; that selection is what the next key replaces.
    // Without it the "5" would be added beside the zero.
    QTRY_COMPARE(quantity->property("selectedText").toString(), QStringLiteral("0"));
    // The key is sent with its text, since a text field inserts the text an event carries.
    QTest::sendKeyEvent(QTest::Click, app.window(), Qt::Key_5, QStringLiteral("5"), Qt::NoModifier);
    QCOMPARE(quantity->property("text").toString(), QStringLiteral("5"));
}

void CatalogPagesTest::editKeepsTheSignOfAmounts()
{
    CatalogShop fixture;
    // A negative wholesale price is accepted when a product is created.
    const QString id = fixture.create(QStringLiteral("Açúcar"), 3000);
    // -50 is a test of the sign: its whole part is 0, and 0 has no sign, so a formatter that
    // writes units and cents separately could show "0,50". 123456 checks that a larger amount is
    // shown as "1234,56", without a thousands separator.
    fixture.shop.db()->execute(QStringLiteral("UPDATE products SET wholesale_minor = -50, cost_minor = 123456 WHERE id = ?"), {id});
    AppHarness app(fixture.shop);
    QVERIFY(open(app, QStringLiteral("/products/") + id + QStringLiteral("/edit"), QStringLiteral("ProductEditPage")));
    QTRY_COMPARE(app.read(QStringLiteral("editWholesalePriceInput"), "text").toString(), QStringLiteral("-0,50"));
    QCOMPARE(app.find(QStringLiteral("editCostPriceInput"))->property("text").toString(), QStringLiteral("1234,56"));
    QCOMPARE(app.find(QStringLiteral("editSalePriceInput"))->property("text").toString(), QStringLiteral("10,00"));

    // Saved as shown, the sign is not lost: the negative price is refused by name.
    app.click(app.find(QStringLiteral("saveProductButton")));
    QTRY_COMPARE(newestAlertMessage(app), QStringLiteral("Informe um valor válido para preço grossista."));
    QVERIFY(closeNewestAlert(app));
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT wholesale_minor FROM products")), -50);
    // Still version 1, so the refused save did not rewrite the row even with unchanged values.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT version FROM products")), 1);

    // With a price the user means, every other amount reads back unchanged.
    retype(app, QStringLiteral("editWholesalePriceInput"), QStringLiteral("8,5"));
    app.click(app.find(QStringLiteral("saveProductButton")));
    QVERIFY(app.waitForPage(QStringLiteral("ProductDetailPage")));
    // The columns are joined into one text so that a single comparison covers them: "8,5" became
    // 850, cost and sale price kept their hundredths, and the one accepted save took the version
    // from 1 to 2.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT wholesale_minor || ' ' || cost_minor || ' ' || sale_minor || ' ' || version "
                                         "FROM products")),
             QStringLiteral("850 123456 1000 2"));
    // The untouched quantity moved no stock.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM inventory_movements")), 1);
}

// The edit page's drop-downs over the page model's lists: the first row is
// "Não definido", a chosen row is saved by its id, "Não definido" clears it.
void CatalogPagesTest::editChoicesShowAndChooseByValue()
{
    CatalogShop fixture;
    const QString id = fixture.create(QStringLiteral("Açúcar"), 3000);
    // Created through the service before the application starts, so the edit page finds one
    // category to offer.
    const Result<QString> drinks =
        CategoryBrandService(*fixture.shop.db(), UuidGenerator::instance(), Clock::system()).create(TaxonomyKind::category, QStringLiteral("Bebidas"));
    QVERIFY(drinks.isSuccess());
    AppHarness app(fixture.shop);
    QVERIFY(open(app, QStringLiteral("/products/") + id + QStringLiteral("/edit"), QStringLiteral("ProductEditPage")));
    // Waiting for the unit's text shows that the product and its choices have been loaded; the
    // category box can then be read without a wait of its own.
    QTRY_COMPARE(app.read(QStringLiteral("editUnitBox"), "displayText").toString(), QStringLiteral("UN · Unidade"));
    QQuickItem *category = app.find(QStringLiteral("editCategoryBox"));
    QCOMPARE(category->property("displayText").toString(), QStringLiteral("Não definido"));
    // Two rows: "Não definido" and the one category. Row 0 therefore means none, and the first
    // real choice is row 1.
    QCOMPARE(category->property("count").toInt(), 2);

    // Sends the box's activated signal with a row, as picking an entry does, without opening the
    // popup. It captures the pointer by reference, so after category is assigned again below it
    // acts on the new page's box.
    const auto choose = [&](int row) { QVERIFY(QMetaObject::invokeMethod(category, "activated", Q_ARG(int, row))); };
    choose(1);
    QTRY_COMPARE(category->property("displayText").toString(), QStringLiteral("Bebidas"));
    app.click(app.find(QStringLiteral("saveProductButton")));
    QVERIFY(app.waitForPage(QStringLiteral("ProductDetailPage")));
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT category_id FROM products")), drinks.value());

    QVERIFY(open(app, QStringLiteral("/products/") + id + QStringLiteral("/edit"), QStringLiteral("ProductEditPage")));
    // The first save left the edit page, so this is a new page with a new box; the old pointer
    // must not be used again.
    category = app.find(QStringLiteral("editCategoryBox"));
    QTRY_COMPARE(category->property("displayText").toString(), QStringLiteral("Bebidas"));
    choose(0);
    QTRY_COMPARE(category->property("displayText").toString(), QStringLiteral("Não definido"));
    app.click(app.find(QStringLiteral("saveProductButton")));
    QVERIFY(app.waitForPage(QStringLiteral("ProductDetailPage")));
    // Clearing the choice stores NULL, not an empty id.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT category_id IS NULL FROM products")), 1);
}

void CatalogPagesTest::editRefusesAQuantityAfterTheStockMoved()
{
    CatalogShop fixture;
    const QString id = fixture.create(QStringLiteral("Óleo"), 10000);
    AppHarness app(fixture.shop);
    QVERIFY(open(app, QStringLiteral("/products/") + id + QStringLiteral("/edit"), QStringLiteral("ProductEditPage")));
    QTRY_COMPARE(app.read(QStringLiteral("editQuantityInput"), "text").toString(), QStringLiteral("10"));
    // The page has read 10 and the balance becomes 8 behind it. Saving 12 could then mean 2 more
    // or 4 more, so the page must refuse and not choose.
    fixture.sell(id, 2000);
    retype(app, QStringLiteral("editQuantityInput"), QStringLiteral("12"));
    app.click(app.find(QStringLiteral("saveProductButton")));
    QTRY_COMPARE(newestAlertMessage(app), QStringLiteral("O stock mudou durante a edição. Reabra o produto e tente novamente."));
    QVERIFY(closeNewestAlert(app));
    // 8000 is the sale's result alone: no part of the wanted 12 was applied. The version below
    // shows that the product's other fields were not saved either.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT quantity_milli FROM inventory_balances")), 8000);
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT version FROM products")), 1);
    // The button works again after the refusal, so the page is not left locked in its saving
    // state.
    QVERIFY(app.find(QStringLiteral("saveProductButton"))->isEnabled());
}

void CatalogPagesTest::expiryDatesAreStoredAtOnce()
{
    CatalogShop fixture;
    // Stock and a barcode together give the product a lot and a barcode row, both labelled
    // 5600000000031, so one product serves the two halves of this test.
    const QString id = fixture.create(QStringLiteral("Iogurte"), 4000, QStringLiteral("5600000000031"));
    AppHarness app(fixture.shop);

    // A lot's expiry, on the edit page, is stored without saving the edit.
    QVERIFY(open(app, QStringLiteral("/products/") + id + QStringLiteral("/edit"), QStringLiteral("ProductEditPage")));
    QTRY_VERIFY(app.find(QStringLiteral("lotExpiryButton:5600000000031")));
    QCOMPARE(app.find(QStringLiteral("lotExpiry:5600000000031"))->property("text").toString(),
             QStringLiteral("Validade não definida"));
    // The calendar is expected to open on the current month, since no date is set yet; day 15 of
    // that month is what the text and the stored value are compared with.
    app.click(app.find(QStringLiteral("lotExpiryButton:5600000000031")));
    QTRY_VERIFY(app.find(QStringLiteral("day:15")));
    app.click(app.find(QStringLiteral("day:15")));
    const QString day = QDate(QDate::currentDate().year(), QDate::currentDate().month(), 15).toString(QStringLiteral("dd/MM/yyyy"));
    QTRY_COMPARE(app.read(QStringLiteral("lotExpiry:5600000000031"), "text").toString(),
                 QStringLiteral("Validade: ") + day);
    // Read while the edit page is still open and unsaved, which is what proves the date was stored
    // by the choice itself.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT expires_at FROM lots")), midnightOfDay(15));
    app.go(QStringLiteral("/products"));
    QVERIFY(app.waitForPage(QStringLiteral("ProductsPage")));
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT expires_at FROM lots")), midnightOfDay(15));
    // Leaving the page without saving kept the lot's date and left the product at version 1, so
    // the date does not travel with the product's own edit.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT version FROM products")), 1);

    // A barcode's, on the detail page: only the expiry changes.
    QVERIFY(open(app, QStringLiteral("/products/") + id, QStringLiteral("ProductDetailPage")));
    QTRY_VERIFY(app.find(QStringLiteral("barcodeExpiryButton:5600000000031")));
    app.click(app.find(QStringLiteral("barcodeExpiryButton:5600000000031")));
    QTRY_VERIFY(app.find(QStringLiteral("day:20")));
    app.click(app.find(QStringLiteral("day:20")));
    QTRY_COMPARE(app.read(QStringLiteral("barcodeExpiry:5600000000031"), "text").toString(),
                 QDate(QDate::currentDate().year(), QDate::currentDate().month(), 20).toString(QStringLiteral("dd/MM/yyyy")));
    // Date and version are read together: the new expiry is stored while the barcode's version
    // stays 1.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT expires_at || ' ' || version FROM product_barcodes")),
             QStringLiteral("%1 1").arg(midnightOfDay(20)));
}

void CatalogPagesTest::settingTheStockCountsFromTheBalanceAtWriting()
{
    CatalogShop fixture;
    const QString id = fixture.create(QStringLiteral("Sal"), 10000);
    AppHarness app(fixture.shop);
    QVERIFY(open(app, QStringLiteral("/products/") + id, QStringLiteral("ProductDetailPage")));
    QTRY_VERIFY(app.find(QStringLiteral("tab:Stock")));
    app.click(app.find(QStringLiteral("tab:Stock")));
    QTRY_VERIFY(app.find(QStringLiteral("editQuantity:Loja")) && app.find(QStringLiteral("editQuantity:Loja"))->isVisible());
    app.click(app.find(QStringLiteral("editQuantity:Loja")));
    QTRY_VERIFY(popupShown(app, "setQuantityDialog"));
    QCOMPARE(app.find(QStringLiteral("newQuantityFieldInput"))->property("text").toString(), QStringLiteral("10"));

    // Two are sold while the dialog is open: 12 wanted means 4 more, not 2.
    fixture.sell(id, 2000);
    // Unlike the edit page, this dialog takes the number as the total wanted and works out the
    // change when it writes: 12 less the present 8 gives a movement of 4. Counting from the 10 it
    // opened with would give 2 and leave 10.
    retype(app, QStringLiteral("newQuantityFieldInput"), QStringLiteral("12"));
    retype(app, QStringLiteral("quantityReasonFieldInput"), QStringLiteral("Contagem"));
    QTest::keyClick(app.window(), Qt::Key_Return);
    QTRY_COMPARE(newestAlertMessage(app), QStringLiteral("Quantidade atualizada com movimento de ajuste."));
    QVERIFY(closeNewestAlert(app));
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT quantity_milli FROM inventory_balances")), 12000);
    // The highest rowid is the last movement written. It carries the difference of 4000, not the
    // total of 12000, and the reason as it was typed.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT movement_type || ' ' || quantity_milli || ' ' || reason FROM inventory_movements "
                                         "ORDER BY rowid DESC LIMIT 1")),
             QStringLiteral("adjustmentIn 4000 Contagem"));
    // The tab behind the dialog follows the new balance without being opened again.
    QTRY_COMPARE(app.read(QStringLiteral("stockQuantity:Loja"), "text").toString(), QStringLiteral("12"));

    // A reason is required, and the quantity must be one: the form keeps
    // what was typed and says why under it, by the button or by Return.
    app.click(app.find(QStringLiteral("editQuantity:Loja")));
    QTRY_VERIFY(popupShown(app, "setQuantityDialog"));
    // Each in its own words; "Sal" is counted in units ("UN").
    const struct {
        const char *quantity;
        const char *reason;
        bool byReturn;
        const char *why;
    } refused[] = {{"doze", "Contagem", false, "Quantidade inválida."},
                   {"13", " ", true, "Informe o motivo do ajuste."},
                   {"12", "Contagem", false, "A nova quantidade é igual à atual."},
                   {"1,5", "Contagem", false, "Esta unidade aceita apenas quantidades inteiras."}};
    // A case differs from an acceptable entry in one point: letters for a number, a blank reason,
    // the quantity already in stock (12 since the step above), or a fraction of a whole unit. The
    // dialog stays open between cases, so both fields are typed again each time.
    for (const auto &c : refused) {
        retype(app, QStringLiteral("newQuantityFieldInput"), QString::fromUtf8(c.quantity));
        retype(app, QStringLiteral("quantityReasonFieldInput"), QString::fromUtf8(c.reason));
        if (c.byReturn)
            QTest::keyClick(app.window(), Qt::Key_Return);
        else
            app.click(app.find(QStringLiteral("setQuantityApply")));
        QTRY_COMPARE(app.formRefusal(), QString::fromUtf8(c.why));
        QVERIFY(popupShown(app, "setQuantityDialog"));
        QCOMPARE(app.find(QStringLiteral("newQuantityFieldInput"))->property("text").toString(),
                 QString::fromUtf8(c.quantity));
        // The refusal is shown in the form and not as an alert, so the list of alerts must be
        // empty; the earlier success alert was closed for this reason.
        QCOMPARE(newestAlertMessage(app), QString());
        // Three movements so far: the opening 10, the sale of 2 and the adjustment of 4. A refused
        // case that wrote anything would make it four.
        QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM inventory_movements")), 3);
    }
    QVERIFY(app.cancelForm());
    QTRY_VERIFY(!popupShown(app, "setQuantityDialog"));

    // The movements tab lists the moves, newest first.
    app.click(app.find(QStringLiteral("tab:Movimentos")));
    QTRY_VERIFY(app.find(QStringLiteral("movementsList")) && app.find(QStringLiteral("movementsList"))->isVisible());
    auto *detail = app.currentPage()->findChild<ProductDetailModel *>();
    QTRY_COMPARE(detail->movements()->count(), 3);
    // The list shows a label for the user in place of the stored type, "Entrada de stock" for
    // adjustmentIn, and quantities in units: 4000 reads "4" and the sale of 2000 reads "-2".
    QCOMPARE(detail->movements()->get(0).value(QStringLiteral("typeLabel")).toString(), QStringLiteral("Entrada de stock"));
    QCOMPARE(detail->movements()->get(0).value(QStringLiteral("quantityText")).toString(), QStringLiteral("4"));
    QCOMPARE(detail->movements()->get(1).value(QStringLiteral("quantityText")).toString(), QStringLiteral("-2"));
}

void CatalogPagesTest::categoriesAndBrands()
{
    CatalogShop fixture;
    AppHarness app(fixture.shop);
    QVERIFY(open(app, QStringLiteral("/categories"), QStringLiteral("CategoriesPage"), 900));
    QTRY_VERIFY(app.find(QStringLiteral("taxonomyEmpty:category"))->isVisible());
    QCOMPARE(app.find(QStringLiteral("taxonomyEmpty:category"))->property("text").toString(),
             QStringLiteral("Ainda não existem categorias."));

    // New, with spaces around the name.
    app.click(app.find(QStringLiteral("taxonomyAdd:category")));
    QTRY_VERIFY(popupShown(app, "taxonomyNameDialog"));
    retype(app, QStringLiteral("nameDialogField"), QStringLiteral("  Bebidas "));
    QTest::keyClick(app.window(), Qt::Key_Return);
    QTRY_VERIFY(app.find(QStringLiteral("entry:Bebidas")));
    QTRY_VERIFY(!popupShown(app, "taxonomyNameDialog"));
    // The spaces typed around the name are gone from the stored text, and a new row starts at
    // version 1.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT name || ' ' || version FROM categories")), QStringLiteral("Bebidas 1"));

    // Renamed from its menu.
    app.click(app.find(QStringLiteral("entryMenu:Bebidas")));
    QTRY_VERIFY(app.find(QStringLiteral("entryEdit:Bebidas")) && app.find(QStringLiteral("entryEdit:Bebidas"))->isVisible());
    app.click(app.find(QStringLiteral("entryEdit:Bebidas")));
    QTRY_VERIFY(popupShown(app, "taxonomyNameDialog"));
    retype(app, QStringLiteral("nameDialogField"), QStringLiteral("Limpeza"));
    app.click(app.find(QStringLiteral("nameDialogSave")));
    QTRY_VERIFY(app.find(QStringLiteral("entry:Limpeza")));
    QTRY_VERIFY(!popupShown(app, "taxonomyNameDialog"));
    // Without a WHERE this also shows that there is still one row to read: the rename changed it
    // in place and raised its version to 2.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT name || ' ' || version FROM categories")), QStringLiteral("Limpeza 2"));

    // Searching.
    QQuickItem *search = app.find(QStringLiteral("taxonomySearch:category"))->findChild<QQuickItem *>(QStringLiteral("searchInput"));
    search->forceActiveFocus();
    QTRY_VERIFY(search->hasActiveFocus());
    typeText(app.window(), QStringLiteral("xyz"));
    // The same item served for the empty list above; with a search typed it must say that nothing
    // matched, not that no categories exist.
    QTRY_COMPARE(app.read(QStringLiteral("taxonomyEmpty:category"), "text").toString(),
                 QStringLiteral("Nenhum resultado encontrado."));
    QTRY_VERIFY(app.find(QStringLiteral("taxonomyEmpty:category"))->isVisible());
    app.click(app.find(QStringLiteral("taxonomySearch:category"))->findChild<QQuickItem *>(QStringLiteral("clearSearch")));
    QTRY_VERIFY(app.find(QStringLiteral("entry:Limpeza")));

    // In use by a live product: removal is refused, saying so, and nothing changes.
    const QString category = fixture.shop.text(QStringLiteral("SELECT id FROM categories"));
    const QString product = fixture.create(QStringLiteral("Sabão"));
    // The category is set by SQL while the page is open, without the page being told. The removal
    // has to find the product in the database when it is asked for, not in what the page has
    // loaded.
    fixture.shop.db()->execute(QStringLiteral("UPDATE products SET category_id = ? WHERE id = ?"), {category, product});
    // Switched to English for this one message, which shows both the translation and the singular
    // form: "1 product". The category's own name stays as it was typed.
    app.container().theme()->setLanguage(QStringLiteral("en"));
    app.click(app.find(QStringLiteral("entryMenu:Limpeza")));
    QTRY_VERIFY(app.find(QStringLiteral("entryRemove:Limpeza")) && app.find(QStringLiteral("entryRemove:Limpeza"))->isVisible());
    app.click(app.find(QStringLiteral("entryRemove:Limpeza")));
    QTRY_VERIFY(popupShown(app, "taxonomyRemoveDialog"));
    app.click(app.find(QStringLiteral("confirmAccept")));
    QTRY_COMPARE(newestAlertMessage(app),
                 QStringLiteral("The category \"Limpeza\" is used by 1 product and cannot be removed."));
    QVERIFY(closeNewestAlert(app));
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT deleted_at IS NULL FROM categories")), 1);
    // Back to Portuguese before going on, since the brand refusal below is compared in that
    // language.
    app.container().theme()->setLanguage(QStringLiteral("pt"));

    // Once no live product uses it, it is marked deleted and leaves the list.
    fixture.shop.db()->execute(QStringLiteral("UPDATE products SET deleted_at = 5 WHERE id = ?"), {product});
    app.click(app.find(QStringLiteral("entryMenu:Limpeza")));
    QTRY_VERIFY(app.find(QStringLiteral("entryRemove:Limpeza")) && app.find(QStringLiteral("entryRemove:Limpeza"))->isVisible());
    app.click(app.find(QStringLiteral("entryRemove:Limpeza")));
    QTRY_VERIFY(popupShown(app, "taxonomyRemoveDialog"));
    app.click(app.find(QStringLiteral("confirmAccept")));
    QTRY_VERIFY(!app.find(QStringLiteral("entry:Limpeza")));
    // The row stays in the table marked as deleted, so it has left the list but can still be read
    // by its id.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT deleted_at IS NOT NULL FROM categories WHERE id = ?"), {category}), 1);

    // Brands: a second brand of the same name is refused by name, in the
    // form, which keeps the name typed.
    app.click(app.find(QStringLiteral("tab:Marcas")));
    // The same name is entered twice. The first pass stores it and waits for the form to close, so
    // the second opens a fresh one; the second is refused and leaves the loop with its form still
    // open for the checks that follow.
    for (int i = 0; i < 2; ++i) {
        QTRY_VERIFY(app.find(QStringLiteral("taxonomyAdd:brand")) && app.find(QStringLiteral("taxonomyAdd:brand"))->isVisible());
        app.click(app.find(QStringLiteral("taxonomyAdd:brand")));
        QTRY_VERIFY(popupShown(app, "taxonomyNameDialog"));
        retype(app, QStringLiteral("nameDialogField"), QStringLiteral("Tembe"));
        QTest::keyClick(app.window(), Qt::Key_Return);
        if (i == 0)
            QTRY_VERIFY(!popupShown(app, "taxonomyNameDialog"));
    }
    QTRY_COMPARE(app.formRefusal(), QStringLiteral("Já existe uma marca com este nome."));
    QVERIFY(popupShown(app, "taxonomyNameDialog"));
    QCOMPARE(app.read(QStringLiteral("nameDialogField"), "text").toString(), QStringLiteral("Tembe"));
    QCOMPARE(newestAlertMessage(app), QString());
    app.click(app.find(QStringLiteral("nameDialogCancel")));
    QTRY_VERIFY(!popupShown(app, "taxonomyNameDialog"));
    // The refused attempt added nothing: the table holds the first "Tembe" alone.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM brands")), 1);
}

// Supplies main(), which creates the Qt application and runs the slots. The generated file is
// included below because the class with Q_OBJECT is defined in this source and not in a header;
// without it the link would fail.
QTEST_MAIN(CatalogPagesTest)
#include "test_catalog_pages.moc"
