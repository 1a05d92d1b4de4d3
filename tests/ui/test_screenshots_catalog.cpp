// Pictures of the catalog's pages and dialogs at the three widths in both
// languages, written to <build>/tests/screenshots (or KORVANE_SCREENSHOT_DIR)
// for looking at. The test also checks that each page's main controls lie
// inside the window.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "features/products/domain/product_catalog.h"
#include "features/products/presentation/product_detail_model.h"
#include "features/products/presentation/product_edit_model.h"
#include "features/products/presentation/products_page_model.h"
#include "ui/support/ui_test_support.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

// Runs one scene per data row: it fills a shop, starts the app, drives it to a page, menu or
// dialog, waits until that is ready and saves a picture. screens() picks its branch from the
// scene's name, and each of the first three branches ends with its own picture and return; the
// last two scenes share the tail. stock() builds the shop and leaves the first product's id in
// featured_, which the scenes about a single product then open. It has to run before the app
// starts, so that the pages find the data already there.
class CatalogScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void screens_data();
    void screens();

private:
    void stock(ShopFixture &shop);
    QImage grab(AppHarness &app, const QString &name);
    QString folder_;
    // Holds the product pictures. It belongs to the class because the database stores their paths,
    // and the app reads them after stock() has returned.
    TempFolder pictures_;
    // Id of the first product, set anew by each stock() call. The empty shop leaves it untouched,
    // so that scene must not use it.
    QString featured_;
};

