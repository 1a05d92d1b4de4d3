// Pictures of the window's pages and dialogs, written to
// <build>/tests/screenshots (or KORVANE_SCREENSHOT_DIR) for looking at. One
// table: each row names a page or state, the widths, languages and themes it
// is drawn at, and the scene that opens it and checks what it must show. Each
// group of rows is a test function, and CTest runs each group as a test of its
// own, so the groups run side by side.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "core/network/browser_opener.h"
#include "core/network/google_drive_auth_service.h"
#include "core/sync/background_sync_coordinator.h"
#include "core/sync/drive_vault_service.h"
#include "core/sync/oplog/operation_log_run.h"
#include "core/network/secure_storage.h"
#include "core/sync/vault_cipher.h"
#include "core/network/vault_secrets.h"
#include "features/deliveries/domain/sale_delivery_service.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "features/onboarding/domain/setup_company.h"
#include "features/pos/presentation/camera_scanner_model.h"
#include "features/pos/presentation/pos_cart_model.h"
#include "features/pos/presentation/pos_catalog_model.h"
#include "features/pos/presentation/pos_checkout_model.h"
#include "features/products/domain/product_catalog.h"
#include "features/products/presentation/product_detail_model.h"
#include "features/products/presentation/product_edit_model.h"
#include "features/products/presentation/products_page_model.h"
#include "features/quotes/domain/quote_service.h"
#include "features/sales/presentation/sale_detail_model.h"
#include "support/drive/loopback_google.h"
#include "support/drive/loopback_settings.h"
#include "support/video_frames.h"
#include "ui/support/credit_seed.h"
#include "ui/support/offline_sync_background.h"
#include "ui/support/purchasing_shop.h"
#include "ui/support/sales_ui_fixture.h"
#include "ui/support/ui_test_support.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QMetaMethod>
#include <QQuickWindow>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include <functional>
#include <string_view>
#include <stdexcept>

using namespace korvane;
using namespace korvane::test;

namespace {

// What one row is drawn at. An empty language keeps the program's own.
enum class Theme { Own, Light, Dark };
// Filled positionally by the table helpers, so the order of the fields matters: {900, "pt"} gives
// a width and a language and leaves the theme at Own.
struct Look {
    // In the window's logical pixels. The height is not part of a look, because Shot::dress() uses
    // 800 for them all.
    int width = 1280;
    QString language;
    // Own leaves the theme controller untouched and adds nothing to the data tag. Light and Dark
    // set the mode explicitly and are named in the tag.
    Theme theme = Theme::Own;
};

// Declared ahead of its definition because a Scene takes a Shot, a Row holds a Scene, and Shot
// itself needs Suite, which comes later.
struct Shot;
using Scene = std::function<void(const Shot &)>;

// A row with n looks becomes n data rows of its group's test function. rows() hands out a pair of
// indexes into table() and looks, and draw() turns that pair back into a Shot and calls the scene.
struct Row {
    // Must equal the name of a test function of ScreenshotsTest. initTestCase() compares the two
    // sets and fails when a group has no function or a function has no group.
    const char *group; // the test function, and the CTest test, that draws it
    // Empty for groups whose single scene walks through its pages by itself. Where several rows
    // share a scene function, that function branches on this name, so renaming a row means
    // changing the comparisons and the picture names too.
    QString name;      // the page or state; first part of the data tag
    // An empty list would draw nothing for the row and report nothing either, since rows() adds
    // one data row per look.
    QList<Look> looks;
    // Called once per look. Each call builds its own shop and harness, so one look cannot leave
    // data behind for the next; what is shared goes through Suite.
    Scene scene;
};

// The services a scene may share with the others of its run.
struct Suite {
    // Set and created by initTestCase() before the first row is drawn. Shot::file() builds each
    // path from it.
    QString folder;
    // Null until the first sync look starts the server. It then stays up for the later looks and
    // goes with the test object.
    std::unique_ptr<LoopbackGoogle> google;
};

// One row at one look.
struct Shot {
    // A reference, so a scene can store something in the suite although it receives a const Shot.
    // syncPages() relies on this to keep its server for the next look.
    Suite &suite;
    QString name;
    int width;
    QString language;
    Theme theme;

    // False for Own as well as for Light. The scenes that write "light" or "dark" into a picture's
    // name are given themed rows, so the name agrees with what is drawn.
    bool dark() const { return theme == Theme::Dark; }
    // Takes the picture's name without an extension: "pos-900-pt" becomes pos-900-pt.png in the
    // suite's folder. Two saves under one name overwrite each other, so a scene must put whatever
    // differs between its looks into the name.
    QString file(const QString &picture) const
    {
        return QDir(suite.folder).filePath(picture + QStringLiteral(".png"));
    }
    // The window once settled, saved under the picture's name.
    QImage save(QQuickWindow *window, const QString &picture) const
    {
        const QImage image = grabSettled(window);
        // QVERIFY2 leaves its function with a bare return, which does not compile in a function
        // that returns an image, so the checks sit in a lambda returning nothing. A failure is
        // recorded but does not stop the caller.
        [&] {
            QVERIFY2(!image.isNull(), qPrintable(picture));
            QVERIFY2(image.save(file(picture)), qPrintable(picture));
        }();
        // Returned so that a scene can measure colours in the very picture it saved. It may be
        // null after a failed grab, so a scene that reads pixels checks it first.
        return image;
    }
    // Applies the look to a running harness. The scenes call it before going to their page, so
    // that the page is laid out for this width, language and theme when it is waited for and
    // measured.
    void dress(AppHarness &app) const
    {
        // Rows with an empty language are drawn in whatever the program starts with.
        if (!language.isEmpty())
            app.container().theme()->setLanguage(language);
        if (theme != Theme::Own)
            app.container().theme()->setMode(dark() ? ThemeController::Dark : ThemeController::Light);
        // The height of 800 is repeated as a literal by scenes that check vertical limits, such as
        // quotePages() and signIn(). Changing it here means changing it there.
        app.resize(width, 800);
    }
};

// Crosses widths with languages, the width outermost. The defaults give six looks: 600-pt, 600-en,
// 900-pt, 900-en, 1280-pt, 1280-en. everyLook({900}) gives two. The theme stays Own unless
// themed() or lit() is applied to the result.
QList<Look> everyLook(std::initializer_list<int> widths = {600, 900, 1280},
                      std::initializer_list<const char *> languages = {"pt", "en"})
{
    QList<Look> looks;
    for (int width : widths)
        for (const char *language : languages)
            looks.push_back({width, QString::fromLatin1(language)});
    return looks;
}

// The item's own rectangle in scene coordinates, where 0,0 is the window's top left corner, so it
// can be compared with the window's size however deeply the item is nested. The item must not be
// null.
QRectF sceneBox(QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The item lies between the window's left edge and `right`; mustShow also
// wants it visible.
void within(QQuickItem *item, const QString &objectName, qreal right, bool mustShow = false)
{
    // The null check comes first because everything below dereferences the item. Like each check
    // in a helper, a failure leaves just this helper: the test is marked failed and the calling
    // scene carries on with its next line.
    QVERIFY2(item, qPrintable(objectName));
    if (mustShow)
        QVERIFY2(item->isVisible(), qPrintable(objectName));
    // Only the horizontal span is judged. A part further down a scrolling page passes, which is
    // wanted here: the question is whether the layout overflows sideways.
    const QRectF box = sceneBox(item);
    QVERIFY2(box.left() >= 0 && box.right() <= right,
             qPrintable(QStringLiteral("%1 spans %2..%3").arg(objectName).arg(box.left()).arg(box.right())));
}

// Looks the item up at the moment of the check, so a caller may collect names early and measure
// after the page has rebuilt its items.
void within(AppHarness &app, const QString &objectName, qreal right, bool mustShow = false)
{
    within(app.find(objectName), objectName, right, mustShow);
}

// Moves the pointer off every button, so no hover or tooltip is drawn.
void pointerAway(QQuickWindow *window, QPoint at)
{
    QTest::mouseMove(window, at);
}

// The shop and its signed-in administrator; returns the user.
QString administrator(ShopFixture &shop)
{
    // The company comes first and the session last, since the session is stored for the user just
    // made. The role holds allPermissionCodes(), so pages are not refused for lack of a right.
    // Scenes needing a narrower user, such as frames(), build their own.
    shop.addCompany(QStringLiteral("Mercearia Tembe"));
    const QString user =
        shop.addUser(QStringLiteral("Ana Gomes"), shop.addRole(QStringLiteral("Administrador"), allPermissionCodes()));
    shop.storeSession(user);
    return user;
}

// ---- The frame: navigation surfaces, and the dialogs over any page.

void shellSurfaces(const Shot &s)
{
    // Draws the dashboard and then compares single pixels of the saved picture with the theme's
    // colours. The three widths of the table meet the three navigation forms: 1280 the side menu,
    // 900 the rail and 600 the bottom bar.
    const int width = s.width;
    ShopFixture shop;
    administrator(shop);
    shop.setSetting(QStringLiteral("branding.subtitle"), QStringLiteral("Maputo · Gestão de Stock"));
    AppHarness app(shop);
    ThemeController *theme = app.container().theme();
    // Dressed before the page opens, because the width decides which navigation surface exists to
    // be sampled below.
    s.dress(app);
    app.go(QStringLiteral("/dashboard"));
    QVERIFY(app.waitForPage(QStringLiteral("DashboardPage")));

    const QImage image =
        s.save(app.window(), QStringLiteral("shell-%1-%2-%3").arg(width).arg(s.language, s.dark() ? "dark" : "light"));
    // save() records a failed grab but still returns, so the scene stops here itself before
    // reading pixels from a null image.
    QVERIFY(!image.isNull());
    // The picture is in device pixels while items are measured in logical ones. At a ratio of 2
    // the point 8,700 is read at 16,1400; without the factor the samples would land on the wrong
    // surface on a scaled display.
    const qreal ratio = image.devicePixelRatio();
    // Takes a point in the item's own coordinates, maps it to the scene, scales it by the ratio
    // and rounds it to a pixel of the saved picture.
    auto pixel = [&](QQuickItem *item, QPointF at) {
        const QPointF p = item->mapToScene(at) * ratio;
        return image.pixelColor(p.toPoint());
    };
    // The page below its app bar shows the page background (the watermark is
    // near the centre, not in this corner).
    QQuickItem *page = app.currentPage();
    // Eight pixels in from the bottom left corner. Only the RGB part is compared.
    QCOMPARE(pixel(page, QPointF(8, page->height() - 8)).rgb(), theme->pageBackground().rgb());
    // The navigation carries its own surface colour.
    if (width >= 1100) {
        // The side menu is painted in the plain surface colour, while the rail and the bottom bar
        // below use the navigation background. A change of one colour therefore concerns one
        // branch, not all three.
        QQuickItem *menu = app.find(QStringLiteral("sideMenu"));
        QCOMPARE(pixel(menu, QPointF(4, menu->height() * 0.55)).rgb(), theme->surface().rgb());
    } else if (width >= 700) {
        // Sampled two pixels from the left edge and four from the bottom of the rail.
        QQuickItem *rail = app.find(QStringLiteral("navigationRail"));
        QCOMPARE(pixel(rail, QPointF(2, rail->height() - 4)).rgb(), theme->navigationBackground().rgb());
    } else {
        QQuickItem *bar = app.find(QStringLiteral("bottomBar"));
        QCOMPARE(pixel(bar, QPointF(2, bar->height() - 2)).rgb(), theme->navigationBackground().rgb());
    }
}

// Draws the frame around a page in one of six states. The shared part builds a shop and opens a
// page; the row's name then decides which keys or clicks bring up the overlay. Saving comes before
// the last checks, so a failing state still leaves its picture behind.
void frames(const Shot &s)
{
    const QString &scene = s.name;
    ShopFixture shop;
    shop.addCompany(QStringLiteral("Mercearia Tembe"));
    // "seller" and "denied" use the same user, whose role has a single right. They differ in the
    // page asked for: the first goes to the point of sale, which that right opens, the second to
    // the dashboard, which it does not.
    const bool seller = scene == QLatin1String("seller") || scene == QLatin1String("denied");
    const QStringList codes = seller ? QStringList{"sales.create"} : allPermissionCodes();
    const QString user = shop.addUser(QStringLiteral("Ana Gomes"), shop.addRole(QStringLiteral("Perfil"), codes));
    shop.storeSession(user);
    // Both names start with the three letters the search scene types, so the result list has more
    // than one entry to show.
    shop.db()->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name) "
                                      "VALUES ('p1', 1, 1, 'd', ?, 'Café moído 250 g'), ('p2', 1, 1, 'd', ?, 'Cafeteira')"),
                       {shop.companyId(), shop.companyId()});
    AppHarness app(shop);
    s.dress(app);
    // The denied user is sent to the dashboard on purpose. Every row other than "seller" opens
    // there.
    app.go(seller && scene != QLatin1String("denied") ? QStringLiteral("/pos") : QStringLiteral("/dashboard"));
    // Waited for before looking at the page, because whether the page or the refusal appears
    // depends on the user's permissions.
    QVERIFY(app.waitForPermissions());
    // A page, or for a page the user may not open, the refusal in its place.
    QTRY_VERIFY(app.currentPage() || app.find(QStringLiteral("deniedPage")));
    // Items created by lists and repeaters must exist before the keys and clicks below, or a click
    // could look for an entry that is not there yet.
    QVERIFY(app.waitForDelegates());

    if (scene == QLatin1String("quick-actions")) {
        QTest::keyClick(app.window(), Qt::Key_K, Qt::ControlModifier);
    } else if (scene == QLatin1String("search")) {
        // The keys typed below go to whatever has the focus, so the search must report itself
        // opened first. Typing earlier would lose letters to the page behind.
        QTest::keyClick(app.window(), Qt::Key_F, Qt::ControlModifier);
        QObject *search = nullptr;
        // The assignment sits inside the retried condition: each attempt searches again, and
        // "opened" is read only once the object has been found.
        QTRY_VERIFY((search = app.window()->findChild<QObject *>(QStringLiteral("globalSearchPage")))
                    && search->property("opened").toBool());
        for (const char c : {'c', 'a', 'f'})
            QTest::keyClick(app.window(), c);
    } else if (scene == QLatin1String("alert")) {
        // The second text is the technical cause that goes with the sentence for the user, so the
        // alert is drawn with both.
        app.container().alerts()->showAppError(app.window(), QStringLiteral("Não foi possível finalizar a venda."),
                                               QStringLiteral("database is locked"));
    } else if (scene == QLatin1String("more-sheet")) {
        // The entry is found by its Portuguese label. This row is drawn 600 wide, the width at
        // which the navigation is a bottom bar.
        app.click(app.find(QStringLiteral("barEntry:Mais")));
    }
    // The name has no width or language: each of these scenes has one width and the program's own
    // language, so the scene and the theme are enough to tell the pictures apart.
    s.save(app.window(), QStringLiteral("scene-%1-%2").arg(scene, s.dark() ? "dark" : "light"));
    if (scene == QLatin1String("denied"))
        QVERIFY(app.find(QStringLiteral("deniedPage")));
    if (scene == QLatin1String("seller"))
        QVERIFY(app.find(QStringLiteral("sellerPanel")));
}

// ---- The alert centre and the bell.

