#pragma once

// A shop for the purchasing, cash and expense pages: a company on this
// computer ("device-abcd"), an administrator holding every permission, the
// main warehouse (primary), units, two products with stock and a supplier.
#include "app/provider_container.h"
#include "core/controls/error_dialog.h"
#include "core/database/app_database.h"
#include "features/alerts/domain/alert_service.h"
#include "ui/support/ui_test_support.h"

#include <QSignalSpy>
#include <QTest>

namespace korvane::test {

struct PurchasingShop {
    ShopFixture shop;
    QString userId;
    QString rice = QStringLiteral("prod-rice");
    QString sugar = QStringLiteral("prod-sugar"); // sold by the kilogram

    explicit PurchasingShop(bool withSupplier = true)
    {
        shop.addCompany(QStringLiteral("Mercearia Tembe"));
        userId = shop.addUser(QStringLiteral("Ana Gomes"),
                              shop.addRole(QStringLiteral("Administrador"), allPermissionCodes()));
        shop.storeSession(userId);
        const QString c = shop.companyId();
        auto db = shop.db();
        db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, "
                                   "code) VALUES ('wh-1', 1, 1, 'device-abcd', ?, 'Loja', 'A01')"),
                    {c});
        db->execute(QStringLiteral("INSERT INTO units (id, created_at, updated_at, device_id, company_id, code, name, "
                                   "decimal_places) VALUES ('u-un', 1, 1, 'device-abcd', ?, 'UN', 'Unidade', 0), "
                                   "('u-kg', 1, 1, 'device-abcd', ?, 'KG', 'Quilograma', 3)"),
                    {c, c});
        addProduct(rice, QStringLiteral("Arroz Tio 5 kg"), 7500, 15000, QStringLiteral("u-un"), 10000);
        addProduct(sugar, QStringLiteral("Açúcar castanho"), 6000, 9000, QStringLiteral("u-kg"), 20000);
        if (withSupplier)
            db->execute(QStringLiteral("INSERT INTO suppliers (id, created_at, updated_at, device_id, company_id, name) "
                                       "VALUES ('sup-1', 1, 1, 'device-abcd', ?, 'Distribuidora Maputo')"),
                        {c});
    }

    void addProduct(const QString &id, const QString &name, qint64 cost, qint64 price, const QString &unit,
                    qint64 stock)
    {
        auto db = shop.db();
        db->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, "
                                   "cost_minor, sale_minor, unit_id) VALUES (?, 1, 1, 'device-abcd', ?, ?, ?, ?, ?)"),
                    {id, shop.companyId(), name, cost, price, unit});
        db->execute(QStringLiteral("INSERT INTO inventory_balances (product_id, warehouse_id, quantity_milli, "
                                   "updated_at) VALUES (?, 'wh-1', ?, 1)"),
                    {id, stock});
    }

    // The product's stock at its minimum, with the low-stock alert the
    // periodic refresh raises for it.
    void makeLow(const QString &productId)
    {
        auto db = shop.db();
        db->execute(QStringLiteral("UPDATE products SET minimum_stock_milli = (SELECT SUM(quantity_milli) FROM "
                                   "inventory_balances WHERE product_id = ?) WHERE id = ?"),
                    {productId, productId});
        AlertService(*db, Clock::system(), UuidGenerator::instance()).refresh(shop.companyId(), QStringLiteral("device-abcd"));
    }
    // Low-stock alerts of the product still in the inbox.
    qint64 lowAlerts(const QString &productId) const
    {
        return shop.integer(QStringLiteral("SELECT COUNT(*) FROM notifications WHERE type = 'low_stock' AND entity_id = ? "
                                      "AND archived_at IS NULL AND deleted_at IS NULL"),
                       {productId});
    }

};

// Drives the window of a PurchasingShop as a user does.
class PageDriver {
public:
    explicit PageDriver(PurchasingShop &fixture)
        : app(fixture.shop), alerts_(app.container().alerts(), &AppAlerts::requested)
    {
        app.resize(1280, 800);
    }

