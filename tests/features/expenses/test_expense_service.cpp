/*
 * Checks what recording an expense writes and when it is refused: the expense row, a till movement
 * if cash leaves an open session, and an audit entry, or nothing at all. Most tests use
 * ExpenseShop, which adds a register, a category and the two services to the common Shop. The
 * usual path is to open a till, ask which session pays, create the expense with that answer and
 * then read the tables back. The last tests cover the default categories, which must come out
 * alike on separate databases, and the order of the expense list.
 */
#include "core/utils/uuid.h"
#include "features/cash/domain/cash_session_service.h"
#include "features/expenses/domain/expense_service.h"
#include "features/support/shop_fixture.h"

#include <QtTest>
#include <QUuid>

using namespace korvane;
using namespace korvane::test;

namespace {

// The base Shop is built first, so its database, ids and clock exist when the two services take
// them. The register reg-1 is inserted here because the tests open their tills on it.
struct ExpenseShop : Shop {
    ExpenseShop() : expenses(*db, uuids, clock), cash(*db, uuids, clock)
    {
        db->insert(db->cashRegisters(), CashRegistersCompanion::insert("reg-1", kShopTime, kShopTime, deviceId,
                                                                       companyId, warehouseId, "Caixa"));
        // The first call for a company without categories makes the defaults. The front one is
        // Energia, which the list test expects to see by name.
        category = expenses.categories(companyId, deviceId).value().front().id;
    }

    // Everything an expense may write.
    QString snapshot()
    {
        // Row counts as text, "0|0|0" before the first expense. Compared before and after a
        // refused call, it shows a row added to one of these tables.
        QStringList parts;
        for (const char *table : {"expenses", "cash_movements", "audit_logs"})
            parts << QString::number(count(QString::fromLatin1(table)));
        return parts.join('|');
    }

    // Goes through both steps in order: cashSessionFor picks the session for this method, and
    // create gets that answer. The default description has spaces at both ends so that a test can
    // see them trimmed.
    Result<QString> record(qint64 amount, const QString &method, const QString &description = "  Táxi ao banco ")
    {
        return expenses.create(amount, expenses.cashSessionFor(method, deviceId), category, companyId, description,
                               deviceId, method, userId);
    }

    ExpenseService expenses;
    CashSessionService cash;
    QString category;
};

} // namespace

class TestExpenseService : public QObject {
    Q_OBJECT

private slots:
    void cashExpenseLeavesThisComputersTill()
    {
        ExpenseShop shop;
        const QString session = shop.cash.open(shop.deviceId, 5000, "reg-1", shop.userId).value();
        const auto result = shop.record(1200, "cash");
        QVERIFY(result.isSuccess());
        const QString id = result.value();

        const auto expense = shop.db->selectRow(shop.db->expenses(), "WHERE id = ?", {id});
        QCOMPARE(expense->description, QStringLiteral("Táxi ao banco"));
        QCOMPARE(expense->amountMinor, qint64(1200));
        QCOMPARE(expense->paymentMethod, QStringLiteral("cash"));
        QCOMPARE(expense->cashSessionId, std::optional<QString>(session));
        QCOMPARE(expense->categoryId, shop.category);
        QCOMPARE(expense->createdBy, shop.userId);
        QCOMPARE(expense->deviceId, shop.deviceId);
        // Cut to whole seconds, so a fraction in kShopTime could not make the comparison fail.
        QCOMPARE(expense->createdAt, Timestamp::fromSeconds(kShopTime.sqlSeconds()));
        QVERIFY(!expense->notes && !expense->deletedAt);
        QCOMPARE(expense->version, qint64(1));

        const auto movements = shop.db->selectRows(shop.db->cashMovements());
        // A failed QCOMPARE returns from the test, so movements[0] is read only when there is a
        // row. The single row also shows that opening the till wrote no movement of its own.
        QCOMPARE(movements.size(), size_t(1));
        QCOMPARE(movements[0].type, QStringLiteral("expense"));
        // Money going out is negative: the opening 5000 and this -1200 give the 3800 expected in
        // the till below.
        QCOMPARE(movements[0].amountMinor, qint64(-1200));
        QCOMPARE(movements[0].reason, QStringLiteral("Táxi ao banco"));
        // Ties the movement to its expense, so a till entry can be traced back to what was paid.
        QCOMPARE(movements[0].referenceId, std::optional<QString>(id));
        QCOMPARE(movements[0].cashSessionId, session);
        QCOMPARE(movements[0].userId, shop.userId);
        QCOMPARE(shop.cash.expectedCash(session), std::optional<qint64>(3800));

        const auto audit = shop.db->selectRows(shop.db->auditLogs());
        // Neither opening the till nor making the default categories adds an audit entry, so the
        // expense accounts for the only one.
        QCOMPARE(audit.size(), size_t(1));
        QCOMPARE(audit[0].action, QStringLiteral("expense.create"));
        QCOMPARE(audit[0].entityType, QStringLiteral("expense"));
        QCOMPARE(audit[0].entityId, id);
        QCOMPARE(audit[0].companyId, shop.companyId);
        QCOMPARE(audit[0].userId, std::optional<QString>(shop.userId));
        QCOMPARE(audit[0].deviceId, shop.deviceId);
        QVERIFY(!audit[0].beforeJson && !audit[0].afterJson);
    }