void alertCentre(const Shot &s)
{
    // One shop serves all the states. The list is drawn at every width, the bell at the narrow
    // one, the menu at 1280 and the empty page at 900, so each extra state is pictured once per
    // language rather than at every width.
    const int width = s.width;
    ShopFixture shop;
    administrator(shop);
    const QString company = shop.companyId();
    // Times are Unix seconds. Titles and texts hold accented letters and are read as UTF-8, while
    // ids and types are plain ASCII and read as Latin-1.
    struct Seed {
        const char *id;
        const char *type;
        const char *title;
        const char *body;
        qint64 createdAt;
        bool read;
    };
    // Rows as the alert service writes them; two of one lot, one already read.
    const Seed seeds[] = {
        {"n-1", "low_stock", "Produto sem stock", "Arroz agulha 5 kg atingiu o nível mínimo.", 1740824100, false},
        {"n-2", "debt_due", "Dívida prestes a vencer", "Maria Sitoe \u00B7 VEN-2025-000123-AB12 vence em 3 dias.",
         1740824000, false},
        {"n-3", "expiry", "Produto vence em breve", "Iogurte natural 500 g \u00B7 lote L-2025-07 vence em 5 dias.",
         1740823900, false},
        {"n-4", "expiry", "Validade próxima", "Iogurte natural 500 g \u00B7 lote L-2025-07 vence em 12 dias.",
         1740220000, true},
        {"n-5", "low_stock", "Stock baixo",
         "Óleo de cozinha vegetal refinado, garrafa de 1 litro, caixa de 12 unidades atingiu o nível mínimo.",
         1740100000, true},
    };
    // read_at decides whether an alert counts as unread: a read row gets its creation time, an
    // unread one NULL. Three of the five seeds stay unread, which is the number the bell must
    // show.
    for (const Seed &seed : seeds) {
        shop.db()->execute(
            QStringLiteral("INSERT INTO notifications (id, created_at, updated_at, device_id, company_id, type, title, "
                           "body, entity_id, read_at) VALUES (?, ?, ?, 'device-abcd', ?, ?, ?, ?, 'e', ?)"),
            {QString::fromLatin1(seed.id), seed.createdAt, seed.createdAt, company, QString::fromLatin1(seed.type),
             QString::fromUtf8(seed.title), QString::fromUtf8(seed.body),
             seed.read ? SqlValue(seed.createdAt) : SqlValue()});
    }

    AppHarness app(shop);
    s.dress(app);
    // Puts the state, the width and the language into the name, for example alerts-list-600-pt.
    auto save = [&](const QString &scene) {
        s.save(app.window(), QStringLiteral("alerts-%1-%2-%3").arg(scene).arg(width).arg(s.language));
    };

    if (width < 700) {
        // The narrow dashboard's header carries the bell with its counter.
        app.go(QStringLiteral("/dashboard"));
        QVERIFY(app.waitForPage(QStringLiteral("DashboardPage")));
        // The badge is waited for separately from the page, since the counter can appear after the
        // page itself is shown.
        QTRY_VERIFY(app.find(QStringLiteral("notificationBadge")) &&
                    app.find(QStringLiteral("notificationBadge"))->isVisible());
        // Five alerts less the two already read, n-4 and n-5, leave 3.
        QCOMPARE(app.find(QStringLiteral("notificationBadgeLabel"))->property("text").toString(), QStringLiteral("3"));
        save(QStringLiteral("bell"));
    }

    app.go(QStringLiteral("/alerts"));
    QVERIFY(app.waitForPage(QStringLiteral("AlertsPage")));
    // The search goes by the start of the object name, and waits until all five seeds have a row
    // before any of them is measured.
    QTRY_COMPARE(app.findAll(QStringLiteral("alertRow_")).size(), 5);
    // Every row and its texts lie inside the window.
    for (QQuickItem *row : app.findAll(QStringLiteral("alertRow_"))) {
        // Rows are checked against the window, then each text against its row.
        const QRectF box = sceneBox(row);
        QVERIFY(box.left() >= 0 && box.right() <= width);
        // Cuts the prefix off to get the alert's id: alertRow_n-2 gives n-2, whose text is then
        // found as alertBody_n-2.
        const QString id = row->objectName().mid(QStringLiteral("alertRow_").size());
        QQuickItem *body = app.find(QStringLiteral("alertBody_") + id);
        QVERIFY(sceneBox(body).right() <= box.right());
        // The text must wrap instead of being cut with an ellipsis. The long text of n-5 is the
        // demanding case, above all at 600.
        QVERIFY(!body->property("truncated").toBool());
    }
    save(QStringLiteral("list"));

    if (width == 1280) {
        app.click(app.find(QStringLiteral("alertMenuButton_n-2")));
        // The menu's entry must be visible, not merely present, before the picture is taken.
        QTRY_VERIFY(app.find(QStringLiteral("alertDelete_n-2")) && app.find(QStringLiteral("alertDelete_n-2"))->isVisible());
        save(QStringLiteral("menu"));
        QTest::keyClick(app.window(), Qt::Key_Escape);
    }

    if (width == 900) {
        // Archives every alert behind the open page's back. The page has to notice the change by
        // itself, since nothing reloads it here. This comes last because the rows are gone
        // afterwards.
        shop.db()->execute(QStringLiteral("UPDATE notifications SET archived_at = 1"));
        QTRY_VERIFY(app.find(QStringLiteral("alertsEmptyText")) && app.find(QStringLiteral("alertsEmptyText"))->isVisible());
        save(QStringLiteral("empty"));
    }
}

// ---- Backups and diagnostics.

void backupPages(const Shot &s)
{
    // Draws two pages in one harness: the backup list over three recorded backups, then the
    // diagnostics after they have been run.
    const int width = s.width;
    ShopFixture shop;
    administrator(shop);
    // Only table rows are made; no file is written at these paths, so the scene looks at the list
    // and does not try to restore. The times agree with the names: 1740837909 is 14:05:09 UTC on 1
    // March 2025. The long paths in two folders test the row's layout.
    const struct {
        const char *id;
        const char *path;
        qint64 size;
        qint64 at;
    } rows[] = {
        {"b3", "/home/loja/Documentos/korvane_backups/automatic-2025-03-01T14-05-09.123Z.sqlite", 3407872, 1740837909},
        {"b2", "/media/pen/copias/korvane-backup-2025-02-27T08-30-00.000Z.sqlite", 3355443, 1740645000},
        {"b1", "/home/loja/Documentos/korvane_backups/automatic-2025-02-20T07-00-00.000Z.sqlite", 3250000, 1740034800},
    };
    // Every row is recorded as valid and differs only in path, size and time.
    for (const auto &r : rows) {
        shop.db()->execute(QStringLiteral("INSERT INTO backups (id, path, checksum, schema_version, size_bytes, "
                                          "device_id, created_at, status) VALUES (?, ?, 'c', 15, ?, 'd', ?, 'valid')"),
                           {QString::fromLatin1(r.id), QString::fromLatin1(r.path), r.size, r.at});
    }

    AppHarness app(shop);
    s.dress(app);
    auto inside = [&](const QString &objectName) { within(app, objectName, width); };
    auto save = [&](const QString &scene) {
        s.save(app.window(), QStringLiteral("%1-%2-%3").arg(scene).arg(width).arg(s.language));
    };

    app.go(QStringLiteral("/settings/backup"));
    QVERIFY(app.waitForPage(QStringLiteral("BackupPage")));
    // The rows load after the page appears. Without this wait the loop below could run over an
    // empty list and check nothing.
    QTRY_COMPARE(app.findAll(QStringLiteral("backupRow_")).size(), 3);
    inside(QStringLiteral("createBackupButton"));
    inside(QStringLiteral("restoreBackupButton"));
    for (QQuickItem *row : app.findAll(QStringLiteral("backupRow_")))
        inside(row->objectName());
    save(QStringLiteral("backup"));

    app.go(QStringLiteral("/settings/diagnostics"));
    QVERIFY(app.waitForPage(QStringLiteral("DiagnosticsPage")));
    // The results do not exist until the button is pressed, so the picture waits for them to
    // become visible.
    app.click(app.find(QStringLiteral("runDiagnosticsButton")));
    QTRY_VERIFY(app.find(QStringLiteral("diagnosticsResults")) &&
                app.find(QStringLiteral("diagnosticsResults"))->isVisible());
    inside(QStringLiteral("diagnosticsResults"));
    inside(QStringLiteral("copyDeviceIdButton"));
    save(QStringLiteral("diagnostics"));
}

// ---- The catalog's pages and dialogs.

// A grocery with a dozen products, most with a picture, a category and a
// brand, stock entered and sold over the last days. Returns the first
// product, a favourite with an expiry date.
QString catalogStock(ShopFixture &shop, const TempFolder &pictures)
{
    // The caller must keep `pictures` alive as long as the program shows these products, because
    // their rows point at files in it. On a failure this reports through QTest::qFail and returns
    // an empty id; the caller has to ask whether the test failed, as nothing is thrown.
    const QString user = administrator(shop);
    auto db = shop.db();
    const QString c = shop.companyId();
    db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code) "
                               "VALUES ('wh-1', 1, 1, 'device-abcd', ?, 'Loja principal', 'A01'), "
                               "('wh-2', 1, 1, 'device-abcd', ?, 'Armazém do bairro', 'B01')"),
                {c, c});
    // The second warehouse is inactive but still belongs to the shop, and the product detail
    // scenes expect it among the product's two stock rows.
    db->execute(QStringLiteral("UPDATE warehouses SET active = 0 WHERE id = 'wh-2'"));
    // decimal_places separates goods counted in whole pieces from goods weighed to the gram, with
    // 0 and 3 places.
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
    // Products go through the program's own service instead of plain INSERTs, so an input the
    // program would refuse fails the scene here instead of being drawn.
    ProductCatalog catalog(*db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system());
    QString featured;
    for (int i = 0; i < names.size(); ++i) {
        // Starts afresh on each round, so the expiry date given to the first product does not
        // carry over to the next.
        NewProductInput input;
        input.name = names[i];
        // The index is padded to five digits after an eight digit start, which gives thirteen
        // digits and a different code for each product: number 7 gets 5601234000007.
        input.barcode = QStringLiteral("56012340%1").arg(i, 5, 10, QLatin1Char('0'));
        input.companyId = c;
        input.deviceId = QStringLiteral("device-abcd");
        // Prices are in minor units and rise with the index. For i = 3 the sale price is 2500 +
        // 5250 = 7750, the wholesale price 6800 and the cost 5400; the cost stays below both
        // prices for all twelve.
        input.saleMinor = 2500 + 1750 * i;
        input.costMinor = 1800 + 1200 * i;
        input.wholesaleMinor = 2300 + 1500 * i;
        // Quantities are in thousandths. Product 8, the one sold by the kilogram, starts with
        // 12.5; the others with 20 units plus one per index, so 23 for i = 3.
        input.initialQuantityMilli = i == 8 ? 12500 : 20000 + 1000 * i;
        // Categories go round c1, c2, c3 and brands alternate, so every filter has several
        // products behind it.
        input.categoryId = QStringLiteral("c%1").arg(1 + i % 3);
        input.brandId = i % 2 ? QStringLiteral("b1") : QStringLiteral("b2");
        input.unitId = i == 8 ? QStringLiteral("u-kg") : QStringLiteral("u-un");
        input.userId = user;
        input.warehouseId = QStringLiteral("wh-1");
        if (i == 0)
            input.expiresAt = Timestamp::fromSeconds(1893456000);
        const Result<QString> id = catalog.create(input);
        // qFail with an explicit return takes the place of QVERIFY, whose bare return would not
        // compile in a function returning a QString.
        if (!id.isSuccess()) {
            QTest::qFail("a product of the catalog was refused", __FILE__, __LINE__);
            return {};
        }
        if (i == 0)
            featured = id.value();
        // The first nine products get a picture and the last three none, so the pages are drawn
        // with both.
        if (i < 9) {
            // A picture: a coloured plate with a lighter circle.
            QImage picture(480, 360, QImage::Format_RGB32);
            // Six colours serve nine pictures: product 7 takes colour 1 again.
            picture.fill(colours[i % 6]);
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(colours[i % 6].lighter(160));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPointF(240, 180), 120, 120);
            // Painting has to be finished before the image is written to disk.
            painter.end();
            const QString path = pictures.file(QStringLiteral("p%1.png").arg(i));
            if (!picture.save(path)) {
                QTest::qFail(qPrintable(QStringLiteral("could not write %1").arg(path)), __FILE__, __LINE__);
                return {};
            }
            // The path is written straight to the row, so the picture stays in the temporary
            // folder and is not copied anywhere.
            db->execute(QStringLiteral("UPDATE products SET image_path = ? WHERE id = ?"), {path, id.value()});
        }
        // Some stock went out and came in.
        InventoryLedger ledger(*db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system());
        // Between one and four sales for each product, the k-th taking k + 1 units. Product 3
        // sells 1 + 2 + 3 + 4 = 10 of its 23. The weighed product has one sale of 1 from 12.5, so
        // no sale goes below zero, which allowNegative = false would refuse.
        for (int k = 0; k < (i % 4) + 1; ++k) {
            // The quantity is negative because goods leave the warehouse, and the ledger receives
            // the sign along with the movement type.
            const bool moved = ledger
                                   .move({.companyId = c, .deviceId = QStringLiteral("device-abcd"),
                                          .productId = id.value(), .quantityMilli = -1000 * (k + 1),
                                          .reason = QStringLiteral("Venda ao balcão"),
                                          .type = InventoryMovementType::sale, .userId = user,
                                          .warehouseId = QStringLiteral("wh-1"), .allowNegative = false,
                                          .lotId = std::nullopt, .referenceId = std::nullopt})
                                   .isSuccess();
            if (!moved) {
                QTest::qFail("a stock movement was refused", __FILE__, __LINE__);
                return {};
            }
        }
    }
    // The setting holds a JSON list of product ids, here with the single favourite.
    shop.setSetting(QStringLiteral("pos.favorites"), QStringLiteral("[\"%1\"]").arg(featured));
    return featured;
}

