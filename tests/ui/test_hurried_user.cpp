// A user in a hurry, in the real window: over a thousand taps and keys at the
// point of sale 0 to 50 ms apart, and shorter storms over the pages that wait
// on the database. The program stays up, QML says nothing, and the cart ends
// as a plain model of the taps says it must.
#include "app/provider_container.h"
#include "app/router/app_router.h"
#include "core/database/app_database.h"
#include "features/onboarding/domain/demo_data_seeder.h"
#include "features/onboarding/domain/setup_company.h"
#include "features/pos/presentation/pos_cart_model.h"
#include "features/pos/presentation/pos_catalog_model.h"
#include "ui/support/hurried_user.h"
#include "ui/support/ui_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QTest>

#include <algorithm>

#include <utility>

using namespace korvane;
using namespace korvane::test;

namespace {

// A shop whose products never run short (no stock is kept of them), and one
// sold by weight.
struct StormShop {
    ShopFixture shop;
    QStringList counted;
    QString weighed = QStringLiteral("prod-sugar");

    StormShop()
    {
        shop.addCompany(QStringLiteral("Mercearia Tembe"));
        shop.storeSession(shop.addUser(QStringLiteral("Ana Gomes"),
                                       shop.addRole(QStringLiteral("Administrador"), allPermissionCodes())));
        auto db = shop.db();
        const QString c = shop.companyId();
        db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, "
                                   "code) VALUES ('wh-1', 1, 1, 'device-abcd', ?, 'Loja', 'A01')"),
                    {c});
        db->execute(QStringLiteral("INSERT INTO units (id, created_at, updated_at, device_id, company_id, code, name, "
                                   "decimal_places) VALUES ('u-un', 1, 1, 'device-abcd', ?, 'UN', 'Unidade', 0), "
                                   "('u-kg', 1, 1, 'device-abcd', ?, 'KG', 'Quilograma', 3)"),
                    {c, c});
        const QStringList names{QStringLiteral("Arroz Tio 5 kg"), QStringLiteral("Bolacha Maria"),
                                QStringLiteral("Cafe moido 250 g"), QStringLiteral("Detergente 1 L"),
                                QStringLiteral("Esponja dupla")};
        for (int i = 0; i < names.size(); ++i) {
            counted << QStringLiteral("prod-%1").arg(i);
            addProduct(counted.last(), names[i], QStringLiteral("u-un"), 1000 + 100 * i);
        }
        addProduct(weighed, QStringLiteral("Acucar a granel"), QStringLiteral("u-kg"), 8500);
    }

    void addProduct(const QString &id, const QString &name, const QString &unit, qint64 price)
    {
        shop.db()->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, "
                                          "cost_minor, sale_minor, unit_id, track_stock) "
                                          "VALUES (?, 1, 1, 'device-abcd', ?, ?, ?, ?, ?, 0)"),
                           {id, shop.companyId(), name, price / 2, price, unit});
    }
};

// The cart as the taps make it, one step after another, as the cart's jobs
// run on the database worker in the order the taps gave them.
struct CartModel {
    QList<std::pair<QString, int>> lines; // product id, units; in the order they came in
    QStringList favorites;

    int indexOf(const QString &id) const
    {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].first == id)
                return i;
        return -1;
    }
    void add(const QString &id)
    {
        const int i = indexOf(id);
        if (i < 0)
            lines.append({id, 1});
        else
            ++lines[i].second;
    }
    void decrease(const QString &id)
    {
        const int i = indexOf(id);
        if (i >= 0 && --lines[i].second == 0)
            lines.removeAt(i);
    }
    void remove(const QString &id)
    {
        const int i = indexOf(id);
        if (i >= 0)
            lines.removeAt(i);
    }
    void toggleFavorite(const QString &id)
    {
        if (!favorites.removeOne(id))
            favorites.append(id);
    }
    QString json() const
    {
        QStringList entries;
        for (const auto &[id, units] : lines)
            entries << QStringLiteral("{\"productId\":\"%1\",\"quantityMilli\":%2}").arg(id).arg(units * 1000);
        return QLatin1Char('[') + entries.join(u',') + QLatin1Char(']');
    }
};

// The product id after the prefix of an objectName ("productCard:prod-1").
QString idOf(const QQuickItem *item)
{
    return item->objectName().section(u':', 1);
}