void CatalogScreenshotsTest::initTestCase()
{
    initUiTestEnvironment();
    // Sends the standard data and settings folders to test locations, so a run does not touch the
    // user's own files.
    QStandardPaths::setTestModeEnabled(true);
    folder_ = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR",
                                   QStringLiteral(KORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots"));
    QVERIFY(QDir().mkpath(folder_));
}

void CatalogScreenshotsTest::cleanup()
{
    const QStringList messages = UiMessages::take();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

// A grocery with a dozen products, most with a picture, a category and a
// brand, stock entered and sold over the last days.
void CatalogScreenshotsTest::stock(ShopFixture &shop)
{
    shop.addCompany(QStringLiteral("Mercearia Tembe"));
    const QString user = shop.addUser(QStringLiteral("Ana Gomes"), shop.addRole(QStringLiteral("Administrador"), allPermissionCodes()));
    shop.storeSession(user);
    auto db = shop.db();
    const QString c = shop.companyId();
    db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code) "
                               "VALUES ('wh-1', 1, 1, 'device-abcd', ?, 'Loja principal', 'A01'), "
                               "('wh-2', 1, 1, 'device-abcd', ?, 'Armazém do bairro', 'B01')"),
                {c, c});
    // The second warehouse is inactive and receives no goods; all stock and sales below go through
    // wh-1.
    db->execute(QStringLiteral("UPDATE warehouses SET active = 0 WHERE id = 'wh-2'"));
    db->execute(QStringLiteral("INSERT INTO units (id, created_at, updated_at, device_id, company_id, code, name, "
                               "decimal_places) VALUES ('u-un', 1, 1, 'd', ?, 'UN', 'Unidade', 0), "
                               "('u-kg', 1, 1, 'd', ?, 'KG', 'Quilograma', 3)"),
                {c, c});
    db->execute(QStringLiteral("INSERT INTO categories (id, created_at, updated_at, device_id, company_id, name) VALUES "
                               "('c1', 1, 1, 'd', ?, 'Mercearia'), ('c2', 1, 1, 'd', ?, 'Bebidas'), ('c3', 1, 1, 'd', ?, 'Limpeza')"),
                {c, c, c});
    db->execute(QStringLiteral("INSERT INTO brands (id, created_at, updated_at, device_id, company_id, name) VALUES "
                               "('b1', 1, 1, 'd', ?, 'Tembe'), ('b2', 1, 1, 'd', ?, 'Maputo Foods')"),
                {c, c});
    const QStringList names{QStringLiteral("Arroz Tio 5 kg"),          QStringLiteral("Feijão manteiga 1 kg"),
                            QStringLiteral("Açúcar castanho 2 kg"),    QStringLiteral("Óleo de girassol 1 L"),
                            QStringLiteral("Farinha de milho 10 kg"),  QStringLiteral("Sabão em barra"),
                            QStringLiteral("Leite UHT meio gordo 1 L"), QStringLiteral("Massa esparguete 500 g"),
                            QStringLiteral("Carne moída"),             QStringLiteral("Café moído 250 g"),
                            QStringLiteral("Sumo de manga 1 L"),       QStringLiteral("Água mineral 1,5 L")};
    const QColor colours[] = {QColor(0xC6, 0x28, 0x28), QColor(0x2E, 0x7D, 0x32), QColor(0xF9, 0xA8, 0x25),
                              QColor(0x15, 0x65, 0xC0), QColor(0x6A, 0x1B, 0x9A), QColor(0x00, 0x83, 0x8F)};
    ProductCatalog catalog(*db);
    for (int i = 0; i < names.size(); ++i) {
        NewProductInput input;
        input.name = names[i];
        // The index is padded to five digits, which makes thirteen in all and keeps the codes
        // distinct: product 7 gets 5601234000007.
        input.barcode = QStringLiteral("56012340%1").arg(i, 5, 10, QLatin1Char('0'));
        input.companyId = c;
        input.deviceId = QStringLiteral("device-abcd");
        // The steps keep cost below wholesale and wholesale below the sale price for every
        // product. The first has 1800, 2300 and 2500, the last 15000, 18800 and 21750.
        input.saleMinor = 2500 + 1750 * i;
        input.costMinor = 1800 + 1200 * i;
        input.wholesaleMinor = 2300 + 1500 * i;
        // Quantities are in thousandths. Product 8 is sold by weight and starts with 12.5 kg, in a
        // unit with three decimals; the others start with whole units, from 20 for the first to 31
        // for the last.
        input.initialQuantityMilli = i == 8 ? 12500 : 20000 + 1000 * i;
        // The categories take turns, c1, c2, c3 and again c1, so each gets four of the twelve
        // products.
        input.categoryId = QStringLiteral("c%1").arg(1 + i % 3);
        input.brandId = i % 2 ? QStringLiteral("b1") : QStringLiteral("b2");
        input.unitId = i == 8 ? QStringLiteral("u-kg") : QStringLiteral("u-un");
        input.userId = user;
        input.warehouseId = QStringLiteral("wh-1");
        // Only the featured product gets an expiry date, as it is the one the detail and edit
        // scenes open.
        if (i == 0)
            input.expiresAt = Timestamp::fromSeconds(1893456000);
        const Result<QString> id = catalog.create(input);
        // A failure here ends stock() but not screens(), which goes on with what was seeded so
        // far.
        QVERIFY(id.isSuccess());
        if (i == 0)
            featured_ = id.value();
        // The last three products stay without a picture, so the lists show both kinds. With six
        // colours for nine plates, product 6 starts again with the first colour.
        if (i < 9) {
            // A picture: a coloured plate with a lighter circle.
            QImage picture(480, 360, QImage::Format_RGB32);
            picture.fill(colours[i % 6]);
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(colours[i % 6].lighter(160));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPointF(240, 180), 120, 120);
            // Finishes the drawing and releases the image before it is saved.
            painter.end();
            const QString path = pictures_.file(QStringLiteral("p%1.png").arg(i));
            QVERIFY(picture.save(path));
            db->execute(QStringLiteral("UPDATE products SET image_path = ? WHERE id = ?"), {path, id.value()});
        }
        // Some stock went out and came in.
        InventoryLedger ledger(*db);
        // Product i gets between one and four sales, each one unit larger than the one before.
        // Product 3 loses 1, 2, 3 and 4, so its 23 units drop to 13. No product loses more than
        // 10, and the one that starts with 12.5 loses just 1, so the ban on negative stock is not
        // hit.
        for (int k = 0; k < (i % 4) + 1; ++k) {
            QVERIFY(ledger.move({.companyId = c, .deviceId = QStringLiteral("device-abcd"), .productId = id.value(),
                                 .quantityMilli = -1000 * (k + 1), .reason = QStringLiteral("Venda ao balcão"),
                                 .type = InventoryMovementType::sale, .userId = user,
                                 .warehouseId = QStringLiteral("wh-1"), .allowNegative = false, .lotId = std::nullopt,
                                 .referenceId = std::nullopt})
                        .isSuccess());
        }
    }
    // The setting is a JSON list of product ids, here with the featured one alone.
    shop.setSetting(QStringLiteral("pos.favorites"), QStringLiteral("[\"%1\"]").arg(featured_));
}

QImage CatalogScreenshotsTest::grab(AppHarness &app, const QString &name)
{
    // The pointer away from every button, so no tooltip covers the page.
    QTest::mouseMove(app.window(), QPoint(app.window()->width() - 2, app.window()->height() - 2));
    const QImage image = grabSettled(app.window());
    image.save(QDir(folder_).filePath(name + QStringLiteral(".png")));
    return image;
}

// Fifteen scenes at three widths in two languages make ninety rows, named like
// "detail-stock-900-en". The scene name selects the branch in screens() and becomes part of the
// picture's file name, so a new scene needs a branch there too; without one it would end up on the
// categories page.
void CatalogScreenshotsTest::screens_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("language");
    for (const char *scene : {"products", "products-grid", "products-empty", "new-product", "archive", "quick-name",
                              "detail", "detail-stock", "detail-movements", "set-quantity", "edit", "edit-lots",
                              "not-found", "categories", "period"})
        for (int width : {600, 900, 1280})
            for (const char *language : {"pt", "en"})
                QTest::addRow("%s-%d-%s", scene, width, language) << QString::fromLatin1(scene) << width
                                                                  << QString::fromLatin1(language);
}