// Serves every row of the catalog group. The start of the name picks the page: the product list,
// the detail, the edit form, or one of the two simple pages at the end. What follows the prefix
// picks a tab or a dialog. Each branch saves its own picture and returns.
void catalogScene(const Shot &s)
{
    const QString &scene = s.name;
    // Product pictures are copied under the program's data folder.
    QStandardPaths::setTestModeEnabled(true);
    ShopFixture shop;
    // Declared before the harness and so destroyed after it: the picture files outlive the window
    // that shows them.
    TempFolder pictures;
    QString product;
    if (scene != QLatin1String("products-empty")) {
        // Failures in there are recorded but do not unwind, so the scene asks for them and stops.
        // An empty product id would otherwise open the wrong address below.
        product = catalogStock(shop, pictures);
        if (QTest::currentTestFailed())
            return;
    } else {
        // The empty list still needs a company and a signed-in user. `product` stays empty, and
        // this scene does not use it.
        administrator(shop);
    }
    AppHarness app(shop);
    QVERIFY(app.waitForPermissions());
    s.dress(app);
    const auto save = [&] {
        // The pointer away from every button, so no tooltip covers the page.
        pointerAway(app.window(), QPoint(app.window()->width() - 2, app.window()->height() - 2));
        s.save(app.window(), QStringLiteral("catalog-%1-%2-%3").arg(scene).arg(s.width).arg(s.language));
    };

    // The prefix covers products, products-grid and products-empty. The other names are states
    // reached from the same list.
    if (scene.startsWith(QLatin1String("products")) || scene == QLatin1String("new-product")
        || scene == QLatin1String("archive") || scene == QLatin1String("quick-name") || scene == QLatin1String("period")) {
        app.go(QStringLiteral("/products"));
        QVERIFY(app.waitForPage(QStringLiteral("ProductsPage")));
        auto *page = app.currentPage()->findChild<ProductsPageModel *>();
        // The page appears before its rows. Waiting for the model to stop loading also keeps the
        // empty scene from being drawn in the middle of loading.
        QTRY_VERIFY(page && !page->products()->loading());
        if (scene == QLatin1String("products-grid"))
            app.click(app.find(QStringLiteral("gridViewToggle")));
        if (scene == QLatin1String("new-product")) {
            app.click(app.find(QStringLiteral("addProductButton")));
            QTRY_VERIFY(popupShown(app, "newProductDialog"));
        } else if (scene == QLatin1String("archive")) {
            // Object names carry the product's id, which the service made up during this run; that
            // is why catalogStock() returns it.
            QTRY_VERIFY(app.find(QStringLiteral("productMenu:") + product));
            app.click(app.find(QStringLiteral("productMenu:") + product));
            // A menu entry can exist before its menu is open, so it must also be visible before it
            // is clicked.
            QTRY_VERIFY(app.find(QStringLiteral("productRemove:") + product)
                        && app.find(QStringLiteral("productRemove:") + product)->isVisible());
            app.click(app.find(QStringLiteral("productRemove:") + product));
            QTRY_VERIFY(popupShown(app, "archiveDialog"));
        } else if (scene == QLatin1String("quick-name")) {
            app.click(app.find(QStringLiteral("productsMenuButton")));
            QTRY_VERIFY(app.find(QStringLiteral("menuCategory")) && app.find(QStringLiteral("menuCategory"))->isVisible());
            app.click(app.find(QStringLiteral("menuCategory")));
            QTRY_VERIFY(popupShown(app, "quickNameDialog"));
        } else if (scene == QLatin1String("period")) {
            // On a narrow window the figures fold behind a toggle, and the
            // fold may settle only after the first frames: unfold them
            // whenever the chip is hidden, then press it until the picker answers.
            const auto chipShown = [&] {
                // Looked up again on each call, since the item may be missing on one frame and
                // hidden on another.
                QQuickItem *chip = app.find(QStringLiteral("periodChip:4"));
                return chip && chip->isVisible();
            };
            // At most five rounds, each waiting up to 2 s for the chip, up to 5 s after unfolding
            // and up to 3 s for the picker, so about 50 s at worst. The condition ends the loop as
            // soon as the picker is shown.
            for (int tries = 0; tries < 5 && !popupShown(app, "periodRangePicker"); ++tries) {
                if (!QTest::qWaitFor(chipShown, 2000)) {
                    QQuickItem *toggle = app.find(QStringLiteral("analyticsToggle"));
                    // The toggle is clicked only while the chip is hidden. Clicking it regardless
                    // would fold the figures away again.
                    if (toggle && toggle->isVisible())
                        app.click(toggle);
                    // A chip that is still missing costs one round and the loop starts over,
                    // instead of failing the scene at once.
                    if (!QTest::qWaitFor(chipShown, 5000))
                        continue;
                }
                // Fetched anew right before the click, because waiting runs the event loop and the
                // layout may have replaced the item meanwhile.
                QQuickItem *chip = app.find(QStringLiteral("periodChip:4"));
                if (!chip)
                    continue;
                app.click(chip);
                (void)QTest::qWaitFor([&] { return popupShown(app, "periodRangePicker"); }, 3000);
            }
            // The loop also ends when its rounds are used up. This line turns that case into a
            // failure.
            QVERIFY(popupShown(app, "periodRangePicker"));
        }
        save();
        return;
    }

    if (scene.startsWith(QLatin1String("detail")) || scene == QLatin1String("set-quantity")) {
        app.go(QStringLiteral("/products/") + product);
        QVERIFY(app.waitForPage(QStringLiteral("ProductDetailPage")));
        auto *detail = app.currentPage()->findChild<ProductDetailModel *>();
        QTRY_VERIFY(detail && detail->state() == ProductDetailModel::Ready);
        // Tabs are found by their Portuguese labels in the English looks too, since the object
        // names do not follow the language. "set-quantity" goes through the stock tab as well,
        // because its button is there.
        if (scene != QLatin1String("detail")) {
            app.click(app.find(scene == QLatin1String("detail-movements") ? QStringLiteral("tab:Movimentos")
                                                                           : QStringLiteral("tab:Stock")));
            // One row for each of the shop's two warehouses, the inactive one included.
            QTRY_VERIFY(detail->stock()->count() == 2);
        }
        if (scene == QLatin1String("set-quantity")) {
            const QString edit = QStringLiteral("editQuantity:Loja principal");
            QTRY_VERIFY(app.find(edit) && app.find(edit)->isVisible());
            // The list may still be settling after the tab switch and take
            // the first tap to stop itself, as it would a user's.
            for (int tries = 0; tries < 5 && !popupShown(app, "setQuantityDialog"); ++tries) {
                // Clicked up to five times with half a second for each answer. The loop checks for
                // the dialog before every click, so an open dialog is not clicked through.
                app.click(app.find(edit));
                (void)QTest::qWaitFor([&] { return popupShown(app, "setQuantityDialog"); }, 500);
            }
            QVERIFY(popupShown(app, "setQuantityDialog"));
        }
        save();
        return;
    }

    // Covers "edit" and "edit-lots", which open the same form and differ in how far it is
    // scrolled.
    if (scene.startsWith(QLatin1String("edit"))) {
        app.go(QStringLiteral("/products/") + product + QStringLiteral("/edit"));
        QVERIFY(app.waitForPage(QStringLiteral("ProductEditPage")));
        auto *edit = app.currentPage()->findChild<ProductEditModel *>();
        QTRY_VERIFY(edit && edit->state() == ProductEditModel::Ready);
        if (scene == QLatin1String("edit-lots")) {
            QQuickItem *scroller = app.find(QStringLiteral("editScroller"));
            // The furthest scroll position is the content's height less the visible height. With
            // content of 1500 in a view of 700 that is 800.
            scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
        }
        // The save button lies inside the window whatever the width.
        QQuickItem *button = app.find(QStringLiteral("saveProductButton"));
        // The whole button must lie in the window, top and bottom included, for the scrolled form
        // as well.
        QVERIFY(QRectF(0, 0, app.window()->width(), app.window()->height()).contains(sceneBox(button)));
        save();
        return;
    }

    if (scene == QLatin1String("not-found")) {
        // An address with an id that no product has. The detail page itself must open and say so,
        // which is why the same page name is waited for.
        app.go(QStringLiteral("/products/nao-existe"));
        QVERIFY(app.waitForPage(QStringLiteral("ProductDetailPage")));
        QTRY_VERIFY(app.find(QStringLiteral("productNotFound"))->isVisible());
    } else {
        app.go(QStringLiteral("/categories"));
        QVERIFY(app.waitForPage(QStringLiteral("CategoriesPage")));
        // Waits for one of the seeded categories, so the picture does not catch the page before
        // its list has loaded.
        QTRY_VERIFY(app.find(QStringLiteral("entry:Bebidas")));
    }
    save();
}

// ---- Debts, customers, suppliers and finance; purchases, cash and expenses.

void grabPage(const Shot &s, PageDriver &ui, const QString &name)
{
    // Rests the pointer in the bottom left corner. The picture's name gets the width and language
    // appended, so callers pass only the page's part.
    pointerAway(ui.app.window(), QPoint(2, ui.app.window()->height() - 2));
    s.save(ui.app.window(), name + QStringLiteral("-%1-%2").arg(s.width).arg(s.language));
}

// Shown, and no wider than the window.
void shown(PageDriver &ui, const QString &objectName)
{
    // Half a pixel of tolerance on the right, so an item whose edge falls on a fraction is not
    // reported as too wide. The item must also be visible.
    within(ui.item(objectName), objectName, ui.app.window()->width() + 0.5, true);
}

// Opens a dialog, grabs it and closes it again, as Escape does.
bool grabDialog(const Shot &s, PageDriver &ui, const QString &opener, const QString &dialog, const QString &name)
{
    // False means that the dialog did not open, or did not close again in time. Callers wrap the
    // call in QVERIFY: a dialog left open would cover the next page's picture and take its clicks.
    if (!ui.openDialog(opener, dialog))
        return false;
    grabPage(s, ui, name);
    QTest::keyClick(ui.app.window(), Qt::Key_Escape);
    // Waits until the dialog is really gone, since the page under it is used straight afterwards.
    return QTest::qWaitFor([&] { return !ui.dialogOpen(dialog); }, kWaitMs);
}

// Walks through debts, customers, suppliers and finance in one program, each page waited for by an
// item made from the seeded data and not by its name alone.
void financePages(const Shot &s)
{
    PurchasingShop fixture;
    // Read once, so the ages of the sales and of the payment are measured from the same moment.
    // Relative times keep the debts just as late or as near to falling due on whichever day the
    // pictures are drawn.
    const qint64 now = nowSeconds();
    addCustomer(fixture, "joana", "Joana Macuácua", "841234567");
    addCustomer(fixture, "pedro", "Pedro Nhaca");
    addCustomer(fixture, "carla", "Carla Sitoe", "823456789");
    // The four sales give the page its different cases: due today, without a due date, two days
    // late, and due in two days.
    addCreditSale(fixture, "s-1", "VEN-ABCD-000001", "joana", 15000, 10000, now - 2 * 86400, dueInDays(0));
    addCreditSale(fixture, "s-2", "VEN-ABCD-000002", "pedro", 5000, 5000, now - 40 * 86400, std::nullopt);
    // Pays 5000, the full amount of s-2, so that one debt is settled while the other three stay
    // open.
    addDebtPayment(fixture, "p-2", "s-2", "pedro", 5000, now - 60);
    addCreditSale(fixture, "s-3", "VEN-ABCD-000003", "carla", 3000, 3000, now - 5 * 86400, dueInDays(-2));
    addCreditSale(fixture, "s-4", "VEN-ABCD-000004", "joana", 8000, 2000, now - 3600, dueInDays(2));

    PageDriver ui(fixture);
    s.dress(ui.app);

    QVERIFY(ui.open(QStringLiteral("/debts"), QStringLiteral("DebtsPage")));
    // The wait is for the overdue debt's card. By then the list is loaded and the other cards can
    // be measured.
    QTRY_VERIFY(ui.item(QStringLiteral("debtCard:s-3")));
    shown(ui, QStringLiteral("debtRemaining:s-1"));
    shown(ui, QStringLiteral("showSettled"));
    grabPage(s, ui, QStringLiteral("debts"));
    // Clicking a debt's card is what opens the payment dialog; no separate button is involved.
    QVERIFY(grabDialog(s, ui, QStringLiteral("debtCard:s-1"), QStringLiteral("payDebtDialog"), QStringLiteral("debts-pay")));
    // Switches from single debts to debts grouped by customer. Two of the credit sales belong to
    // the same customer.
    QVERIFY(ui.click(QStringLiteral("segment:Por cliente")));
    QTRY_VERIFY(ui.item(QStringLiteral("customerToggle:Joana Macuácua")));
    grabPage(s, ui, QStringLiteral("debts-customers"));

    QVERIFY(ui.open(QStringLiteral("/customers"), QStringLiteral("ContactsPage")));
    QTRY_VERIFY(ui.item(QStringLiteral("contactRow:Carla Sitoe")));
    shown(ui, QStringLiteral("contactActions:Joana Macuácua"));
    grabPage(s, ui, QStringLiteral("customers"));
    QVERIFY(grabDialog(s, ui, QStringLiteral("contactRow:Joana Macuácua"), QStringLiteral("customerDetailsDialog"), QStringLiteral("customers-details")));

    QVERIFY(ui.open(QStringLiteral("/suppliers"), QStringLiteral("ContactsPage")));
    // Customers and suppliers are both a ContactsPage, so the page's name cannot tell whether the
    // second one has arrived. A supplier's row can.
    QTRY_VERIFY(ui.item(QStringLiteral("contactRow:Distribuidora Maputo")));
    grabPage(s, ui, QStringLiteral("suppliers"));

    QVERIFY(ui.open(QStringLiteral("/finance"), QStringLiteral("FinancePage")));
    // The latest of the four sales, an hour old, serves as the sign that the income list is
    // filled.
    QTRY_VERIFY(ui.item(QStringLiteral("income:VEN-ABCD-000004")));
    grabPage(s, ui, QStringLiteral("finance-income"));
    QVERIFY(ui.click(QStringLiteral("tabGains")));
    QTRY_VERIFY(ui.item(QStringLiteral("gainsValue"))->isVisible());
    shown(ui, QStringLiteral("gainLine:gains"));
    grabPage(s, ui, QStringLiteral("finance-gains"));
    QVERIFY(ui.click(QStringLiteral("tabExpenses")));
    // No expense is entered by this scene, so the tab is drawn with its empty text. The page with
    // expenses is drawn by purchasingPages().
    QTRY_VERIFY(ui.item(QStringLiteral("expensesEmpty"))->isVisible());
    grabPage(s, ui, QStringLiteral("finance-expenses"));
}

// An order half received, a receipt without an order, an open shift with a
// sale's movements and two expenses.
void purchasingStock(PurchasingShop &fixture)
{
    // Written straight into the tables with fixed times, so the pictures show the same dates on
    // each run. Each row goes in after the rows it names: orders before their lines, the register
    // before its session, the session before its movements.
    auto db = fixture.shop.db();
    const QString c = fixture.shop.companyId();
    // Totals must agree with the lines entered next. po-1 is 10 x 7500 + 10 x 6000 = 135000 and
    // po-2 is 10 x 6000 = 60000. Nothing recalculates them here.
    db->execute(QStringLiteral(
        "INSERT INTO purchase_orders (id, created_at, updated_at, device_id, company_id, supplier_id, document_number, "
        "status, total_minor, created_by) VALUES ('po-1', 1765800000, 1765800000, 'device-abcd', ?, 'sup-1', "
        "'PC-ABCD-000001', 'partially_received', 135000, ?), ('po-2', 1765810000, 1765810000, 'device-abcd', ?, "
        "'sup-1', 'PC-ABCD-000002', 'draft', 60000, ?)"),
                {c, fixture.userId, c, fixture.userId});
    // Quantities are in thousandths. Of po-1, 4 of the 10 rice are received and none of the sugar,
    // which is what the status partially_received stands for.
    db->execute(QStringLiteral(
        "INSERT INTO purchase_order_items (id, purchase_order_id, product_id, quantity_milli, "
        "received_quantity_milli, unit_cost_minor) VALUES ('poi-1', 'po-1', 'prod-rice', 10000, 4000, 7500), "
        "('poi-2', 'po-1', 'prod-sugar', 10000, 0, 6000), ('poi-3', 'po-2', 'prod-sugar', 10000, 0, 6000)"));
    // pu-1 is the delivery behind those 4 rice, 4 x 7500 = 30000, still unpaid. pu-2 has no order:
    // 2.5 x 1005 = 2512.5, rounded up to 2513 and fully paid.
    db->execute(QStringLiteral(
        "INSERT INTO purchases (id, created_at, updated_at, device_id, company_id, supplier_id, warehouse_id, "
        "purchase_order_id, document_number, status, subtotal_minor, total_minor, paid_minor, created_by) VALUES "
        "('pu-1', 1765803600, 1765803600, 'device-abcd', ?, 'sup-1', 'wh-1', 'po-1', 'COM-ABCD-000001', 'unpaid', "
        "30000, 30000, 0, ?), ('pu-2', 1765807200, 1765807200, 'device-abcd', ?, 'sup-1', 'wh-1', NULL, "
        "'COM-ABCD-000002', 'paid', 2513, 2513, 2513, ?)"),
                {c, fixture.userId, c, fixture.userId});
    db->execute(QStringLiteral(
        "INSERT INTO purchase_items (id, purchase_id, product_id, quantity_milli, unit_cost_minor, total_minor) "
        "VALUES ('pi-1', 'pu-1', 'prod-rice', 4000, 7500, 30000), ('pi-2', 'pu-2', 'prod-sugar', 2500, 1005, 2513)"));
    db->execute(QStringLiteral(
        "INSERT INTO cash_registers (id, created_at, updated_at, device_id, company_id, warehouse_id, name) "
        "VALUES ('reg-1', 1, 1, 'device-abcd', ?, 'wh-1', 'Caixa Principal')"),
                {c});
    // No closing values are given, so the shift is open and the cash page offers to close it.
    db->execute(QStringLiteral("INSERT INTO cash_sessions (id, created_at, updated_at, device_id, cash_register_id, "
                               "opened_by, opening_minor) VALUES ('s-1', 1765796400, 1765796400, 'device-abcd', "
                               "'reg-1', ?, 150000)"),
                {fixture.userId});
    // Amounts are signed: money in is positive, change and expenses negative. With the opening
    // 150000 they come to 150000 + 20000 - 5000 - 1250 = 163750.
    db->execute(QStringLiteral(
        "INSERT INTO cash_movements (id, created_at, updated_at, device_id, cash_session_id, type, amount_minor, "
        "reason, reference_id, user_id) VALUES "
        "('m-1', 1765800000, 1765800000, 'device-abcd', 's-1', 'sale', 20000, 'Venda VEN-ABCD-000001', NULL, ?), "
        "('m-2', 1765800000, 1765800000, 'device-abcd', 's-1', 'change', -5000, 'Troco da venda VEN-ABCD-000001', NULL, ?), "
        "('m-3', 1765801000, 1765801000, 'device-abcd', 's-1', 'expense', -1250, 'Gasolina do gerador', NULL, ?)"),
                {fixture.userId, fixture.userId, fixture.userId});
    db->execute(QStringLiteral(
        "INSERT INTO expense_categories (id, created_at, updated_at, device_id, company_id, name) VALUES "
        "('cat-1', 1, 1, 'device-abcd', ?, 'Energia'), ('cat-2', 1, 1, 'device-abcd', ?, 'Transporte')"),
                {c, c});
    // The first expense is the same 1250 as cash movement m-3 and belongs to the open shift. The
    // second was paid by transfer, so it has no shift and leaves the drawer alone.
    db->execute(QStringLiteral(
        "INSERT INTO expenses (id, created_at, updated_at, device_id, company_id, category_id, cash_session_id, "
        "description, amount_minor, payment_method, created_by) VALUES "
        "('e-1', 1765801000, 1765801000, 'device-abcd', ?, 'cat-1', 's-1', 'Gasolina do gerador', 1250, 'cash', ?), "
        "('e-2', 1765790000, 1765790000, 'device-abcd', ?, 'cat-2', NULL, 'Frete de Xai-Xai a Maputo', 350000, "
        "'transfer', ?)"),
                {c, fixture.userId, c, fixture.userId});
}