bool waitUntil(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 30000);
}

// A shop made as the first start makes it, with the demonstration data.
bool makeDemoShop(ShopFixture &shop)
{
    auto db = shop.db();
    const Result<QString> made = SetupCompany(*db, UuidGenerator::instance(), Clock::system()).call(QStringLiteral("Ana Gomes"), QStringLiteral("MZN"),
                                                         QStringLiteral("2468"), QStringLiteral("Mercearia Tembe"),
                                                         QStringLiteral("ana"));
    if (!made.isSuccess())
        return false;
    shop.storeSession(db->selectSingle(QStringLiteral("SELECT id FROM users")).at(0).toText());
    try {
        DemoDataSeeder(*db, UuidGenerator::instance(), Clock::system()).seed(requireCompany(*db));
    } catch (const std::exception &e) {
        qWarning() << e.what();
        return false;
    }
    return true;
}

// Inside a storm's action: fails the test (the storm then stops) and returns false.
bool fail(const char *what)
{
    QTest::qFail(what, __FILE__, __LINE__);
    return false;
}

} // namespace

class HurriedUserTest : public UiTestCase {
    Q_OBJECT

private slots:
    void initTestCase() { initUiTestEnvironment(); }
    void posCartFollowsAStormOfTaps();
    void pagesStayUpUnderAStorm();
    void doubleClickOpensOneForm_data();
    void doubleClickOpensOneForm();
};

