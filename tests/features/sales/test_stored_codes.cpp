// Pages show stored codes through statusLabel. This runs the operations that
// write payment methods, cash and stock movement types, account movement
// types and sale states, in every combination the money flows make (change,
// returns by method, reversals of returned sales), and fails on any code it
// finds in the database that has no label in either language.

#include "features/debts/domain/debt_service.h"
#include "features/expenses/domain/expense_service.h"
#include "features/inventory/domain/inventory_movement_type.h"
#include "features/sales/sales_fixture.h"
#include "l10n/status_label.h"

#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

const QStringList kSaleMethods{"cash", "card", "transfer", "mpesa", "emola", "mkesh", "other"};

void require(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(what);
}

// Every shape of sale, return and reversal the program writes.
void runTheMoneyFlows(SalesShop &shop)
{
    shop.openTill();
    const auto line = [] { return std::vector<SaleLineInput>{saleLine(kArroz, 2000, 5000)}; };
    for (const QString &method : kSaleMethods) {
        // Cash over the total leaves change; each sale is then partly returned.
        const qint64 tendered = method == u"cash" ? 12000 : 10000;
        const QString sale = shop.sell(line(), {paid(method, tendered)});
        require(shop.giveBack(sale, {{shop.itemOf(sale), 1000, true}}).isSuccess(), "return");
    }
    const QString credit = shop.sell(line(), {paid(QStringLiteral("cash"), 4000), paid(QStringLiteral("credit"), 6000)},
                                     true);
    require(shop.giveBack(credit, {{shop.itemOf(credit), 1000, false}}).isSuccess(), "credit return");

    // A reversal mirrors each payment, refunds included.
    const QString withChange = shop.sell(line(), {paid(QStringLiteral("cash"), 12000)});
    require(shop.reverse(withChange).isSuccess(), "reversal");
    const QString returned = shop.sell(line(), {paid(QStringLiteral("card"), 10000)});
    require(shop.giveBack(returned, {{shop.itemOf(returned), 1000, true}}).isSuccess(), "return");
    require(shop.reverse(returned).isSuccess(), "reversal of a returned sale");
    const QString onCredit = shop.sell(line(), {paid(QStringLiteral("credit"), 10000)}, true);
    require(shop.reverse(onCredit).isSuccess(), "reversal of a credit sale");
    const QString whole = shop.sell(line(), {paid(QStringLiteral("cash"), 10000)});
    require(shop.giveBack(whole, {{shop.itemOf(whole), 2000, true}}).isSuccess(), "whole return");

    // A debt paid in part and one paid off.
    const QString owing = shop.sell(line(), {paid(QStringLiteral("credit"), 10000)}, true);
    const QString owing2 = shop.sell(line(), {paid(QStringLiteral("credit"), 10000)}, true);
    DebtService debts(*shop.db, shop.uuids, shop.clock);
    for (const CustomerDebt &debt : debts.debts(shop.companyId)) {
        if (debt.saleId == owing)
            require(debts.recordPayment(3000, debt, shop.deviceId).isSuccess(), "debt payment");
        if (debt.saleId == owing2)
            require(debts.recordPayment(10000, debt, shop.deviceId).isSuccess(), "debt paid off");
    }

    ExpenseService expenses(*shop.db, shop.uuids, shop.clock);
    const QString category = expenses.categories(shop.companyId, shop.deviceId).value().front().id;
    for (const QString &method : ExpenseService::paymentMethods())
        require(expenses
                    .create(500, expenses.cashSessionFor(method, shop.deviceId), category, shop.companyId,
                            QStringLiteral("Água"), shop.deviceId, method, shop.userId)
                    .isSuccess(),
                "expense");
}

} // namespace

class TestStoredCodes : public QObject {
    Q_OBJECT

private slots:
    void everyWrittenCodeHasALabel()
    {
        SalesShop shop;
        runTheMoneyFlows(shop);

        QStringList codes;
        for (const char *column :
             {"SELECT method FROM payments", "SELECT type FROM cash_movements", "SELECT status FROM cash_sessions",
              "SELECT type FROM customer_account_movements", "SELECT status FROM sales",
              "SELECT movement_type FROM inventory_movements", "SELECT payment_method FROM expenses"}) {
            for (const QString &code : shop.column(QString::fromLatin1(column) + QStringLiteral(" GROUP BY 1")))
                codes << code;
        }
        // The flows wrote what they were meant to.
        for (const char *expected : {"refund_cash", "refund_card", "refund_credit", "refund:cash", "refund:change:cash",
                                     "refund:refund_card", "refund:credit", "change:cash", "refund", "expense",
                                     "payment", "partially_refunded", "refunded", "cancelled", "returnIn"})
            QVERIFY2(codes.contains(QString::fromLatin1(expected)), expected);

        // The ledger's kinds, whichever operation writes them, and the
        // opening stock of the product forms and of the spreadsheet import.
        for (int i = 0; i < 64; ++i) {
            const QString name = movementTypeName(InventoryMovementType(i));
            if (!name.isEmpty())
                codes << name;
        }
        codes << QStringLiteral("initialStock") << QStringLiteral("INITIAL_STOCK");
        codes << kSaleMethods << QStringLiteral("credit");

        for (const QString &code : std::as_const(codes)) {
            for (const char *language : {"pt", "en"}) {
                const QString label = statusLabel(QString::fromLatin1(language), code);
                QVERIFY2(label != code, qPrintable(QStringLiteral("no %1 label for \"%2\"").arg(QString::fromLatin1(language), code)));
                QVERIFY2(!label.contains(u'_') && !label.contains(u':'), qPrintable(label));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestStoredCodes)
#include "test_stored_codes.moc"