// The pages are visited in the order goods and money take: purchases, orders, one purchase, the
// till, expenses. All of them are drawn from one seeded shop, and the dialogs are closed without
// being confirmed, so the data stays the same throughout.
void purchasingPages(const Shot &s)
{
    PurchasingShop fixture;
    purchasingStock(fixture);
    PageDriver ui(fixture);
    s.dress(ui.app);

    QVERIFY(ui.open(QStringLiteral("/purchases"), QStringLiteral("PurchasesPage")));
    QTRY_VERIFY(ui.item(QStringLiteral("purchaseRow:COM-ABCD-000002")));
    shown(ui, QStringLiteral("receiveButton"));
    shown(ui, QStringLiteral("ordersButton"));
    grabPage(s, ui, QStringLiteral("purchases"));
    QVERIFY(grabDialog(s, ui, QStringLiteral("receiveButton"), QStringLiteral("receiveDialog"), QStringLiteral("purchases-receive")));

    QVERIFY(ui.open(QStringLiteral("/purchases/orders"), QStringLiteral("PurchaseOrdersPage")));
    QTRY_VERIFY(ui.item(QStringLiteral("orderRow:PC-ABCD-000001")));
    // The two orders give the two kinds of button: the partly received one can be received
    // further, and the draft can be sent.
    shown(ui, QStringLiteral("receiveOrder:PC-ABCD-000001"));
    shown(ui, QStringLiteral("sendOrder:PC-ABCD-000002"));
    grabPage(s, ui, QStringLiteral("purchase-orders"));
    QVERIFY(grabDialog(s, ui, QStringLiteral("receiveOrder:PC-ABCD-000001"), QStringLiteral("receiveOrderDialog"), QStringLiteral("purchase-orders-receive")));

    QVERIFY(ui.open(QStringLiteral("/purchases/pu-1"), QStringLiteral("PurchaseDetailPage")));
    QTRY_VERIFY(ui.item(QStringLiteral("purchaseLine:Arroz Tio 5 kg")));
    grabPage(s, ui, QStringLiteral("purchase-detail"));

    QVERIFY(ui.open(QStringLiteral("/cash"), QStringLiteral("CashPage")));
    QTRY_VERIFY(ui.item(QStringLiteral("cashMovement:Gasolina do gerador")));
    shown(ui, QStringLiteral("closeCashButton"));
    grabPage(s, ui, QStringLiteral("cash"));
    QVERIFY(grabDialog(s, ui, QStringLiteral("closeCashButton"), QStringLiteral("closeCashDialog"), QStringLiteral("cash-close")));

    QVERIFY(ui.open(QStringLiteral("/expenses"), QStringLiteral("ExpensesPage")));
    QTRY_VERIFY(ui.item(QStringLiteral("expenseRow:Gasolina do gerador")));
    shown(ui, QStringLiteral("addExpenseButton"));
    grabPage(s, ui, QStringLiteral("expenses"));
    // Opened without grabDialog(), since the scene ends here and the dialog need not be closed
    // again.
    QVERIFY(ui.openDialog(QStringLiteral("addExpenseButton"), QStringLiteral("expenseDialog")));
    grabPage(s, ui, QStringLiteral("expenses-dialog"));
}

// ---- Every stock page, over a shop with two warehouses, a transfer, a count,
// lots and a month of movements. Each must show its data, not a loading or
// error pane, and keep its content inside the window.

void inventoryStock(ShopFixture &shop)
{
    // Builds the shop behind every stock page. The movements are the source: the balances are
    // calculated from them, and the stock count's figures below are written to agree with them.
    const QString user = administrator(shop);
    auto db = shop.db();
    const QString c = shop.companyId();
    // The first warehouse is active and the second is not. warehouseDialogs() depends on this,
    // asking to deactivate A01 and to delete D01.
    db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code, "
                               "active) VALUES ('wh-1', 1, 1, 'd', ?, 'Loja', 'A01', 1), "
                               "('wh-2', 1, 1, 'd', ?, 'Depósito central', 'D01', 0)"),
                {c, c});
    db->execute(QStringLiteral("INSERT INTO warehouse_locations (id, created_at, updated_at, device_id, warehouse_id, "
                               "code, aisle, shelf) VALUES ('loc-1', 1, 1, 'd', 'wh-2', 'C1', '3', 'B')"));
    db->execute(QStringLiteral("INSERT INTO units (id, created_at, updated_at, device_id, company_id, code, name, "
                               "decimal_places) VALUES ('u-un', 1, 1, 'd', ?, 'UN', 'Unidade', 0), "
                               "('u-kg', 1, 1, 'd', ?, 'KG', 'Quilograma', 3)"),
                {c, c});
    const QStringList names{QStringLiteral("Arroz Tio 5 kg"),         QStringLiteral("Feijão manteiga 1 kg"),
                            QStringLiteral("Açúcar castanho 2 kg"),   QStringLiteral("Óleo de girassol 1 L"),
                            QStringLiteral("Farinha de milho 10 kg"), QStringLiteral("Sabão em barra"),
                            QStringLiteral("Carne moída"),            QStringLiteral("Café moído 250 g")};
    // Movements and lots are dated from now, so they stay within the last weeks and the lots keep
    // the same distance to their expiry.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Counts across all products, because the movement ids m-1, m-2 and so on must be unique in
    // the whole table.
    int movement = 0;
    for (int i = 0; i < names.size(); ++i) {
        const QString id = QStringLiteral("p%1").arg(i);
        // Each product has a minimum stock of 5 units. Product 6 is the one sold by the kilogram.
        db->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, "
                                   "sale_minor, minimum_stock_milli, unit_id) VALUES (?, 1, 1, 'd', ?, ?, ?, 5000, ?)"),
                    {id, c, names[i], 2500 + 1750 * i, i == 6 ? QStringLiteral("u-kg") : QStringLiteral("u-un")});
        // What remains in the shop is 9000 + 5500 x i thousandths: 9 units of p0 and 14.5 of p1.
        // The stock count below records exactly these as its system quantities.
        const qint64 in = 12000 + 7000 * i;
        const qint64 sold = 3000 + 1500 * i;
        const auto move = [&](const QString &warehouse, const QString &type, qint64 milli, qint64 at) {
            // The balances before and after are entered as 0, since these rows do not pass through
            // the ledger that would fill them in. rebuildInventoryBalances() works out the stock
            // after the loop.
            db->execute(QStringLiteral("INSERT INTO inventory_movements (id, created_at, updated_at, device_id, "
                                       "company_id, product_id, warehouse_id, movement_type, quantity_milli, "
                                       "balance_before_milli, balance_after_milli, reason, user_id) VALUES (?, ?, ?, 'd', ?, ?, ?, ?, ?, 0, 0, ?, ?)"),
                        {QStringLiteral("m-%1").arg(++movement), at, at, c, id, warehouse, type, milli,
                         QStringLiteral("Movimento"), user});
        };
        // Goods arrive 20 - i days ago and are sold 10 - i days ago. With i running to 7 every
        // sale follows its purchase and the latest is three days old.
        move(QStringLiteral("wh-1"), QStringLiteral("purchase"), in, now - 86400 * (20 - i));
        move(QStringLiteral("wh-1"), QStringLiteral("sale"), -sold, now - 86400 * (10 - i));
        if (i < 3)
            move(QStringLiteral("wh-2"), QStringLiteral("adjustmentIn"), 20000, now - 86400 * 5);
    }
    // Must follow the loop: the balances are a second table, and without this step the pages would
    // not see the stock that the inserted movements amount to.
    db->rebuildInventoryBalances();
    // One lot expires in 12 days and the other in 200, so the page has a near date and a distant
    // one.
    db->execute(QStringLiteral("INSERT INTO lots (id, created_at, updated_at, device_id, product_id, "
                               "warehouse_id, batch_number, expires_at) VALUES "
                               "('lot-1', 1, 1, 'd', 'p1', 'wh-1', 'L-2026-01', ?), "
                               "('lot-2', 1, 1, 'd', 'p3', 'wh-1', 'L-2026-07', ?)"),
                {now + 86400 * 12, now + 86400 * 200});
    // A draft transfer of 4 units, out of the 9 that p0 has in the source warehouse.
    db->execute(QStringLiteral("INSERT INTO stock_transfers (id, created_at, updated_at, device_id, company_id, "
                               "document_number, source_warehouse_id, destination_warehouse_id, status, created_by) "
                               "VALUES ('tr-1', 1, 1, 'd', ?, 'TRF-000001', 'wh-1', 'wh-2', 'draft', ?)"),
                {c, user});
    db->execute(QStringLiteral("INSERT INTO stock_transfer_items (id, transfer_id, product_id, quantity_milli) "
                               "VALUES ('tri-1', 'tr-1', 'p0', 4000)"));
    db->execute(QStringLiteral("INSERT INTO stock_counts (id, created_at, updated_at, device_id, company_id, "
                               "document_number, warehouse_id, status, created_by) "
                               "VALUES ('sc-1', 1, 1, 'd', ?, 'INV-000001', 'wh-1', 'draft', ?)"),
                {c, user});
    // The first line is counted, one unit short with 8 against 9. The second has NULL, meaning not
    // counted yet, which is different from a count of zero.
    db->execute(QStringLiteral("INSERT INTO stock_count_items (id, stock_count_id, product_id, "
                               "system_quantity_milli, counted_quantity_milli) VALUES "
                               "('sci-1', 'sc-1', 'p0', 9000, 8000), ('sci-2', 'sc-1', 'p1', 14500, NULL)"));
}

// The deactivate and delete questions of the warehouses page.
void warehouseDialogs(const Shot &s, AppHarness &app)
{
    // Each entry is a warehouse, the menu entry to press and the dialog it must open. The active
    // warehouse gets the deactivation question and the inactive one the deletion question.
    const struct {
        const char *code;
        const char *action;
        const char *dialog;
    } shots[] = {{"A01", "deactivate", "deactivateWarehouseDialog"}, {"D01", "delete", "deleteWarehouseDialog"}};
    for (const auto &shot : shots) {
        const QString code = QString::fromLatin1(shot.code);
        const QString menuButton = QStringLiteral("warehouseMenuButton:") + code;
        // Menu entries are named by action and code, so the first round presses deactivate:A01 and
        // the second delete:D01.
        const QString action = QString::fromLatin1(shot.action) + QLatin1Char(':') + code;
        // Looked for anew in each round, as the page's items may change between the two dialogs.
        QTRY_VERIFY_WITH_TIMEOUT(app.find(menuButton) && app.find(menuButton)->isVisible(), 30000);
        app.click(app.find(menuButton));
        QTRY_VERIFY(app.find(action) && app.find(action)->isVisible());
        app.click(app.find(action));
        QTRY_VERIFY(popupShown(app, shot.dialog));
        // Settled first: a dialog still growing in is smaller than it will be.
        s.save(app.window(), QStringLiteral("inventory-warehouse-%1-%2-%3")
                                 .arg(QString::fromLatin1(shot.action))
                                 .arg(s.width)
                                 .arg(s.language));
        // The buttons lie inside the window.
        QQuickItem *accept = app.find(QStringLiteral("dialogAccept"));
        // Accept is only measured and never pressed, so both warehouses survive.
        QVERIFY(accept);
        QVERIFY(sceneBox(accept).right() <= s.width);
        // The dialog must be gone before the next round: both dialogs name their buttons
        // dialogAccept and dialogCancel, and a leftover one could be found in place of the new
        // one.
        app.click(app.find(QStringLiteral("dialogCancel")));
        QTRY_VERIFY(!popupShown(app, shot.dialog));
    }
}

// A stock page at `location`, ready once `ready` (if any) is shown.
Scene inventoryPage(const char *location, const char *pageName, const char *ready)
{
    // Returns the scene for one stock page. The capture copies the three pointers and not the
    // texts, so the arguments must outlive the table; the string literals passed by table() do.
    return [=](const Shot &s) {
        ShopFixture shop;
        inventoryStock(shop);
        AppHarness app(shop);
        s.dress(app);
        app.go(QString::fromLatin1(location));
        QVERIFY(app.waitForPermissions());
        QVERIFY(app.waitForPage(QString::fromLatin1(pageName)));
        // An empty text means that the page has no item to wait for. The picture is then taken
        // once the page itself is there and the window has settled.
        const QString readyName = QString::fromUtf8(ready);
        if (!readyName.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(app.find(readyName) && app.find(readyName)->isVisible(), 30000);
        s.save(app.window(), QStringLiteral("inventory-%1-%2-%3").arg(s.name).arg(s.width).arg(s.language));
        // Nothing is still loading or failed.
        for (QQuickItem *pane : app.findAll(QStringLiteral("asyncErrorPane")))
            QVERIFY2(!pane->isVisible(), pageName);
        // The page's content is no wider than the window.
        QVERIFY(app.currentPage()->width() <= s.width);
        // The texts are compared, since comparing the two pointers would not tell whether the
        // names are equal. This page is the one that goes on to its dialogs after its own picture.
        if (QLatin1String(pageName) == QLatin1String("WarehousesPage"))
            warehouseDialogs(s, app);
    };
}

// ---- The point of sale: a cart being rung up, its dialogs and the camera.

// A grocery with a dozen products, one of them weighed, and a cart of three lines.
void posStock(ShopFixture &shop)
{
    // The cart and the favourites are settings, so they must be stored before the harness opens
    // the page that reads them. The products have fixed ids, unlike those of catalogStock(), so
    // that the settings can name them.
    administrator(shop);
    auto db = shop.db();
    const QString c = shop.companyId();
    db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code) "
                               "VALUES ('wh-1', 1, 1, 'device-abcd', ?, 'Loja', 'A01')"),
                {c});
    db->execute(QStringLiteral("INSERT INTO units (id, created_at, updated_at, device_id, company_id, code, name, "
                               "decimal_places) VALUES ('u-un', 1, 1, 'd', ?, 'UN', 'Unidade', 0), "
                               "('u-kg', 1, 1, 'd', ?, 'KG', 'Quilograma', 3)"),
                {c, c});
    const QStringList names{QStringLiteral("Arroz Tio 5 kg"),          QStringLiteral("Feijão manteiga 1 kg"),
                            QStringLiteral("Açúcar castanho 2 kg"),    QStringLiteral("Óleo de girassol 1 L"),
                            QStringLiteral("Farinha de milho 10 kg"),  QStringLiteral("Sabão em barra"),
                            QStringLiteral("Leite UHT meio gordo 1 L"), QStringLiteral("Massa esparguete 500 g"),
                            QStringLiteral("Carne moída"),             QStringLiteral("Café moído 250 g"),
                            QStringLiteral("Sumo de manga 1 L"),       QStringLiteral("Água mineral 1,5 L")};
    for (int i = 0; i < names.size(); ++i) {
        // Two digits, p00 to p11. The cart below refers to p00, p03 and p08.
        const QString id = QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0'));
        db->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, "
                                   "sale_minor, unit_id) VALUES (?, 1, 1, 'd', ?, ?, ?, ?)"),
                    {id, c, names[i], 2500 + 1750 * i, i == 8 ? QStringLiteral("u-kg") : QStringLiteral("u-un")});
        // 50 units of each, written directly as a balance with no movement behind it. That is
        // enough for the quantities in the cart.
        db->execute(QStringLiteral("INSERT INTO inventory_balances (product_id, warehouse_id, quantity_milli, updated_at) "
                                   "VALUES (?, 'wh-1', 50000, 1)"),
                    {id});
    }
    // Quantities are in thousandths: 2 x 2500 = 5000 for p00, 1.25 kg x 16500 = 20625 for the
    // weighed p08, and 1 x 7750 for p03. openPos() waits for exactly three lines, so adding one
    // here means changing the number there.
    shop.setSetting(QStringLiteral("pos.active_cart"),
                    QStringLiteral("[{\"productId\":\"p00\",\"quantityMilli\":2000},{\"productId\":\"p08\",\"quantityMilli\":1250},"
                                   "{\"productId\":\"p03\",\"quantityMilli\":1000}]"));
    shop.setSetting(QStringLiteral("pos.favorites"), QStringLiteral("[\"p01\",\"p08\"]"));
}