void HurriedUserTest::posCartFollowsAStormOfTaps()
{
    StormShop fixture;
    AppHarness app(fixture.shop);
    app.resize(1280, 800);
    app.go(QStringLiteral("/pos"));
    QVERIFY(app.waitForPage(QStringLiteral("PosPage"), 30000));
    auto *catalog = app.currentPage()->findChild<PosCatalogModel *>();
    auto *cart = app.currentPage()->findChild<PosCartModel *>();
    QVERIFY(catalog && cart);
    QVERIFY(waitUntil([&] { return catalog->state() == PosCatalogModel::Ready && catalog->productsLoaded(); }));

    CartModel model;
    HurriedUser user(38);
    QQuickWindow *window = app.window();
    QQuickItem *page = app.currentPage();
    // Keys reach the cart while the focus is on the page; a hurried user's
    // last tap may have left it elsewhere.
    const auto focusPage = [&] {
        if (!page->hasActiveFocus() && !page->isAncestorOf(window->activeFocusItem()))
            page->forceActiveFocus();
        return page->hasActiveFocus() || page->isAncestorOf(window->activeFocusItem());
    };
    // The cart acts on Esc and "Limpar" only when it shows lines.
    const auto clears = [&] { return !cart->isEmpty() && !cart->finishing(); };
    // Whether the cart takes a product tapped now: one it lists or shows. A
    // row that a search or filter has just taken out stays drawn until the
    // next frame, and a tap on it, as on a product gone, does nothing.
    const auto takes = [&](const QString &id) {
        if (catalog->listed(id))
            return true;
        for (int i = 0; i < cart->lines()->count(); ++i)
            if (cart->lines()->get(i).value(QStringLiteral("productId")).toString() == id)
                return true;
        return false;
    };
    const auto tapProduct = [&](bool weighedOnly) {
        QList<QQuickItem *> products = HurriedUser::reachable(app, QStringLiteral("productCard:"))
            + HurriedUser::reachable(app, QStringLiteral("productTile:"));
        products.removeIf([&](QQuickItem *p) { return (idOf(p) == fixture.weighed) != weighedOnly; });
        if (products.isEmpty())
            return false;
        QQuickItem *product = user.pick(products);
        const QString id = idOf(product);
        const bool taken = takes(id);
        if (!HurriedUser::tap(window, product))
            return false;
        if (!taken)
            return true;
        if (!weighedOnly) {
            model.add(id);
            return true;
        }
        // Its quantity dialog opens once the cart has answered; the user
        // thinks better of it. Nothing else is tapped meanwhile: the dialog
        // takes every tap.
        if (!waitUntil([&] { return popupShown(app, "weightDialog"); }))
            return fail("the quantity dialog never opened");
        QTest::keyClick(window, Qt::Key_Escape);
        return waitUntil([&] { return !popupShown(app, "weightDialog"); }) || fail("the quantity dialog stayed");
    };
    const auto tapLine = [&](const QString &prefix, void (CartModel::*step)(const QString &)) {
        const QList<QQuickItem *> buttons = HurriedUser::reachable(app, prefix);
        if (buttons.isEmpty())
            return false;
        QQuickItem *button = user.pick(buttons);
        const QString id = idOf(button);
        // "+" adds the product as a tap on it does.
        const bool taken = step != &CartModel::add || takes(id);
        if (!HurriedUser::tap(window, button))
            return false;
        if (taken)
            (model.*step)(id);
        return true;
    };

    user.add(QStringLiteral("tap a product"), [&] { return tapProduct(false); }, 10);
    user.add(QStringLiteral("tap the weighed product"), [&] { return tapProduct(true); }, 1);
    user.add(QStringLiteral("+"), [&] { return tapLine(QStringLiteral("increase:"), &CartModel::add); }, 4);
    user.add(QStringLiteral("-"), [&] { return tapLine(QStringLiteral("decrease:"), &CartModel::decrease); }, 4);
    user.add(QStringLiteral("remove a line"), [&] { return tapLine(QStringLiteral("removeLine:"), &CartModel::remove); }, 2);
    user.add(QStringLiteral("favourite"),
             [&] { return tapLine(QStringLiteral("favorite:"), &CartModel::toggleFavorite); }, 2);
    // Taps that would do nothing on an empty cart are left for when it shows lines.
    user.add(QStringLiteral("Limpar"), [&] {
        if (!clears())
            return false;
        if (!HurriedUser::tap(window, app.find(QStringLiteral("clearCart"))))
            return false;
        model.lines.clear();
        return true;
    }, 2);
    user.add(QStringLiteral("Esc"), [&] {
        if (!clears() || !focusPage())
            return false;
        QTest::keyClick(window, Qt::Key_Escape);
        model.lines.clear();
        return true;
    });
    user.add(QStringLiteral("F9 and Esc"), [&] {
        if (cart->isEmpty() || !focusPage())
            return false;
        QTest::keyClick(window, Qt::Key_F9);
        if (!waitUntil([&] { return popupShown(app, "paymentDialog"); }))
            return fail("F9 opened no payment dialog");
        QTest::keyClick(window, Qt::Key_Escape);
        return waitUntil([&] { return !popupShown(app, "paymentDialog"); }) || fail("the payment dialog stayed");
    });
    user.add(QStringLiteral("type in the search"), [&] {
        QQuickItem *field = app.find(QStringLiteral("searchInput"));
        if (!HurriedUser::tap(window, field))
            return false;
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        const QStringList starts{QStringLiteral("a"), QStringLiteral("bo"), QStringLiteral("caf"),
                                 QStringLiteral("de"), QStringLiteral("es"), QStringLiteral("xyz")};
        for (const QChar c : user.pick(starts))
            QTest::keyClick(window, c.toLatin1());
        return true;
    });
    user.add(QStringLiteral("clear the search"), [&] {
        const QList<QQuickItem *> clear = HurriedUser::reachable(app, QStringLiteral("clearSearch"));
        return !clear.isEmpty() && HurriedUser::tap(window, clear.first());
    }, 3);
    user.add(QStringLiteral("Favoritos or Todos"), [&] {
        const QList<QQuickItem *> segments = HurriedUser::reachable(app, QStringLiteral("segment:"));
        return !segments.isEmpty() && HurriedUser::tap(window, user.pick(segments));
    });
    user.add(QStringLiteral("grid or list"), [&] {
        const QList<QQuickItem *> toggles = HurriedUser::reachable(app, QStringLiteral("gridViewToggle"))
            + HurriedUser::reachable(app, QStringLiteral("listViewToggle"));
        return !toggles.isEmpty() && HurriedUser::tap(window, user.pick(toggles));
    });

    QVERIFY2(user.run(HurriedUser::length(1200)), qPrintable(user.why()));

    // Once the worker has done every job the taps gave it, the cart stored
    // and the cart shown are the model's.
    // The worker's last answer may still be on its way to the page: the cart
    // shown is awaited too, not read at once.
    const auto shownAsModel = [&] {
        if (cart->lines()->count() != model.lines.size())
            return false;
        for (int i = 0; i < model.lines.size(); ++i) {
            const QVariantMap row = cart->lines()->get(i);
            if (row.value(QStringLiteral("productId")).toString() != model.lines[i].first
                || !row.value(QStringLiteral("detail")).toString().startsWith(
                    QString::number(model.lines[i].second) + QStringLiteral(" UN")))
                return false;
        }
        return true;
    };
    fixture.shop.db()->waitForIdle();
    QString stored;
    const bool settled = waitUntil([&] {
        fixture.shop.db()->waitForIdle();
        const auto row = fixture.shop.db()->selectFirst(
            QStringLiteral("SELECT value_json FROM app_settings WHERE key = 'pos.active_cart'"));
        stored = row ? row->at(0).toText() : QStringLiteral("[]");
        return stored == model.json() && shownAsModel();
    });
    QVERIFY2(settled, qPrintable(QStringLiteral("stored %1, the model %2; %3").arg(stored, model.json(), user.why())));
    for (int i = 0; i < model.lines.size(); ++i) {
        const QVariantMap row = cart->lines()->get(i);
        QCOMPARE(row.value(QStringLiteral("productId")).toString(), model.lines[i].first);
        QVERIFY2(row.value(QStringLiteral("detail")).toString().startsWith(QString::number(model.lines[i].second) +
                                                                          QStringLiteral(" UN")),
                 qPrintable(row.value(QStringLiteral("detail")).toString() + QStringLiteral("; ") + user.why()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(cart->favorites(), model.favorites, 30000);
}

// The shorter storm over every page of the shop that waits on the database:
// pages opened and left before they load, rows tapped, forms and dialogs
// opened and closed at once, searches typed.
void HurriedUserTest::pagesStayUpUnderAStorm()
{
    ShopFixture shop;
    QVERIFY(makeDemoShop(shop));
    auto db = shop.db();
    const auto firstId = [&](const char *table) {
        const auto row = db->selectFirst(QStringLiteral("SELECT id FROM %1 ORDER BY id LIMIT 1").arg(QLatin1String(table)));
        return row ? row->at(0).toText() : QString();
    };
    const QHash<QString, QString> ids{{QStringLiteral("productId"), firstId("products")},
                                      {QStringLiteral("saleId"), firstId("sales")},
                                      {QStringLiteral("purchaseId"), firstId("purchases")},
                                      {QStringLiteral("quoteId"), firstId("quotes")},
                                      {QStringLiteral("stockCountId"), firstId("stock_counts")}};
    QList<std::pair<QString, QString>> locations; // location, page
    for (const RouteDefinition &route : AppRouter::shellRoutes()) {
        // The sync page speaks to Google; a storm has no business there.
        if (route.pattern == QStringLiteral("/settings/sync"))
            continue;
        QString location = route.pattern;
        if (location.contains(QStringLiteral(":id"))) {
            const QString id = ids.value(route.idProperty);
            if (id.isEmpty())
                continue;
            location.replace(QStringLiteral(":id"), id);
        }
        locations.append({location, route.page});
    }
    QVERIFY(locations.size() > 30);

    AppHarness app(shop);
    app.resize(1280, 800);
    QVERIFY(app.waitForPermissions(30000));
    QQuickWindow *window = app.window();
    HurriedUser user(38);
    user.add(QStringLiteral("open a page"), [&] {
        app.container().router()->go(user.pick(locations).first);
        return true;
    }, 2);
    user.add(QStringLiteral("open a page and let it load"), [&] {
        const auto &[location, page] = user.pick(locations);
        app.container().router()->go(location);
        return app.waitForPage(page, 30000) && app.waitForDelegates(30000);
    }, 2);
    user.add(QStringLiteral("tap a row"), [&] {
        QList<QQuickItem *> rows;
        for (QQuickItem *item : HurriedUser::reachable(app, QString())) {
            QQuickItem *content = item->parentItem();
            if (content && content->parentItem() && content->parentItem()->inherits("QQuickItemView"))
                rows << item;
        }
        return !rows.isEmpty() && HurriedUser::tap(window, user.pick(rows));
    }, 6);
    user.add(QStringLiteral("open a form or a dialog"), [&] {
        static const QStringList starts{QStringLiteral("Novo"), QStringLiteral("Nova"), QStringLiteral("Adicionar"),
                                        QStringLiteral("Registrar"), QStringLiteral("Editar")};
        QList<QQuickItem *> buttons;
        for (QQuickItem *item : HurriedUser::reachable(app, QString())) {
            const QString text = item->property("text").toString();
            if (item->inherits("QQuickAbstractButton")
                && std::any_of(starts.cbegin(), starts.cend(), [&](const QString &s) { return text.startsWith(s); }))
                buttons << item;
        }
        return !buttons.isEmpty() && HurriedUser::tap(window, user.pick(buttons));
    }, 3);
    user.add(QStringLiteral("Esc"), [&] {
        QTest::keyClick(window, Qt::Key_Escape);
        return true;
    }, 2);
    user.add(QStringLiteral("type in a search"), [&] {
        const QList<QQuickItem *> fields = HurriedUser::reachable(app, QStringLiteral("searchInput"));
        if (fields.isEmpty() || !HurriedUser::tap(window, fields.first()))
            return false;
        for (const char c : {'a', 'r'})
            QTest::keyClick(window, c);
        return true;
    }, 2);

    QVERIFY2(user.run(HurriedUser::length(400)), qPrintable(user.why()));
    // Whatever was left loading finishes in quiet.
    app.container().router()->go(QStringLiteral("/dashboard"));
    QVERIFY(app.waitForPage(QStringLiteral("DashboardPage"), 30000));
    db->waitForIdle();
    QVERIFY(app.waitForDelegates(30000));
}


// A fast double-click on a page's "new" button leaves one form open: the
// second click lands beside the form the first opened (at once, or once its
// choices are read) and must not close it again.
void HurriedUserTest::doubleClickOpensOneForm_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("dialog");
    const auto row = [](const char *location, const char *page, const char *button, const char *dialog) {
        QTest::newRow(button) << QString::fromLatin1(location) << QString::fromLatin1(page)
                              << QString::fromLatin1(button) << QString::fromLatin1(dialog);
    };
    row("/quotes", "QuotesPage", "newQuoteButton", "newQuoteDialog");
    row("/products", "ProductsPage", "addProductButton", "newProductDialog");
    row("/customers", "ContactsPage", "addContact", "addContactDialog");
    row("/purchases", "PurchasesPage", "newSupplierButton", "supplierDialog");
    row("/purchases", "PurchasesPage", "receiveButton", "receiveDialog");
    row("/purchases/orders", "PurchaseOrdersPage", "newOrderButton", "orderDialog");
    row("/warehouses", "WarehousesPage", "newWarehouseButton", "newWarehouseDialog");
    row("/transfers", "TransfersPage", "newTransferButton", "newTransferDialog");
    row("/expenses", "ExpensesPage", "addExpenseButton", "expenseDialog");
    row("/inventory/lots", "LotsPage", "newLotButton", "newLotDialog");
    row("/settings/users", "UsersPage", "addUserButton", "newUserDialog");
    row("/settings/users", "UsersPage", "newRoleButton", "roleDialog");
}

void HurriedUserTest::doubleClickOpensOneForm()
{
    QFETCH(QString, location);
    QFETCH(QString, page);
    QFETCH(QString, button);
    QFETCH(QString, dialog);
    ShopFixture shop;
    QVERIFY(makeDemoShop(shop));
    AppHarness app(shop);
    app.resize(1280, 800);
    QVERIFY(app.waitForPermissions(30000));
    app.go(location);
    QVERIFY(app.waitForPage(page));
    QQuickItem *opener = nullptr;
    QTRY_VERIFY((opener = app.find(button)) && opener->isVisible() && opener->isEnabled());
    const QByteArray name = dialog.toLatin1();

    app.click(opener);
    QTRY_VERIFY(popupShown(app, name.constData()));
    const QPoint spot = opener->mapToScene(QPointF(opener->width() / 2, opener->height() / 2)).toPoint();
    QTest::mouseClick(app.window(), Qt::LeftButton, Qt::NoModifier, spot);
    QObject *form = app.currentPage()->findChild<QObject *>(dialog);
    QVERIFY(form);
    QTRY_VERIFY(form->property("opened").toBool());
    QVERIFY(nextFrame(app.window()));
    QVERIFY(form->property("opened").toBool());
    QTest::keyClick(app.window(), Qt::Key_Escape);
    QTRY_VERIFY(!popupShown(app, name.constData()));
}

QTEST_MAIN(HurriedUserTest)
#include "test_hurried_user.moc"