    // Only cash, and only this computer's own open till, takes the money.
    void whichTillTakesTheExpense_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("openedBy"); // the device that opened the session; empty: none open
        QTest::addColumn<bool>("fromTill");
        // These rows need Shop's own deviceId to be device-1, since record always asks for that
        // device.
        QTest::newRow("cash, own till") << "cash" << "device-1" << true;
        QTest::newRow("cash, no till open") << "cash" << "" << false;
        QTest::newRow("cash, another computer's till") << "cash" << "device-2" << false;
        // The shop's own till is open in these rows, so the payment method alone keeps the expense
        // out of it.
        for (const char *method : {"card", "mpesa", "emola", "transfer"})
            QTest::newRow(method) << method << "device-1" << false;
    }
    void whichTillTakesTheExpense()
    {
        QFETCH(QString, method);
        QFETCH(QString, openedBy);
        QFETCH(bool, fromTill);
        ExpenseShop shop;
        if (!openedBy.isEmpty())
            QVERIFY(shop.cash.open(openedBy, 0, "reg-1", shop.userId).isSuccess());
        const auto id = shop.record(900, method);
        QVERIFY(id.isSuccess());
        const auto expense = shop.db->selectRow(shop.db->expenses(), "WHERE id = ?", {id.value()});
        // The expense is stored and audited in every row of the table. When no till takes it, the
        // session stays empty and no movement is written.
        QCOMPARE(expense->cashSessionId.has_value(), fromTill);
        QCOMPARE(shop.count("cash_movements"), qint64(fromTill ? 1 : 0));
        QCOMPARE(shop.count("audit_logs"), qint64(1));
    }

    void refusalsWriteNothing_data()
    {
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("description");
        // Empty stands for the shop's own valid category, whose id is not known until the test has
        // built its shop.
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("message");
        const QString invalid = ExpenseService::kInvalidMessage;
        // Only spaces: nothing is left after trimming, so the description counts as missing.
        QTest::newRow("blank description") << qint64(100) << "   " << "" << invalid;
        QTest::newRow("zero") << qint64(0) << "Luz" << "" << invalid;
        QTest::newRow("negative") << qint64(-5) << "Luz" << "" << invalid;
        // The other values are good here. An id that no category has is reported as a storage
        // failure, not as invalid input.
        QTest::newRow("unknown category") << qint64(100) << "Luz" << "nope" << ExpenseService::kStorageMessage;
    }
    void refusalsWriteNothing()
    {
        QFETCH(qint64, amount);
        QFETCH(QString, description);
        QFETCH(QString, category);
        QFETCH(QString, message);
        ExpenseShop shop;
        // With an open till and a cash payment, an accepted call would write to all three counted
        // tables, so a refusal has something to hold back.
        const QString session = shop.cash.open(shop.deviceId, 0, "reg-1", shop.userId).value();
        // Taken after the till is opened, so that only create can change it.
        const QString before = shop.snapshot();
        const auto result = shop.expenses.create(amount, session, category.isEmpty() ? shop.category : category,
                                                 shop.companyId, description, shop.deviceId, "cash", shop.userId);
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), message);
        QCOMPARE(shop.snapshot(), before);
    }

    // The till was counted and closed while the dialog was open.
    void closedSessionTakesNoMoreCash()
    {
        ExpenseShop shop;
        const QString session = shop.cash.open(shop.deviceId, 0, "reg-1", shop.userId).value();
        // Chosen while the session is open and out of date by the time create gets it, so create
        // has to look at the session's state again.
        const auto chosen = shop.expenses.cashSessionFor("cash", shop.deviceId);
        QVERIFY(shop.cash.close(0, session, shop.userId).isSuccess());
        const QString before = shop.snapshot();
        const auto result = shop.expenses.create(500, chosen, shop.category, shop.companyId, "Água", shop.deviceId,
                                                 "cash", shop.userId);
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), ExpenseService::kSessionClosedMessage);
        QCOMPARE(shop.snapshot(), before);
        // The amount settled at closing must stay as it was; counting the late 500 would make it
        // -500.
        QCOMPARE(*shop.db->selectRow(shop.db->cashSessions())->expectedMinor, qint64(0));
    }

    // Two computers that each make the defaults end with the same rows, so
    // their first sync does not collide on the unique name.
    void defaultCategoriesAreTheSameEverywhere()
    {
        // Two shops with separate databases stand for two computers of the same company.
        Shop here;
        Shop there;
        const auto mine = ExpenseService(*here.db, here.uuids, here.clock).categories(here.companyId, "device-1");
        const auto theirs = ExpenseService(*there.db, there.uuids, there.clock).categories(there.companyId, "device-2");
        QVERIFY(mine.isSuccess() && theirs.isSuccess());
        QStringList names;
        for (size_t i = 0; i < mine.value().size(); ++i) {
            const ExpenseCategory &a = mine.value()[i];
            const ExpenseCategory &b = theirs.value()[i];
            names << a.name;
            QCOMPARE(a.id, b.id);
            QCOMPARE(a.name, b.name);
            // Sha1 marks a name-based UUID: the same input gives the same id on any computer,
            // where random ids would differ. The input here is the company id and the category
            // name, as the next check shows.
            QCOMPARE(QUuid(a.id).version(), QUuid::Sha1);
            QCOMPARE(a.id, ExpenseService::defaultCategoryId(here.companyId, a.name));
            QVERIFY(a.active);
            // The row names the device that made it, so this field is left out of the comparison
            // between the two computers.
            QCOMPARE(a.deviceId, QStringLiteral("device-1"));
        }
        // The order is fixed and not alphabetical. Energia has to stay first, because ExpenseShop
        // takes the front category.
        QCOMPARE(names, (QStringList{"Energia", "Transporte", "Salários", "Internet", "Aluguer", "Manutenção", "Outros"}));
        // Another company's defaults are its own rows.
        QVERIFY(ExpenseService::defaultCategoryId("company-2", "Energia") != ExpenseService::defaultCategoryId(here.companyId, "Energia"));
    }

    void anyCategoryStopsTheDefaults()
    {
        Shop shop;
        auto own = ExpenseCategoriesCompanion::insert("cat-x", kShopTime, kShopTime, shop.deviceId, shop.companyId,
                                                      "Limpeza");
        // Even a deleted category counts: it is returned and the seven defaults are not made.
        // Otherwise a company that had removed its categories would get the defaults back.
        own.deletedAt = std::optional<Timestamp>(kShopTime);
        shop.db->insert(shop.db->expenseCategories(), own);
        ExpenseService service(*shop.db, shop.uuids, shop.clock);
        const auto categories = service.categories(shop.companyId, shop.deviceId);
        QCOMPARE(categories.value().size(), size_t(1));
        QCOMPARE(categories.value()[0].id, QStringLiteral("cat-x"));
        // Asking twice adds nothing either.
        QCOMPARE(service.categories(shop.companyId, shop.deviceId).value().size(), size_t(1));
    }

    void listIsNewestFirst()
    {
        ExpenseShop shop;
        for (int i = 0; i < 5; ++i) {
            // The expenses are a minute apart, so their times alone settle the order and Despesa 4
            // is the newest.
            shop.clock.set(Timestamp::fromSeconds(kShopTime.sqlSeconds() + i * 60));
            QVERIFY(shop.record(100 + i, "card", QStringLiteral("Despesa %1").arg(i)).isSuccess());
        }
        // The second argument does not cap the rows: it is 3 here, and all five come back.
        const StreamListModel::Query query = ExpenseQueries::listQuery(shop.companyId, 3);
        const auto rows = shop.db->select(query.sql, query.binds);
        QCOMPARE(rows.size(), size_t(5));
        QCOMPARE(rows[0].text(u"description"), QStringLiteral("Despesa 4"));
        // The query brings the category's name along, although the expense was recorded with its
        // id.
        QCOMPARE(rows[0].text(u"category_name"), QStringLiteral("Energia"));
        QCOMPARE(rows[4].text(u"description"), QStringLiteral("Despesa 0"));
        // A deleted expense is no longer listed.
        shop.db->execute(QStringLiteral("UPDATE expenses SET deleted_at = 1 WHERE description = 'Despesa 4'"));
        // The row is still in the table with deleted_at set, so the same query has to leave it out
        // by itself.
        const auto left = shop.db->select(query.sql, query.binds);
        QCOMPARE(left.size(), size_t(4));
        QCOMPARE(left[0].text(u"description"), QStringLiteral("Despesa 3"));
    }
};

QTEST_GUILESS_MAIN(TestExpenseService)
#include "test_expense_service.moc"