// The point of sale with its catalog loaded and the cart's three lines.
bool openPos(const Shot &s, AppHarness &app)
{
    // Returns false when the page does not come, or when its models are not ready within 30
    // seconds. Callers check this first, since everything they do afterwards relies on the cart
    // being filled.
    s.dress(app);
    app.go(QStringLiteral("/pos"));
    if (!app.waitForPage(QStringLiteral("PosPage")))
        return false;
    // The models are searched for on every attempt, because they may not exist on the first ones.
    // The catalog being ready and its products being loaded are two separate conditions, and both
    // must hold.
    return QTest::qWaitFor([&] {
        auto *catalog = app.currentPage()->findChild<PosCatalogModel *>();
        auto *cart = app.currentPage()->findChild<PosCartModel *>();
        return catalog && cart && catalog->state() == PosCatalogModel::Ready && catalog->productsLoaded() &&
               cart->lines()->count() == 3;
    }, 30000);
}

// The cart sits beside the products from 900 wide and below them when
// narrower; the finish button fits the window. The widest shows the grid.
void posPage(const Shot &s)
{
    ShopFixture shop;
    posStock(shop);
    AppHarness app(shop);
    QVERIFY(openPos(s, app));
    // Only the widest look switches to the grid, so the narrower ones show the list.
    if (s.width == 1280) {
        app.click(app.find(QStringLiteral("gridViewToggle")));
        // The pointer leaves the button so its tooltip does not cover the cart.
        pointerAway(app.window(), QPoint(app.window()->width() / 2, app.window()->height() - 4));
    }
    s.save(app.window(), QStringLiteral("pos-%1-%2").arg(s.width).arg(s.language));

    // Measured after the picture has been taken, when the layout has settled and a failing look
    // still has its picture.
    QQuickItem *page = app.currentPage();
    QQuickItem *cart = app.find(QStringLiteral("cartPanel"));
    QQuickItem *finish = app.find(QStringLiteral("finishSale"));
    QVERIFY(cart && finish);
    // Judged by the page's own width and not the window's, which can be larger when the navigation
    // stands beside the page.
    if (page->width() >= 900) {
        // Fixed sizes of the side cart: 390 wide, and as tall as the page less 56. A change of the
        // page's layout has to be repeated here.
        QCOMPARE(cart->width(), 390.0);
        QCOMPARE(cart->height(), page->height() - 56);
    } else {
        // Stacked layout: the cart takes the full width and starts more than 100 pixels down,
        // which leaves room for the products above it.
        QCOMPARE(cart->width(), page->width());
        QVERIFY(cart->y() > 100);
    }
    // The finish button is whole and inside the window.
    QVERIFY2(QRectF(0, 0, app.window()->width(), app.window()->height()).contains(sceneBox(finish)),
             qPrintable(s.language));
    // With lines in the cart the sale can be finished; a disabled button would mean that the
    // stored cart was not taken up.
    QVERIFY(finish->isEnabled());
}

// Covers five rows. payment, credit and change go through the same payment dialog with different
// amounts, weight edits the line sold by the kilogram, and camera opens the scanner where no
// camera is expected.
void posDialog(const Shot &s)
{
    const QString &scene = s.name;
    ShopFixture shop;
    posStock(shop);
    AppHarness app(shop);
    QVERIFY(openPos(s, app));
    // Fetched after openPos(), when the page and its models exist. The payment is filled in
    // through this model and not by typing.
    auto *pos = app.currentPage()->findChild<PosCheckoutModel *>();

    if (scene == QLatin1String("payment") || scene == QLatin1String("credit") || scene == QLatin1String("change")) {
        QTest::keyClick(app.window(), Qt::Key_F9);
        QTRY_VERIFY(popupShown(app, "paymentDialog"));
        // Adds a second payment next to the first. Payments are numbered from 0, so the new amount
        // field is paymentAmount:1, and it must exist before amounts are set.
        pos->payment()->split();
        QTRY_VERIFY(app.find(QStringLiteral("paymentAmount:1")));
        if (scene == QLatin1String("credit")) {
            // The method is chosen before the amounts: 50,00 stays on the first payment and 100,00
            // goes on credit. Amounts are texts with a decimal comma, as a user types them.
            pos->payment()->setMethod(1, QStringLiteral("credit"));
            pos->payment()->setAmount(0, QStringLiteral("50,00"));
            pos->payment()->setAmount(1, QStringLiteral("100,00"));
        } else {
            // Only the second amount is set here. The first is left as the dialog has it.
            pos->payment()->setAmount(1, QStringLiteral("100,00"));
        }
        if (scene == QLatin1String("change")) {
            // This scene really finishes the sale, since the change is shown afterwards. Pressing
            // before the button is enabled would do nothing, and finishing gets a longer wait of
            // 30 seconds.
            QTRY_VERIFY(app.find(QStringLiteral("paymentConfirm"))->isEnabled());
            app.click(app.find(QStringLiteral("paymentConfirm")));
            QTRY_VERIFY_WITH_TIMEOUT(popupShown(app, "changeDialog"), 30000);
        }
    } else if (scene == QLatin1String("weight")) {
        app.click(app.find(QStringLiteral("editLine:p08")));
        QTRY_VERIFY(popupShown(app, "weightDialog"));
    } else {
        app.click(app.find(QStringLiteral("cameraScanButton")));
        QTRY_VERIFY(app.find(QStringLiteral("noCameraText")) && app.find(QStringLiteral("noCameraText"))->isVisible());
    }
    // The name needs no width: each of these rows is drawn once per language, Portuguese at 1280
    // and English at 600.
    s.save(app.window(), QStringLiteral("pos-dialog-%1-%2").arg(scene, s.language));
}

// The live view of a webcam over a shop counter, or the page without a camera.
void posCamera(const Shot &s)
{
    const bool camera = s.name == QLatin1String("live");
    // Shared between the scene and the camera source that the page creates. It tells the source
    // which cameras exist, and later hands the scene the sink to which the page listens.
    auto cameras = std::make_shared<FakeCameraSource::State>();
    // Two cameras, so the live view is drawn with a choice between them. Without this the list
    // stays empty and the page must say that there is none.
    if (camera)
        cameras->cameras = {{"front", QStringLiteral("Câmara integrada")}, {"usb", QStringLiteral("Webcam USB")}};
    // The factory belongs to the class and not to this shop, so it must be set before the scanner
    // is opened, and it would stay in force for later rows. tearDown() clears it, also after a
    // failure.
    CameraScannerModel::setCameraSourceFactory([cameras] { return std::make_unique<FakeCameraSource>(cameras); });
    ShopFixture shop;
    posStock(shop);
    AppHarness app(shop);
    QVERIFY(openPos(s, app));
    app.click(app.find(QStringLiteral("cameraScanButton")));
    if (camera) {
        // The sink appears once the page has started the camera. The frame below is pushed into it
        // directly, so it must not be null.
        QTRY_VERIFY(cameras->sink);
        // A box on the counter, its label turned away from the camera.
        QImage view = cameraScene({}, {1280, 720});
        {
            // The painter lives in its own block, so painting is over before the image is turned
            // into a video frame.
            QPainter painter(&view);
            painter.fillRect(QRect(520, 250, 240, 200), QColor(196, 140, 76));
            painter.fillRect(QRect(560, 290, 160, 40), QColor(240, 236, 226));
        }
        // One frame is enough for a still picture. The view must then report itself visible before
        // it is saved.
        cameras->sink->setVideoFrame(videoFrame(view, QVideoFrameFormat::Format_XRGB8888));
        QTRY_VERIFY(app.read(QStringLiteral("cameraView"), "visible").toBool());
    } else {
        QTRY_VERIFY(app.find(QStringLiteral("noCameraText")) && app.read(QStringLiteral("noCameraText"), "visible").toBool());
    }
    s.save(app.window(), QStringLiteral("pos-camera-%1-%2-%3").arg(s.name, s.language, QString::number(s.width)));
}

// ---- Quotes: the list, a document and each of their dialogs.

bool wholeInside(QQuickItem *item, int width, int height)
{
    // Checks all four edges, without the tolerance that shown() allows. It returns a bool instead
    // of failing itself, so the caller can attach its own message or combine it with other
    // conditions.
    const QRectF box = sceneBox(item);
    return box.left() >= 0 && box.top() >= 0 && box.right() <= width && box.bottom() <= height;
}

void quotePages(const Shot &s)
{
    // One shop with four quotes is followed through the list, a detail with its dialogs, a
    // converted quote and an address that leads nowhere.
    const int width = s.width;
    ShopFixture shop;
    const QString user = administrator(shop);
    auto db = shop.db();
    db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code) "
                               "VALUES ('wh-1', 1, 1, 'device-abcd', ?, 'Loja', 'A01')"),
                {shop.companyId()});
    struct Seed {
        const char *id;
        const char *name;
        qint64 price;
    };
    // The first name is deliberately long, and its quote is the one opened in detail, so the
    // line's layout is tried with a text that must wrap or shorten.
    const Seed products[] = {
        {"p-oil", "Óleo de cozinha vegetal refinado, garrafa de 1 litro, caixa de 12 unidades", 215050},
        {"p-rice", "Arroz agulha 5 kg", 45000},
        {"p-sugar", "Açúcar castanho 1 kg", 9500},
    };
    for (const Seed &p : products) {
        // The cost is half the price by integer division: 215050 gives 107525.
        db->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, "
                                   "cost_minor, sale_minor) VALUES (?, 1, 1, 'device-abcd', ?, ?, ?, ?)"),
                    {QString::fromLatin1(p.id), shop.companyId(), QString::fromUtf8(p.name), p.price / 2, p.price});
        // 1000 units of each product, far more than the 12 units sold when a quote is converted.
        db->execute(QStringLiteral("INSERT INTO inventory_balances (product_id, warehouse_id, quantity_milli, updated_at) "
                                   "VALUES (?, 'wh-1', 1000000, 1)"),
                    {QString::fromLatin1(p.id)});
    }
    QuoteService service(*db, UuidGenerator::instance(), Clock::system());
    // Creates a quote of a single line at the product's current price and returns its id.
    // Quantities are in thousandths.
    auto make = [&](const char *kind, const Seed &p, qint64 quantityMilli) {
        return service
            .create(shop.companyId(), QStringLiteral("device-abcd"), QString::fromLatin1(kind),
                    {{QString::fromLatin1(p.id), QString::fromUtf8(p.name), quantityMilli, p.price}}, user,
                    QStringLiteral("wh-1"))
            .value();
    };
    // Two budgets and two quotes, so both kinds appear in the list, which is later expected to
    // have four rows. The ids of the third and first are not needed.
    make("budget", products[1], 3000);
    const QString sold = make("quote", products[2], 12000);
    make("budget", products[2], 1500);
    const QString shownQuote = make("quote", products[0], 24000);
    PosPaymentRecord cash;
    // Exactly the value of the quote to be sold: 12 units x 9500 = 114000, so nothing is left
    // owing and no change is due.
    cash.payments.push_back({QStringLiteral("cash"), 114000, std::nullopt});
    // Read back from the database, because the service takes the stored quote and make() returns
    // just its id.
    const Quote toSell = *db->selectRow(db->quotes(), QStringLiteral("WHERE id = ?"), {sold});
    QVERIFY(service.convert(toSell, cash, std::nullopt, user, AlertRefresher::none()).isSuccess());

    AppHarness app(shop);
    s.dress(app);
    auto save = [&](const QString &scene) {
        s.save(app.window(), QStringLiteral("quotes-%1-%2-%3").arg(scene).arg(width).arg(s.language));
    };
    auto openDialog = [&](const char *button, const char *dialog) {
        // The dialog is first shown and then reports "opened" once its entrance is over. Its
        // content is measured after that, since a dialog still growing would look smaller than it
        // is. A failed check ends this lambda only, and the scene goes on.
        app.click(app.find(QString::fromLatin1(button)));
        QTRY_VERIFY(popupShown(app, dialog));
        QObject *popup = app.currentPage()->findChild<QObject *>(QString::fromLatin1(dialog));
        QTRY_VERIFY(popup->property("opened").toBool());
        QQuickItem *box = qvariant_cast<QQuickItem *>(popup->property("contentItem"));
        QVERIFY(box && wholeInside(box, width, 800));
    };
    auto closeDialog = [&](const char *dialog) {
        // Escape leaves each dialog without confirming, so no quote is created, changed or deleted
        // by the scene.
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QTRY_VERIFY(!popupShown(app, dialog));
    };

    app.go(QStringLiteral("/quotes"));
    QVERIFY(app.waitForPage(QStringLiteral("QuotesPage")));
    QTRY_COMPARE(app.findAll(QStringLiteral("quoteRow:")).size(), 4);
    for (QQuickItem *row : app.findAll(QStringLiteral("quoteRow:")))
        QVERIFY(wholeInside(row, width, 800));
    save(QStringLiteral("list"));

    openDialog("newQuoteButton", "newQuoteDialog");
    save(QStringLiteral("create"));
    closeDialog("newQuoteDialog");

    app.go(QStringLiteral("/quotes/") + shownQuote);
    QVERIFY(app.waitForPage(QStringLiteral("QuoteDetailPage")));
    QTRY_VERIFY(app.find(QStringLiteral("quoteLine:0")));
    // The parts a user needs at once must be on the first screen without scrolling, hence the
    // check against the full 800 of height.
    for (const char *card : {"infoKind", "infoStatus", "infoDate", "infoTotal", "quoteLine:0", "convertQuote"})
        QVERIFY2(wholeInside(app.find(QString::fromLatin1(card)), width, 800), card);
    save(QStringLiteral("detail"));

    openDialog("editQuote", "editQuoteDialog");
    save(QStringLiteral("edit"));
    closeDialog("editQuoteDialog");

    openDialog("deleteQuote", "deleteQuoteDialog");
    save(QStringLiteral("delete"));
    closeDialog("deleteQuoteDialog");

    // Converting a quote asks for its payment first, so the button opens the same payment dialog
    // by name as the point of sale. It is closed again, and this quote stays unconverted.
    openDialog("convertQuote", "paymentDialog");
    save(QStringLiteral("payment"));
    closeDialog("paymentDialog");

    app.go(QStringLiteral("/quotes/") + sold);
    QVERIFY(app.waitForPage(QStringLiteral("QuoteDetailPage")));
    // Only the quote converted during the setup has a sale to refer to. This is the state the
    // earlier detail picture cannot show.
    QTRY_VERIFY(app.find(QStringLiteral("infoSale")) && app.find(QStringLiteral("infoSale"))->isVisible());
    save(QStringLiteral("converted"));

    app.go(QStringLiteral("/quotes/no-such-quote"));
    QVERIFY(app.waitForPage(QStringLiteral("QuoteDetailPage")));
    QTRY_VERIFY(app.find(QStringLiteral("quoteNotFound")) && app.find(QStringLiteral("quoteNotFound"))->isVisible());
    save(QStringLiteral("notfound"));
}