    bool open(const QString &location, const QString &page)
    {
        app.go(location);
        return app.waitForPermissions() && app.waitForPage(page);
    }

    QQuickItem *item(const QString &objectName) const { return app.find(objectName); }
    QString textOf(const QString &objectName) const
    {
        QQuickItem *found = app.find(objectName);
        return found ? found->property("text").toString() : QStringLiteral("<no %1>").arg(objectName);
    }

    // Clicks a visible, enabled item; false when there is none.
    bool click(const QString &objectName)
    {
        QQuickItem *target = nullptr;
        if (!QTest::qWaitFor([&] {
                target = app.find(objectName);
                return target && target->isVisible() && target->isEnabled();
            }, kWaitMs))
            return false;
        app.click(target);
        return true;
    }

    // Clicks the opener and waits for the dialog to be open.
    bool openDialog(const QString &opener, const QString &dialogName)
    {
        if (!click(opener))
            return false;
        QObject *dialog = app.window()->findChild<QObject *>(dialogName);
        return dialog && QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, kWaitMs);
    }

    bool dialogOpen(const QString &dialogName) const
    {
        QObject *dialog = app.window()->findChild<QObject *>(dialogName);
        return dialog && dialog->property("opened").toBool();
    }

    // Replaces a field's text by typing, as a user does.
    void type(const QString &objectName, const QString &text)
    {
        QQuickItem *field = app.find(objectName);
        QVERIFY2(field, qPrintable(objectName));
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());
        QTest::keyClick(app.window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(app.window(), Qt::Key_Backspace);
        if (!text.isEmpty())
            typeText(app.window(), text);
    }

    // Confirms the open form dialog.
    bool accept(const QString &dialogName)
    {
        QObject *dialog = app.window()->findChild<QObject *>(dialogName);
        QQuickItem *button = shownButton(QStringLiteral("dialogAccept"));
        if (!dialog || !button)
            return false;
        app.click(button);
        // Gone, not only closing: a form answered by its model closes as
        // the page shows what it wrote.
        return QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, kWaitMs);
    }

    // Confirms the open form dialog expecting a refusal: the dialog stays
    // open and says why under its fields. The reason, or "<none>".
    QString acceptRefused(const QString &dialogName)
    {
        QObject *dialog = app.window()->findChild<QObject *>(dialogName);
        QQuickItem *button = shownButton(QStringLiteral("dialogAccept"));
        if (!dialog || !button)
            return QStringLiteral("<none>");
        app.click(button);
        if (!QTest::qWaitFor([&] { return !refusalShown().isEmpty(); }, kWaitMs))
            return QStringLiteral("<none>");
        return dialog->property("opened").toBool() ? refusalShown() : QStringLiteral("<closed>");
    }

    // The reason under an open form's fields; empty when none is shown.
    QString refusalShown() const { return app.formRefusal(); }

    // Cancels the open form dialog and waits for it to close.
    bool cancel(const QString &dialogName)
    {
        QObject *dialog = app.window()->findChild<QObject *>(dialogName);
        if (!dialog || !app.cancelForm())
            return false;
        return QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, kWaitMs);
    }

    // The next alert's text, after closing it; "<no alert>" when none came.
    QString nextAlert(int timeoutMs = kWaitMs)
    {
        return takeAlert(app, alerts_, timeoutMs).message;
    }
    bool noAlerts() const { return alerts_.isEmpty(); }

    AppHarness app;

private:
    // The last shown item of that name: the open form's own button.
    QQuickItem *shownButton(const QString &objectName) const
    {
        QQuickItem *shown = nullptr;
        for (QQuickItem *candidate : app.findAll(objectName))
            if (candidate->isVisible())
                shown = candidate;
        return shown;
    }

    QSignalSpy alerts_;
};

} // namespace korvane::test