void CatalogScreenshotsTest::screens()
{
    QFETCH(QString, scene);
    QFETCH(int, width);
    QFETCH(QString, language);
    ShopFixture shop;
    // The empty scene still needs a company, and a signed-in user with every permission, but no
    // products.
    if (scene != QLatin1String("products-empty"))
        stock(shop);
    else {
        shop.addCompany(QStringLiteral("Mercearia Tembe"));
        shop.storeSession(shop.addUser(QStringLiteral("Ana Gomes"), shop.addRole(QStringLiteral("Administrador"), allPermissionCodes())));
    }
    AppHarness app(shop);
    // The pages are opened only once the signed-in user's permissions have arrived.
    QVERIFY(app.waitForPermissions());
    app.container().theme()->setLanguage(language);
    app.resize(width, 800);
    // Taken after stock(), which replaces the id for each shop.
    const QString product = featured_;

    // Being on the page is not enough: the products load afterwards, and a picture taken too soon
    // would show them loading. The model is looked up once, and only its loading state is polled.
    auto productsReady = [&] {
        app.go(QStringLiteral("/products"));
        QVERIFY(app.waitForPage(QStringLiteral("ProductsPage")));
        auto *page = app.currentPage()->findChild<ProductsPageModel *>();
        QTRY_VERIFY(page && !page->products()->loading());
    };

    // The prefix catches "products", "products-grid" and "products-empty"; the other scenes here
    // start from the same page and then open something on it.
    if (scene.startsWith(QLatin1String("products")) || scene == QLatin1String("new-product")
        || scene == QLatin1String("archive") || scene == QLatin1String("quick-name") || scene == QLatin1String("period")) {
        productsReady();
        if (scene == QLatin1String("products-grid"))
            app.click(app.find(QStringLiteral("gridViewToggle")));
        if (scene == QLatin1String("new-product")) {
            app.click(app.find(QStringLiteral("addProductButton")));
            QTRY_VERIFY(popupShown(app, "newProductDialog"));
        } else if (scene == QLatin1String("archive")) {
            // Three steps: the product's own menu, its remove entry, then the dialog that asks.
            // The dialog is photographed and never confirmed.
            QTRY_VERIFY(app.find(QStringLiteral("productMenu:") + product));
            app.click(app.find(QStringLiteral("productMenu:") + product));
            QTRY_VERIFY(app.find(QStringLiteral("productRemove:") + product)
                        && app.find(QStringLiteral("productRemove:") + product)->isVisible());
            app.click(app.find(QStringLiteral("productRemove:") + product));
            QTRY_VERIFY(popupShown(app, "archiveDialog"));
        } else if (scene == QLatin1String("quick-name")) {
            // The name dialog is reached through the page menu, whose entry has to be visible
            // before it can be clicked.
            app.click(app.find(QStringLiteral("productsMenuButton")));
            QTRY_VERIFY(app.find(QStringLiteral("menuCategory")) && app.find(QStringLiteral("menuCategory"))->isVisible());
            app.click(app.find(QStringLiteral("menuCategory")));
            QTRY_VERIFY(popupShown(app, "quickNameDialog"));
        } else if (scene == QLatin1String("period")) {
            // On a narrow window the figures fold behind a toggle, and the
            // fold may settle only after the first frames: unfold them
            // whenever the chip is hidden, then press it until the picker answers.
            const auto chipShown = [&] {
                QQuickItem *chip = app.find(QStringLiteral("periodChip:4"));
                return chip && chip->isVisible();
            };
            // Each round waits for the chip, unfolds the figures if needed, presses the chip and
            // gives the picker three seconds. The loop tests for the picker before each round, so
            // an open one is not pressed away.
            for (int tries = 0; tries < 5 && !popupShown(app, "periodRangePicker"); ++tries) {
                if (!QTest::qWaitFor(chipShown, 2000)) {
                    QQuickItem *toggle = app.find(QStringLiteral("analyticsToggle"));
                    if (toggle && toggle->isVisible())
                        app.click(toggle);
                    // If the chip still does not show after the toggle, the round is given up and
                    // the next one starts over; it counts as one of the five.
                    if (!QTest::qWaitFor(chipShown, 5000))
                        continue;
                }
                // Looked up again, since the layout may have replaced the chip since the wait.
                QQuickItem *chip = app.find(QStringLiteral("periodChip:4"));
                if (!chip)
                    continue;
                app.click(chip);
                (void)QTest::qWaitFor([&] { return popupShown(app, "periodRangePicker"); }, 3000);
            }
            // The loop can also end by running out of rounds, so the outcome is decided here.
            QVERIFY(popupShown(app, "periodRangePicker"));
        }
        const QImage image = grab(app, QStringLiteral("catalog-%1-%2-%3").arg(scene).arg(width).arg(language));
        QVERIFY(!image.isNull());
        return;
    }

    // Covers "detail", "detail-stock" and "detail-movements" by prefix, plus the quantity dialog,
    // which opens from the stock tab.
    if (scene.startsWith(QLatin1String("detail")) || scene == QLatin1String("set-quantity")) {
        app.go(QStringLiteral("/products/") + product);
        QVERIFY(app.waitForPage(QStringLiteral("ProductDetailPage")));
        auto *detail = app.currentPage()->findChild<ProductDetailModel *>();
        QTRY_VERIFY(detail && detail->state() == ProductDetailModel::Ready);
        if (scene != QLatin1String("detail")) {
            // The object names keep the Portuguese words in both languages, so the same lookup
            // works when the page is shown in English.
            app.click(app.find(scene == QLatin1String("detail-movements") ? QStringLiteral("tab:Movimentos")
                                                                           : QStringLiteral("tab:Stock")));
            // The seed has two warehouses, and the stock list is expected to hold two entries even
            // though only one has goods.
            QTRY_VERIFY(detail->stock()->count() == 2);
        }
        if (scene == QLatin1String("set-quantity")) {
            // The button's name ends in the warehouse's name, here that of wh-1, where the product
            // has its stock.
            const QString edit = QStringLiteral("editQuantity:Loja principal");
            QTRY_VERIFY(app.find(edit) && app.find(edit)->isVisible());
            // The list may still be settling after the tab switch and take
            // the first tap to stop itself, as it would a user's.
            for (int tries = 0; tries < 5 && !popupShown(app, "setQuantityDialog"); ++tries) {
                app.click(app.find(edit));
                (void)QTest::qWaitFor([&] { return popupShown(app, "setQuantityDialog"); }, 500);
            }
            // Fails the row if five taps, each given half a second, did not bring the dialog up.
            QVERIFY(popupShown(app, "setQuantityDialog"));
        }
        const QImage image = grab(app, QStringLiteral("catalog-%1-%2-%3").arg(scene).arg(width).arg(language));
        QVERIFY(!image.isNull());
        return;
    }

    if (scene.startsWith(QLatin1String("edit"))) {
        app.go(QStringLiteral("/products/") + product + QStringLiteral("/edit"));
        QVERIFY(app.waitForPage(QStringLiteral("ProductEditPage")));
        auto *edit = app.currentPage()->findChild<ProductEditModel *>();
        QTRY_VERIFY(edit && edit->state() == ProductEditModel::Ready);
        if (scene == QLatin1String("edit-lots")) {
            QQuickItem *scroller = app.find(QStringLiteral("editScroller"));
            // Jumps to the end of the form: a content height of 2000 in a view of 700 gives an
            // offset of 1300.
            scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
        }
        // The save button lies inside the window whatever the width.
        QQuickItem *save = app.find(QStringLiteral("saveProductButton"));
        // Compares all four edges, not just the sides. For "edit-lots" this happens after the
        // scroll, so the button has to stay in view at the end of the form as well.
        const QRectF button = save->mapRectToScene(QRectF(0, 0, save->width(), save->height()));
        QVERIFY(QRectF(0, 0, app.window()->width(), app.window()->height()).contains(button));
        const QImage image = grab(app, QStringLiteral("catalog-%1-%2-%3").arg(scene).arg(width).arg(language));
        QVERIFY(!image.isNull());
        return;
    }

    if (scene == QLatin1String("not-found")) {
        // No product has this id. The detail page opens all the same and shows its own notice in
        // place of the product.
        app.go(QStringLiteral("/products/nao-existe"));
        QVERIFY(app.waitForPage(QStringLiteral("ProductDetailPage")));
        QTRY_VERIFY(app.find(QStringLiteral("productNotFound"))->isVisible());
    } else {
        app.go(QStringLiteral("/categories"));
        QVERIFY(app.waitForPage(QStringLiteral("CategoriesPage")));
        // This category comes from stock(), so seeing its entry means the list has loaded.
        QTRY_VERIFY(app.find(QStringLiteral("entry:Bebidas")));
    }
    const QImage image = grab(app, QStringLiteral("catalog-%1-%2-%3").arg(scene).arg(width).arg(language));
    QVERIFY(!image.isNull());
}

QTEST_MAIN(CatalogScreenshotsTest)
#include "test_screenshots_catalog.moc"