// ---- Sales: the list, a sale's detail, the deliveries page and their dialogs.

SaleLineInput saleLine(const QString &product, const QString &description, qint64 quantityMilli, qint64 priceMinor)
{
    // The fifth value is four fifths of the price, multiplied before dividing so that the integer
    // division drops as little as possible: 45000 gives 36000 and 9500 gives 7600.
    return {product, description, quantityMilli, priceMinor, priceMinor * 4 / 5, 0, 0};
}

void require(bool done, const char *what)
{
    // Throws because sellADay() returns a Day, where QVERIFY's bare return would not compile. It
    // also ends the scene at the failing step instead of drawing a day that is half built.
    if (!done)
        throw std::runtime_error(what);
}

// A grocery's day: paid sales, one on credit waiting for its goods, one
// partly returned, one cancelled.
struct Day {
    QString detail;  // three lines, one of them handed over in part
    QString pending; // nothing handed over yet
};

// Makes five sales through the program's own services. The amounts paid must match the lines, so a
// changed price or quantity means changing the payments too.
Day sellADay(SalesUiShop &shop)
{
    // The till is opened before the first sale, as several of them take cash.
    shop.openTill();
    const QString rice = QStringLiteral("Arroz Tio Lucas agulha 5 kg (UN)");
    const QString sugar = QStringLiteral("Açúcar castanho a granel (KG)");
    // Moves the shop's clock on by 7 minutes and 1.234 seconds, so the sales get different times
    // and a definite order in the list.
    const auto later = [&] { shop.clock.advanceMillis(7 * 60 * 1000 + 1234); };
    Day day;
    // 45000 paid with 50000 in cash, so this sale has change of 5000.
    shop.sell({saleLine(kArroz, rice, 1000, 45000)}, {paid(QStringLiteral("cash"), 50000)});
    later();
    const QString returned = shop.sell({saleLine(kArroz, rice, 3000, 45000)}, {paid(QStringLiteral("mpesa"), 135000)});
    // One of the three units comes back, which leaves the sale partly returned and not cancelled.
    require(shop.giveBack(returned, {{shop.itemOf(returned), 1000, true}}).isSuccess(), "return");
    later();
    const QString cancelled = shop.sell({saleLine(kAcucar, sugar, 2000, 9500)}, {paid(QStringLiteral("cash"), 19000)});
    later();
    require(shop.reverse(cancelled).isSuccess(), "reversal");
    later();
    // 12.5 kg x 9500 = 118750, of which 60000 is paid in cash and 58750 goes on credit. Its goods
    // stay undelivered for the deliveries page.
    day.pending = shop.sell({saleLine(kAcucar, sugar, 12500, 9500)},
                            {paid(QStringLiteral("cash"), 60000), paid(QStringLiteral("credit"), 58750)}, true, false);
    later();
    // 2 x 45000 + 1.75 x 9500 + 15000 = 121625, paid as 100000 in cash and 21625 by card.
    day.detail = shop.sell({saleLine(kArroz, rice, 2000, 45000), saleLine(kAcucar, sugar, 1750, 9500),
                            saleLine(kEntrega, QStringLiteral("Entrega ao domicílio"), 1000, 15000)},
                           {paid(QStringLiteral("cash"), 100000), paid(QStringLiteral("card"), 21625)}, false, false);
    // Ordered by rowid so that the first line entered, the rice, is the one taken. Without an
    // order the database could return any of the three.
    const SaleItem first =
        *shop.db->selectRow(shop.db->saleItems(), QStringLiteral("WHERE sale_id = ? ORDER BY rowid"), {day.detail});
    // Hands over 1 of the 2 units, so the detail page has one line that is partly delivered next
    // to two that are not.
    require(SaleDeliveryService(*shop.db, Clock::system()).deliver(first, 1000).isSuccess(), "delivery");
    return day;
}

// A narrower set of rights than the administrator's. sales.cancel is among them because the detail
// page is expected to show its cancel button, which the cancel dialog is opened from.
const QStringList kSalesRights{QStringLiteral("sales.create"), QStringLiteral("sales.cancel"),
                               QStringLiteral("products.view"), QStringLiteral("inventory.view")};

void salesGrab(const Shot &s, AppHarness &app, const QString &name)
{
    // The pointer leaves the page so no button shows its hover or tooltip.
    pointerAway(app.window(), QPoint(app.window()->width() - 2, app.window()->height() - 2));
    s.save(app.window(), name);
}

void salesPage(const Shot &s)
{
    const QString &page = s.name;
    // The shop is built with a clock that the seeding can move, and the harness below is given its
    // database directly.
    SalesUiShop shop(kSalesRights);
    const Day day = sellADay(shop);
    AppHarness app(shop.db);
    s.dress(app);

    // Names and not items: the page may rebuild its items while the picture settles, so they are
    // looked up again when measured.
    QStringList shown;
    if (page == QLatin1String("list")) {
        app.go(QStringLiteral("/sales"));
        QVERIFY(app.waitForPage(QStringLiteral("SalesPage")));
        // The five sales of the day. Fewer rows would mean that the list is still loading and
        // would leave some unchecked.
        QTRY_VERIFY(app.findAll(QStringLiteral("saleRow:")).size() >= 5);
        for (QQuickItem *row : app.findAll(QStringLiteral("saleRow:")))
            shown << row->objectName();
    } else if (page == QLatin1String("detail")) {
        app.go(QStringLiteral("/sales/") + day.detail);
        QVERIFY(app.waitForPage(QStringLiteral("SaleDetailPage")));
        auto *detail = app.currentPage()->findChild<SaleDetailModel *>();
        QTRY_VERIFY(detail && detail->state() == SaleDetailModel::Ready);
        // The model being ready does not yet mean that its buttons are drawn, so the cancel button
        // is waited for as well.
        QTRY_VERIFY(app.find(QStringLiteral("cancelSaleButton")) && app.find(QStringLiteral("cancelSaleButton"))->isVisible());
        for (const char *name : {"figureTotal", "figureProfit", "deliverAllButton", "cancelSaleButton"})
            shown << QString::fromLatin1(name);
    } else {
        app.go(QStringLiteral("/deliveries"));
        QVERIFY(app.waitForPage(QStringLiteral("DeliveriesPage")));
        QTRY_VERIFY(!app.findAll(QStringLiteral("deliveryCard:")).isEmpty());
        // On this page the buttons are measured rather than the cards, since they are what a
        // narrow window would push out.
        for (QQuickItem *button : app.findAll(QStringLiteral("deliverAll:")))
            shown << button->objectName();
    }
    // Measured once the picture is taken, when the page has settled.
    salesGrab(s, app, QStringLiteral("sales-%1-%2-%3").arg(page).arg(s.width).arg(s.language));
    for (const QString &name : shown)
        within(app, name, app.window()->width());
    // A card's number and its date and total are read whole.
    for (const char *prefix : {"deliveryNumber:", "deliverySaleLine:"}) {
        // Runs for all three pages, but finds these labels only where delivery cards exist, so
        // elsewhere the loop has nothing to do.
        for (QQuickItem *label : app.findAll(QString::fromLatin1(prefix)))
            QVERIFY2(!label->property("truncated").toBool(), qPrintable(label->objectName()));
    }
}

// Every row opens one dialog, checks that it lies wholly in the window and saves it. The dialogs
// start from the detail page, except the one opened from a card on the deliveries page.
void salesDialog(const Shot &s)
{
    const QString &scene = s.name;
    SalesUiShop shop(kSalesRights);
    const Day day = sellADay(shop);
    AppHarness app(shop.db);
    auto printer = std::make_shared<RecordingPrintDialog>();
    // The recording dialog reports that no printer exists. The noPrinter row needs that answer;
    // the rows for the other dialogs do not print.
    printer->printer = false;
    app.container().documents()->setPrintDialog(printer);
    s.dress(app);

    QString dialogName;
    if (scene == QLatin1String("deliveriesAll")) {
        app.go(QStringLiteral("/deliveries"));
        QVERIFY(app.waitForPage(QStringLiteral("DeliveriesPage")));
        QTRY_VERIFY(!app.findAll(QStringLiteral("deliverAll:")).isEmpty());
        // Any card will do, so the first one found is used. The dialog has the same name as the
        // one opened from the detail page.
        app.click(app.findAll(QStringLiteral("deliverAll:")).first());
        dialogName = QStringLiteral("deliverAllDialog");
    } else {
        app.go(QStringLiteral("/sales/") + day.detail);
        QVERIFY(app.waitForPage(QStringLiteral("SaleDetailPage")));
        auto *detail = app.currentPage()->findChild<SaleDetailModel *>();
        QTRY_VERIFY(detail && detail->state() == SaleDetailModel::Ready);
        // The button for delivering one line is created with the list of lines, so those must
        // exist before it is looked up.
        QVERIFY(app.waitForDelegates());
        // The two chains must be kept in step: this one gives the button and the next the dialog
        // it opens. A name known to neither falls through to printing.
        const QString opener = scene == QLatin1String("return")       ? QStringLiteral("returnButton")
                             : scene == QLatin1String("cancel")       ? QStringLiteral("cancelSaleButton")
                             : scene == QLatin1String("deliver")      ? QStringLiteral("deliverItem:Arroz Tio Lucas agulha 5 kg (UN)")
                             : scene == QLatin1String("deliverAll")   ? QStringLiteral("deliverAllButton")
                                                                      : QStringLiteral("printButton");
        dialogName = scene == QLatin1String("return")       ? QStringLiteral("returnDialog")
                   : scene == QLatin1String("cancel")       ? QStringLiteral("cancelSaleDialog")
                   : scene == QLatin1String("deliver")      ? QStringLiteral("deliverDialog")
                   : scene == QLatin1String("deliverAll")   ? QStringLiteral("deliverAllDialog")
                                                            : QStringLiteral("noPrinterDialog");
        QTRY_VERIFY(app.find(opener) && app.find(opener)->isVisible());
        app.click(app.find(opener));
    }
    QTRY_VERIFY(popupShown(app, qPrintable(dialogName)));
    QObject *dialog = app.currentPage()->findChild<QObject *>(dialogName);
    QVERIFY(dialog);
    // The refusal below is typed into the focused field, and the dialog is measured, so it must be
    // fully open first.
    QTRY_VERIFY(dialog->property("opened").toBool());
    if (scene == QLatin1String("return")) {
        // A refusal under the fields, as a user would meet it.
        QTest::keyClick(app.window(), Qt::Key_A, Qt::ControlModifier);
        // The rice is sold in whole units, and 1,5 of them must be refused. The earlier select-all
        // makes the typed text replace what the field already holds.
        typeText(app.window(), QStringLiteral("1,5"));
        app.click(app.find(QStringLiteral("returnDialogAccept")));
        QTRY_VERIFY(app.find(QStringLiteral("returnDialogError"))->isVisible());
    }
    // A dialog sits on the window's overlay, which covers the window.
    const QRectF box(dialog->property("x").toReal(), dialog->property("y").toReal(), dialog->property("width").toReal(),
                     dialog->property("height").toReal());
    QVERIFY2(QRectF(0, 0, app.window()->width(), app.window()->height()).contains(box),
             qPrintable(QStringLiteral("%1 x %2 at %3,%4").arg(box.width()).arg(box.height()).arg(box.x()).arg(box.y())));
    salesGrab(s, app, QStringLiteral("sales-dialog-%1-%2-%3").arg(scene).arg(s.width).arg(s.language));
}

// ---- The settings pages and the colour picker.

void settingsPages(const Shot &s)
{
    // Goes through the settings in one harness. Dialogs that would change or remove data are
    // always left by their cancel button, so the later pages still find the shop as it was seeded.
    const int width = s.width;
    const QString &language = s.language;
    ShopFixture shop;
    administrator(shop);
    const QString company = shop.companyId();
    // Rates are in basis points: 1600 is 16 % and 1650 is 16.5 %, which makes the page show a
    // decimal. One rate is included in prices and the other is not.
    shop.db()->execute(QStringLiteral("INSERT INTO tax_rates (id, created_at, updated_at, version, device_id, "
                                      "company_id, name, rate_basis_points, price_includes_tax, active) VALUES "
                                      "('t1', 1, 1, 1, 'd', ?, 'IVA', 1600, 1, 1), "
                                      "('t2', 2, 2, 1, 'd', ?, 'IVA reduzido', 1650, 0, 1)"),
                       {company, company});

    AppHarness app(shop);
    s.dress(app);
    // Finds a part, scrolls to it and waits until it lies between the window's left and right
    // edges. Callers also use it just to scroll, since the picture saved next shows the page at
    // that position.
    auto inside = [&](const QString &objectName) {
        QTRY_VERIFY2(app.find(objectName), qPrintable(objectName));
        QQuickItem *item = app.find(objectName);
        scrollIntoView(item);
        // Layouts and the page's entrance settle first.
        QTRY_VERIFY2_WITH_TIMEOUT(
            [&] {
                // Measured again on each attempt, because a page that is still sliding in may
                // stand outside the window for some frames.
                const QRectF box = sceneBox(item);
                return box.left() >= 0 && box.right() <= width;
            }(),
            qPrintable(objectName), 30000);
    };
    auto save = [&](const QString &scene) {
        s.save(app.window(), QStringLiteral("%1-%2-%3").arg(scene).arg(width).arg(language));
    };

    app.go(QStringLiteral("/settings"));
    QVERIFY(app.waitForPage(QStringLiteral("SettingsPage")));
    inside(QStringLiteral("paletteResetButton"));
    inside(QStringLiteral("primaryColor_custom"));
    // Two pictures of one long page: the last inside() call decides what each of them shows.
    save(QStringLiteral("settings-top"));
    inside(QStringLiteral("shutdownTile"));
    save(QStringLiteral("settings-bottom"));

    app.click(app.find(QStringLiteral("shutdownTile")));
    QTRY_VERIFY(popupShown(app, "shopShutdownDialog"));
    // The confirmation phrase depends on the language drawn. First it is typed one letter short,
    // to picture the hint under the field.
    retype(app, QStringLiteral("shutdownConfirmation"), language == u"en" ? QStringLiteral("shut down stor")
                                                                            : QStringLiteral("desligar loj"));
    inside(QStringLiteral("shutdownPhraseError"));
    save(QStringLiteral("shutdown-dialog-typing"));
    // Now the whole phrase, so that the second picture shows the dialog filled in. The confirm
    // button is scrolled to and measured, and never pressed.
    retype(app, QStringLiteral("shutdownConfirmation"), language == u"en" ? QStringLiteral("SHUT DOWN STORE")
                                                                            : QStringLiteral("DESLIGAR LOJA"));
    retype(app, QStringLiteral("shutdownPin"), QStringLiteral("1234"));
    inside(QStringLiteral("shutdownConfirm"));
    save(QStringLiteral("shutdown-dialog"));
    // Leaves by cancel, which keeps the shop running for the rest of the scene.
    app.click(app.find(QStringLiteral("shutdownCancel")));
    QTRY_VERIFY(!popupShown(app, "shopShutdownDialog"));

    inside(QStringLiteral("demoDataTile"));
    app.click(app.find(QStringLiteral("demoDataTile")));
    QTRY_VERIFY(popupShown(app, "demoDataDialog"));
    inside(QStringLiteral("demoDataContinue"));
    save(QStringLiteral("demo-dialog"));
    app.click(app.find(QStringLiteral("demoDataCancel")));
    QTRY_VERIFY(!popupShown(app, "demoDataDialog"));

    // Any of the custom colour buttons leads to the same picker; this one sits among the
    // background colours. Cancelling leaves the palette unchanged, so the following pages are
    // drawn in the same colours.
    inside(QStringLiteral("backgroundColor_custom"));
    app.click(app.find(QStringLiteral("backgroundColor_custom")));
    QTRY_VERIFY(popupShown(app, "colorPicker"));
    inside(QStringLiteral("colorPickerUse"));
    inside(QStringLiteral("colorPickerHue"));
    save(QStringLiteral("color-picker"));
    app.click(app.find(QStringLiteral("colorPickerCancel")));
    QTRY_VERIFY(!popupShown(app, "colorPicker"));

    app.go(QStringLiteral("/settings/company"));
    QVERIFY(app.waitForPage(QStringLiteral("CompanySettingsPage")));
    // The form is filled after the page appears. Waiting for the stored trade name keeps the
    // picture from showing empty fields.
    QTRY_COMPARE(app.read(QStringLiteral("companyTradeNameInput"), "text").toString(),
                 QStringLiteral("Mercearia Tembe"));
    inside(QStringLiteral("companyLogoBox"));
    save(QStringLiteral("company-top"));
    inside(QStringLiteral("companySaveButton"));
    save(QStringLiteral("company-bottom"));

    app.go(QStringLiteral("/settings/printing"));
    QVERIFY(app.waitForPage(QStringLiteral("PrintingSettingsPage")));
    QTRY_VERIFY(app.read(QStringLiteral("printingTestButton"), "visible").toBool());
    // The port field is checked next, so the printer type is set to the entry that asks for one.
    // It is set by index, so a new entry placed in front of it would select another type.
    app.find(QStringLiteral("printerType"))->setProperty("currentIndex", 1);
    inside(QStringLiteral("printerPortInput"));
    inside(QStringLiteral("printingTestButton"));
    save(QStringLiteral("printing"));

    app.go(QStringLiteral("/settings/business-rules"));
    QVERIFY(app.waitForPage(QStringLiteral("BusinessRulesPage")));
    // One row for each of the two rates inserted above.
    QTRY_COMPARE(app.findAll(QStringLiteral("taxRow_")).size(), 2);
    inside(QStringLiteral("addTaxButton"));
    save(QStringLiteral("business-rules"));
    app.click(app.find(QStringLiteral("addTaxButton")));
    QTRY_VERIFY(popupShown(app, "taxDialog"));
    inside(QStringLiteral("taxDialogAdd"));
    save(QStringLiteral("tax-dialog"));
}

// ---- Onboarding, the start page and the users screen; each also checks that
// the page's main parts lie inside the window.

// What a signed-in shop shows besides the pages: the parts that must lie
// inside the window's width.
struct SignIn {
    const char *page;      // the page the scene waits for
    QStringList parts;     // what must show inside the window's width
};

// Draws the first-run page, the sign-in page or the users page, depending on `what`. The row's
// name further selects a prepared state, such as the wait after wrong PINs, or a dialog to open.
// The parts in `what` are measured at the end.
void signIn(const Shot &s, const SignIn &what)
{
    const QString &scene = s.name;
    const int width = s.width;
    ShopFixture shop;
    // With an empty database the program opens on the onboarding page by itself, so that row skips
    // all the seeding.
    if (scene != QLatin1String("onboarding")) {
        AppDatabase &db = *shop.db();
        // Uses the same service as the first-run page, so company, administrator and roles are as
        // a real installation has them.
        QVERIFY(SetupCompany(db, UuidGenerator::instance(), Clock::system())
                    .call(QStringLiteral("Ana Tembe"), QStringLiteral("MZN"), QStringLiteral("2468"),
                          QStringLiteral("Mercearia Tembe"), QStringLiteral("ana"))
                    .isSuccess());
        DefaultSellerAccount seller;
        seller.pin = QStringLiteral("7319");
        // Adds the seller's account, which the users page is expected to list as "vendedor".
        ensureDefaultSeller(db, seller, UuidGenerator::instance(), Clock::system());
        // A custom role and an inactive user of it.
        shop.db()->execute(QStringLiteral("INSERT INTO roles (id, created_at, updated_at, device_id, company_id, name) "
                                          "SELECT 'role-caixa', 1, 1, 'd', id, 'Caixa' FROM companies"));
        shop.db()->execute(QStringLiteral("INSERT INTO role_permissions (role_id, permission_code) VALUES "
                                          "('role-caixa', 'sales.create'), ('role-caixa', 'products.view')"));
        // The company's id is taken from the table, which works because there is a single company.
        // active is 0, so the list also has an inactive user to show.
        shop.db()->execute(QStringLiteral("INSERT INTO users (id, created_at, updated_at, device_id, company_id, role_id, "
                                          "name, username, active) SELECT 'u-marta', 1, 1, 'd', id, 'role-caixa', "
                                          "'Marta Sitoe', 'marta', 0 FROM companies"));
        const auto admin = shop.db()->selectFirst(QStringLiteral("SELECT id FROM users WHERE username = 'ana'"));
        // Stored for the administrator, who needs to be the remembered user when the start page or
        // the users page opens.
        shop.storeSession(admin->at(0).toText());
        if (scene == QLatin1String("wait")) {
            // Three wrong PINs a moment ago.
            shop.setSetting(QStringLiteral("security.pin_attempts.") + admin->at(0).toText(),
                            QStringLiteral("{\"failures\":3,\"lastFailureAt\":%1}")
                                .arg(QDateTime::currentSecsSinceEpoch()));
        }
    }
    AppHarness app(shop);
    s.dress(app);

    const QString pageName = QString::fromLatin1(what.page);
    // The start and onboarding pages come up by themselves. Only the users page has to be asked
    // for, and it depends on the permissions being loaded.
    if (pageName == QLatin1String("UsersPage")) {
        app.go(QStringLiteral("/settings/users"));
        QVERIFY(app.waitForPermissions());
    }
    QVERIFY(app.waitForPage(pageName, 10000));
    if (pageName == QLatin1String("UsersPage")) {
        // The list loads after the page is shown.
        for (const char *user : {"ana", "vendedor", "marta"})
            QTRY_VERIFY(app.find(QStringLiteral("userRow:") + QLatin1String(user)));
    }

    // Clicks the opener and waits for the entrance to finish. The dialog is searched for in the
    // whole window and not just in the current page.
    auto openAndWait = [&](const QString &button, const QString &dialogName) {
        app.click(app.find(button));
        QObject *dialog = app.window()->findChild<QObject *>(dialogName);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
    };
    if (scene == QLatin1String("recovery")) {
        // Drawn as on a computer whose biometrics work: the button is disabled here.
        QObject *dialog = app.window()->findChild<QObject *>(QStringLiteral("pinRecoveryDialog"));
        QVERIFY(dialog);
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("opened").toBool());
    } else if (scene == QLatin1String("set-pin")) {
        QObject *dialog = app.window()->findChild<QObject *>(QStringLiteral("pinSetupDialog"));
        QVERIFY(dialog);
        // Opened through its own function, as no button leads to it in this state.
        QMetaObject::invokeMethod(dialog, "openFresh");
        QTRY_VERIFY(dialog->property("opened").toBool());
    } else if (scene == QLatin1String("new-user")) {
        openAndWait(QStringLiteral("addUserButton"), QStringLiteral("newUserDialog"));
    } else if (scene == QLatin1String("new-role")) {
        openAndWait(QStringLiteral("newRoleButton"), QStringLiteral("roleDialog"));
    } else if (scene == QLatin1String("change-pin")) {
        // The button carries the user's login name, so this changes the seller's PIN and not the
        // administrator's.
        openAndWait(QStringLiteral("changePin:vendedor"), QStringLiteral("changePinDialog"));
    }

    s.save(app.window(), QStringLiteral("signin-%1-%2-%3").arg(scene).arg(width).arg(s.language));
    if (scene == QLatin1String("onboarding")) {
        // The end of the form, with its button.
        QQuickItem *button = app.find(QStringLiteral("startButton"));
        // Everything below needs the button, and the walk starts from its parent.
        QVERIFY(button);
        // Goes up the parents to the first scrolling area and moves it to its end. The lower limit
        // of 0 covers a form shorter than the window, where the difference would be negative. The
        // class is matched by name, since it is not a public Qt type.
        for (QQuickItem *p = button->parentItem(); p; p = p->parentItem()) {
            if (p->inherits("QQuickFlickable")) {
                p->setProperty("contentY", std::max<qreal>(0, p->property("contentHeight").toReal() - p->height()));
                break;
            }
        }
        s.save(app.window(), QStringLiteral("signin-onboarding-end-%1-%2").arg(width).arg(s.language));
        // After scrolling, the button must end above the window's lower edge; `within` does not
        // look at the height.
        QVERIFY(sceneBox(button).bottom() <= 800);
    }

    // The main parts sit inside the window's width.
    for (const QString &name : what.parts)
        within(app, name, width + 0.5, true);
}

// ---- The synchronisation page in each state and its dialogs, and the
// first-run recovery; the buttons and dialogs lie inside the window.

QObject *named(AppHarness &app, const QString &objectName)
{
    // Searches all objects and not just visual items, since dialogs are not items. When several
    // share the name the last one found is returned, and null when there is none.
    const QList<QObject *> found = app.window()->findChildren<QObject *>(objectName);
    return found.isEmpty() ? nullptr : found.last();
}

// Four blocks, each with its own harness: without an account, connected, without a configured
// client, and the first run of a new computer. The first three share one shop, so settings stored
// in one block are still there in the next. Each harness is gone before the service is configured
// again.
void syncPages(const Shot &s)
{
    const int width = s.width;
    const QString &language = s.language;
    // Started by whichever look comes first and then reused. The others just take the running
    // server.
    if (!s.suite.google) {
        s.suite.google = std::make_unique<LoopbackGoogle>();
        QVERIFY(s.suite.google->start());
    }
    LoopbackGoogle &google = *s.suite.google;
    // New for each look, so no account or key is left from the previous one and the first block
    // starts unconnected.
    auto storage = std::make_shared<InMemorySecureStorage>();
    auto secrets = std::make_shared<SecureVaultSecrets>(storage);
    // The service is one instance for the whole process, so it is pointed at this look's storage
    // and at the local server before any harness is created.
    GoogleDriveAuthService::instance().configure(secrets, loopbackSettings(google), makeBrowserOpener(QString()));

    ShopFixture shop;
    administrator(shop);

    auto save = [&](AppHarness &app, const QString &scene) {
        s.save(app.window(), QStringLiteral("sync-%1-%2-%3").arg(scene).arg(width).arg(language));
    };
    auto inside = [&](AppHarness &app, const QString &objectName) { within(app, objectName, width); };
    auto popupInside = [&](AppHarness &app, const char *objectName) {
        QTRY_VERIFY2(popupShown(app, objectName), objectName);
        QObject *popup = named(app, QString::fromLatin1(objectName));
        QVERIFY(popup);
        // A dialog is not an item and has no scene box, so its own position and width are read.
        // They are measured from the window's left edge.
        const qreal x = popup->property("x").toReal();
        QVERIFY2(x >= 0 && x + popup->property("width").toReal() <= width, objectName);
    };
    auto close = [&](AppHarness &app, const char *objectName) {
        // Closed by its own method, so the buttons of the dialog have no effect on the shop.
        QMetaObject::invokeMethod(named(app, QString::fromLatin1(objectName)), "close");
        QTRY_VERIFY(!popupShown(app, objectName));
    };

    // Local mode, then the page with a failure, and the key dialogs.
    {
        // Stored before the harness exists, so that the page finds the failure when it opens.
        shop.setSetting(QStringLiteral("sync.last_failure"),
                        QStringLiteral("{\"at\":\"2026-03-05T07:07:00.000Z\",\"message\":\"A chave desta loja foi "
                                       "alterada noutro aparelho. Toque em Sincronizar e introduza a nova chave.\"}"));
        AppHarness app(shop);
        s.dress(app);
        app.go(QStringLiteral("/settings/sync"));
        QVERIFY(app.waitForPage(QStringLiteral("SyncPage")));
        QTRY_VERIFY(app.find(QStringLiteral("syncFailureBox"))->isVisible());
        inside(app, QStringLiteral("syncMainButton"));
        inside(app, QStringLiteral("syncFailureBox"));
        save(app, QStringLiteral("local-failed"));

        QObject *keyDialog = named(app, QStringLiteral("recoveryKeyDialog"));
        // The dialogs are called as the page would call them. The arguments are wrapped as
        // QVariant because QML functions take untyped parameters; with plain strings the call
        // would not be matched.
        QMetaObject::invokeMethod(keyDialog, "ask", Q_ARG(QVariant, QStringLiteral("Atualizar chave da loja")));
        popupInside(app, "recoveryKeyDialog");
        // A text that cannot be a recovery key, to picture the refusal under the field.
        retype(app, QStringLiteral("recoveryKeyField"), QStringLiteral("abc"));
        app.click(app.find(QStringLiteral("recoveryKeySubmit")));
        QTRY_VERIFY(app.find(QStringLiteral("recoveryKeyError"))->isVisible());
        save(app, QStringLiteral("dialog-enter-key"));
        close(app, "recoveryKeyDialog");

        // A newly made key, so each run's picture shows a different one at its real length.
        QMetaObject::invokeMethod(named(app, QStringLiteral("newShopKeyDialog")), "ask",
                                  Q_ARG(QVariant, VaultCipher::newRecoveryKey()));
        popupInside(app, "newShopKeyDialog");
        save(app, QStringLiteral("dialog-protect-shop"));
        close(app, "newShopKeyDialog");

        QMetaObject::invokeMethod(
            named(app, QStringLiteral("recoveryKeyShowDialog")), "show", Q_ARG(QVariant, VaultCipher::newRecoveryKey()),
            Q_ARG(QVariant, QStringLiteral("Nova chave da loja")),
            Q_ARG(QVariant, QStringLiteral("Importante: informe esta chave em todos os dispositivos associados à loja "
                                           "(Sincronização → Atualizar chave) para que continuem a sincronizar. Até "
                                           "lá, esses dispositivos não enviam nem recebem alterações. Guarde a chave "
                                           "num local seguro.")));
        popupInside(app, "recoveryKeyShowDialog");
        save(app, QStringLiteral("dialog-new-key"));
        close(app, "recoveryKeyShowDialog");
    }

    // Connected, with a last success, pending changes, conflicts and files
    // refused by the operation log; the confirmations of the key change and
    // the disconnection, and the operation log's key shown.
    {
        // Recorded as a failed run records it: the sentence with its values.
        shop.setSetting(QStringLiteral("sync.last_failure"),
                        BackgroundSyncCoordinator::failureRecord(
                            Sentence{QString::fromUtf8(kRefusedMessage), {QStringLiteral("2"), QStringLiteral("3")}},
                            QStringLiteral("2026-03-05T07:07:00.000Z"))
                            .toJsonText());
        shop.setSetting(QStringLiteral("sync.last_success"),
                        QStringLiteral("{\"at\":\"2026-03-05T07:07:00.000Z\",\"summary\":\"x\"}"));
        // Two changes waiting to be sent, which the page counts as pending.
        shop.db()->execute(QStringLiteral(
            "INSERT INTO sync_operations (operation_id, entity_type, entity_id, operation, device_id, payload_json, "
            "checksum, version, status, created_at) VALUES ('op1','product','p','UPDATE','d','{}','x',1,'pending',1),"
            "('op2','product','p','UPDATE','d','{}','x',1,'pending',1)"));
        // One conflict open and one waiting. The remote data holds the name or document number by
        // which the page can describe each of them, and both are expected in the list.
        shop.db()->execute(QStringLiteral(
            "INSERT INTO sync_conflicts (id, entity_type, entity_id, local_payload_json, remote_payload_json, status, "
            "created_at) VALUES ('k1','products','p-1','{}','{\"data\":{\"name\":\"Arroz 5 kg\"}}','open',100),"
            "('k2','sales','s-9','{}','{\"data\":{\"document_number\":\"VEN-2026-000004-BBBB\"}}','waiting',200)"));
        // The sign-in is stored as if made earlier. The token comes from the running server, so it
        // will be recognised there. Writing is asynchronous, and the wait makes sure that it is
        // done before the program starts and reads it.
        secrets
            ->write(QStringLiteral("oauth"),
                    QStringLiteral("{\"refreshToken\":\"%1\",\"clientId\":\"%2\",\"accountId\":\"account-1\"}")
                        .arg(google.issueRefreshToken(QStringLiteral("account-1")), google.clientId()))
            .waitForFinished();
        AppHarness app(shop);
        s.dress(app);
        app.go(QStringLiteral("/settings/sync"));
        QVERIFY(app.waitForPage(QStringLiteral("SyncPage")));
        // Being connected is worked out after the page is shown, which takes a round trip to the
        // local server, hence the longer wait.
        QTRY_VERIFY_WITH_TIMEOUT(app.read(QStringLiteral("SyncPage"), "connected").toBool(), 30000);
        QTRY_COMPARE(app.findAll(QStringLiteral("syncConflict_")).size(), 2);
        // The stored failure is a sentence with two separate values. The page must put 2 and 3
        // into it in the language drawn and not show a text fixed when it was recorded.
        QTRY_VERIFY(app.read(QStringLiteral("syncLastFailure"), "text")
                        .toString()
                        .contains(language == u"en" ? QStringLiteral("2 files and 3 changes")
                                                    : QStringLiteral("2 arquivos e 3 alterações")));
        inside(app, QStringLiteral("syncFailureBox"));
        for (const char *name : {"syncDisconnectButton", "syncShowKeyButton", "syncRotateKeyButton",
                                 "syncUpdateKeyButton", "syncMainButton"})
            inside(app, QString::fromLatin1(name));
        save(app, QStringLiteral("connected"));
        QQuickItem *conflicts = app.find(QStringLiteral("syncConflictsCard"));
        scrollIntoView(conflicts);
        inside(app, QStringLiteral("syncConflictsCard"));
        save(app, QStringLiteral("connected-conflicts"));

        // Opened and closed without confirming, so the key is not changed and the account stays
        // connected for the pictures that follow.
        QMetaObject::invokeMethod(named(app, QStringLiteral("rotateKeyDialog")), "open");
        popupInside(app, "rotateKeyDialog");
        save(app, QStringLiteral("dialog-rotate"));
        close(app, "rotateKeyDialog");

        QMetaObject::invokeMethod(named(app, QStringLiteral("disconnectDialog")), "open");
        popupInside(app, "disconnectDialog");
        save(app, QStringLiteral("dialog-disconnect"));
        close(app, "disconnectDialog");

        // The key is stored under the shop and the account, so the account must be the one of the
        // sign-in above. It is added only now and waited for, since the button clicked next has to
        // find it.
        secrets->write(DriveVaultService::keySecretName(shop.companyId(), QStringLiteral("account-1")),
                       VaultCipher::newRecoveryKey())
            .waitForFinished();
        QQuickItem *show = app.find(QStringLiteral("syncShowKeyButton"));
        scrollIntoView(show);
        app.click(show);
        popupInside(app, "recoveryKeyShowDialog");
        save(app, QStringLiteral("dialog-show-key"));
        close(app, "recoveryKeyShowDialog");
    }

    // An installation without a Google client.
    {
        // The settings the program comes with, in place of the local server's. This comes after
        // the connected block, whose harness has already been destroyed.
        GoogleDriveAuthService::instance().configure(secrets, GoogleServiceSettings::defaults(),
                                                     makeBrowserOpener(QString()));
        // The same shop as before, but with a background that stays offline.
        AppHarness app(shop.db(), std::make_shared<OfflineSyncBackground>(secrets));
        s.dress(app);
        app.go(QStringLiteral("/settings/sync"));
        QVERIFY(app.waitForPage(QStringLiteral("SyncPage")));
        QTRY_VERIFY(app.find(QStringLiteral("syncNotSetUp"))->isVisible());
        inside(app, QStringLiteral("syncNotSetUp"));
        save(app, QStringLiteral("not-set-up"));
    }

    // The first run of a new computer: the recovery button and the shop choice.
    {
        // A second shop without a company, so the program starts with the onboarding page instead
        // of the sync page's owner.
        ShopFixture fresh;
        AppHarness app(fresh);
        s.dress(app);
        QVERIFY(app.waitForPage(QStringLiteral("OnboardingPage")));
        QQuickItem *recover = app.find(QStringLiteral("recoverFromDriveButton"));
        scrollIntoView(recover);
        inside(app, QStringLiteral("recoverFromDriveButton"));
        save(app, QStringLiteral("onboarding-recover"));
        // Two shops of one name, told apart by their dates.
        const QVariant shops = QStringList{QStringLiteral("Mercearia Tembe"), QStringLiteral("Mercearia Tembe")};
        // Goes with the list of names position by position: the first detail describes the first
        // shop. The two lists must have the same length.
        const QVariant details = QStringList{
            QStringLiteral("No Drive desde 05/03/2026 · última alteração em 12/05/2026 14:05"),
            QStringLiteral("No Drive desde 20/11/2025 · sem alterações enviadas")};
        // The dialog is asked directly, with made-up shops, so nothing needs to be stored on the
        // server for the choice to appear.
        QMetaObject::invokeMethod(named(app, QStringLiteral("driveStoreDialog")), "ask", Q_ARG(QVariant, shops),
                                  Q_ARG(QVariant, details));
        popupInside(app, "driveStoreDialog");
        save(app, QStringLiteral("dialog-choose-shop"));
        close(app, "driveStoreDialog");
    }
}

// ---- The table.

QList<Look> themed(const QList<Look> &looks)
{
    // Replaces each look by a light and a dark one next to each other, whatever theme it had: six
    // looks become twelve.
    QList<Look> both;
    for (const Look &look : looks) {
        both.push_back({look.width, look.language, Theme::Light});
        both.push_back({look.width, look.language, Theme::Dark});
    }
    return both;
}

// Gives all the looks one theme, without adding any. The list is taken by value, so the caller's
// own is not changed.
QList<Look> lit(QList<Look> looks, Theme theme = Theme::Light)
{
    for (Look &look : looks)
        look.theme = theme;
    return looks;
}

// Built on the first call and the same from then on. rows() passes positions in this list to
// draw(), so its order must not change during a run. The order of the rows is also the order in
// which a group is drawn.
const QList<Row> &table()
{
    static const QList<Row> rows = [] {
        QList<Row> r;
        r.push_back({"shell", {}, themed(everyLook()), shellSurfaces});
        for (const char *scene : {"quick-actions", "search", "alert", "more-sheet", "seller", "denied"}) {
            // Compared as text: with two plain char pointers the comparison would look at the
            // addresses. The sheet is opened from the bottom bar, so this scene alone needs the
            // narrow window.
            const int width = scene == std::string_view("more-sheet") ? 600 : 1280;
            r.push_back({"shell", QString::fromLatin1(scene), themed({{width, {}}}), frames});
        }

        r.push_back({"alerts", {}, everyLook(), alertCentre});
        r.push_back({"backups", {}, everyLook(), backupPages});

        for (const char *scene : {"products", "products-grid", "products-empty", "new-product", "archive", "quick-name",
                                  "detail", "detail-stock", "detail-movements", "set-quantity", "edit", "edit-lots",
                                  "not-found", "categories", "period"})
            r.push_back({"catalog", QString::fromLatin1(scene), everyLook(), catalogScene});

        r.push_back({"finance", {}, everyLook(), financePages});

        const struct {
            const char *name;
            const char *location;
            const char *page;
            const char *ready;
        } stockPages[] = {
            {"inventory", "/inventory", "InventoryPage", "inventoryRow:Arroz Tio 5 kg"},
            {"product-stock", "/inventory/product/p0", "InventoryProductPage", ""},
            {"warehouses", "/warehouses", "WarehousesPage", "warehouseRow:D01"},
            {"transfers", "/transfers", "TransfersPage", "transferRow:TRF-000001"},
            {"counts", "/inventory/counts", "StockCountsPage", "countRow:INV-000001"},
            {"count", "/inventory/counts/sc-1", "StockCountDetailPage", "countLine:Arroz Tio 5 kg"},
            {"lots", "/inventory/lots", "LotsPage", ""},
            {"movements", "/inventory/adjustments", "MovementsPage", ""},
            {"recent-entries", "/inventory/recent-entries", "RecentEntriesPage", ""},
        };
        // The name is the row's and also the picture's, while the scene itself is made by
        // inventoryPage() for this page.
        for (const auto &p : stockPages)
            r.push_back({"inventory", QString::fromLatin1(p.name), everyLook(), inventoryPage(p.location, p.page, p.ready)});

        r.push_back({"pos", QStringLiteral("page"), lit(everyLook()), posPage});
        // The dialogs once per language, Portuguese wide and English narrow;
        // the change is drawn dark.
        for (const char *scene : {"payment", "credit", "weight", "change", "camera"}) {
            // The theme is chosen once per scene and applies to both of its looks.
            const Theme theme = scene == std::string_view("change") ? Theme::Dark : Theme::Light;
            r.push_back({"pos", QString::fromLatin1(scene), lit({{1280, QStringLiteral("pt")}, {600, QStringLiteral("en")}}, theme),
                         posDialog});
        }
        // The row's name is what posCamera() reads to decide whether any camera exists.
        for (const char *camera : {"live", "none"})
            r.push_back({"pos", QString::fromLatin1(camera), lit(everyLook({1280, 900, 600})), posCamera});

        r.push_back({"purchasing", {}, everyLook(), purchasingPages});
        r.push_back({"quotes", {}, everyLook(), quotePages});

        for (const char *page : {"list", "detail", "deliveries"})
            r.push_back({"sales", QString::fromLatin1(page), everyLook(), salesPage});
        for (const char *scene : {"return", "cancel", "deliver", "deliverAll", "noPrinter", "deliveriesAll"})
            r.push_back({"sales", QString::fromLatin1(scene), everyLook(), salesDialog});

        r.push_back({"settings", {}, everyLook(), settingsPages});

        // Each entry pairs a scene name, on which signIn() branches, with the page it must reach
        // and the parts to measure. The dialog rows have no parts, as the dialog covers the page.
        const struct {
            const char *scene;
            SignIn what;
            QList<Look> looks;
        } signIns[] = {
            {"onboarding", {"OnboardingPage", {"onboardingCard", "startButton"}}, everyLook()},
            {"startup", {"StartupPage", {"signInCard", "unlockButton", "loginBrand"}}, everyLook()},
            {"wait", {"StartupPage", {"signInCard", "pinWait", "unlockButton"}}, everyLook()},
            {"users", {"UsersPage", {"usersList", "addUserButton"}}, everyLook()},
            // The dialogs, once per language.
            {"recovery", {"StartupPage", {}}, everyLook({900})},
            {"set-pin", {"StartupPage", {}}, everyLook({900})},
            {"new-user", {"UsersPage", {}}, everyLook({900})},
            {"new-role", {"UsersPage", {}}, everyLook({900})},
            {"change-pin", {"UsersPage", {}}, everyLook({900})},
        };
        for (const auto &signInRow : signIns) {
            // A copy for the lambda to keep. The array is local to this builder and is gone by the
            // time the scene runs, so a reference into it would dangle.
            const SignIn what = signInRow.what;
            r.push_back({"signin", QString::fromLatin1(signInRow.scene), signInRow.looks,
                         [what](const Shot &s) { signIn(s, what); }});
        }

        // A single row whose scene goes through all the states, so its six looks are the only data
        // rows of the group.
        r.push_back({"sync", {}, everyLook(), syncPages});
        return r;
    }();
    return rows;
}

} // namespace

// One test function per group of the table; CTest runs each as a test of its
// own (tests/CMakeLists.txt reads the groups from the _data functions here).
class ScreenshotsTest : public UiTestCase {
    Q_OBJECT

protected:
    void tearDown() override;

private slots:
    void initTestCase();
    // Qt Test calls the function ending in _data first and then the other once for every row it
    // added. A new group in the table needs both functions, named after the group.
    void alerts_data() { rows("alerts"); }
    void alerts() { draw(); }
    void backups_data() { rows("backups"); }
    void backups() { draw(); }
    void catalog_data() { rows("catalog"); }
    void catalog() { draw(); }
    void finance_data() { rows("finance"); }
    void finance() { draw(); }
    void inventory_data() { rows("inventory"); }
    void inventory() { draw(); }
    void pos_data() { rows("pos"); }
    void pos() { draw(); }
    void purchasing_data() { rows("purchasing"); }
    void purchasing() { draw(); }
    void quotes_data() { rows("quotes"); }
    void quotes() { draw(); }
    void sales_data() { rows("sales"); }
    void sales() { draw(); }
    void settings_data() { rows("settings"); }
    void settings() { draw(); }
    void shell_data() { rows("shell"); }
    void shell() { draw(); }
    void signin_data() { rows("signin"); }
    void signin() { draw(); }
    void sync_data() { rows("sync"); }
    void sync() { draw(); }

private:
    void rows(const char *group);
    void draw();
    // Lives as long as the test object, so the folder and the local server are shared by all the
    // rows of a run.
    Suite suite_;
};

// Runs once before any group. After preparing the environment and the folder it compares the table
// with the test functions.
void ScreenshotsTest::initTestCase()
{
    initUiTestEnvironment();
    // The variable wins when it is set. Otherwise the pictures go to a folder under the build's
    // test output.
    suite_.folder = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR",
                                         QStringLiteral(KORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots"));
    // Also succeeds when the folder already exists, so a second run writes over the earlier
    // pictures.
    QVERIFY(QDir().mkpath(suite_.folder));
    // Each group of the table has its test function, and each function its rows.
    QSet<QByteArray> groups;
    for (const Row &r : table())
        groups.insert(r.group);
    QSet<QByteArray> functions;
    // Starting at methodOffset() leaves out the methods inherited from the base classes, whose
    // names have nothing to do with the table.
    for (int i = metaObject()->methodOffset(); i < metaObject()->methodCount(); ++i) {
        const QByteArray method = metaObject()->method(i).name();
        // Five characters are cut off, the length of "_data": sales_data becomes sales. Taking
        // these names rather than all slots keeps initTestCase out of the set.
        if (method.endsWith("_data"))
            functions.insert(method.chopped(5));
    }
    // Fails in both directions. A group without a function would silently never be drawn, and a
    // function without a group would have no rows.
    QCOMPARE(functions, groups);
}

// Undoes the two process-wide settings a scene may have changed, the camera factory and the test
// paths. It is done here and not at the end of the scenes, because a failed check leaves a scene
// early.
void ScreenshotsTest::tearDown()
{
    CameraScannerModel::setCameraSourceFactory({});
    QStandardPaths::setTestModeEnabled(false);
}

// Adds one data row for each look of each table row in the group.
void ScreenshotsTest::rows(const char *group)
{
    // Two positions are passed instead of the look itself, so no custom type has to be made known
    // to Qt's meta system.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("look");
    const QList<Row> &all = table();
    for (int i = 0; i < all.size(); ++i) {
        // The contents are compared, since equal literals need not share one address.
        if (qstrcmp(all[i].group, group) != 0)
            continue;
        for (int j = 0; j < all[i].looks.size(); ++j) {
            const Look &look = all[i].looks[j];
            // Joined with dashes from the parts that are set: "payment-1280-pt-light" for a themed
            // dialog, "600-pt" for a row without a name or a theme. Tags must differ within a
            // group, so that each look can be picked on its own.
            QStringList tag;
            if (!all[i].name.isEmpty())
                tag << all[i].name;
            tag << QString::number(look.width);
            if (!look.language.isEmpty())
                tag << look.language;
            if (look.theme != Theme::Own)
                tag << (look.theme == Theme::Dark ? QStringLiteral("dark") : QStringLiteral("light"));
            // The tag is passed as an argument to "%s" and not as the format, so a percent sign in
            // a name would be printed as it is.
            QTest::addRow("%s", qPrintable(tag.join(QLatin1Char('-')))) << i << j;
        }
    }
}

// The body shared by all the test functions. It finds the row and look again in table() and hands
// the scene a Shot.
void ScreenshotsTest::draw()
{
    QFETCH(int, row);
    QFETCH(int, look);
    const Row &r = table().at(row);
    const Look &l = r.looks.at(look);
    // The Shot is a temporary that lives for the duration of the call, and its reference to suite_
    // is what carries shared services over to the next row. A scene must not keep the Shot for
    // later.
    r.scene(Shot{suite_, r.name, l.width, l.language, l.theme});
}

// Creates the application object and runs the functions named on the command line, or all of them,
// which is how CTest can start one group at a time.
QTEST_MAIN(ScreenshotsTest)
#include "test_screenshots.moc"
