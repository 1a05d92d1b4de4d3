// Every field where a person types an amount or a quantity, driven through
// the view model its page calls, over a real database file: each text is
// read as a person means it, or refused with a sentence and nothing is
// written. One table of texts per kind of field.
#include "app/provider_container.h"
#include "core/controls/error_dialog.h"
#include "core/utils/money.h"
#include "features/cash/presentation/cash_page_model.h"
#include "features/contacts/presentation/contacts_page_model.h"
#include "features/debts/presentation/debts_page_model.h"
#include "features/expenses/presentation/expenses_page_model.h"
#include "features/pos/domain/pos_payment_model.h"
#include "features/products/presentation/new_product_form_model.h"
#include "features/purchases/presentation/purchases_page_model.h"
#include "features/quotes/presentation/quotes_page_model.h"
#include "ui/support/credit_seed.h"
#include "ui/support/purchasing_shop.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <optional>

using namespace korvane;
using namespace korvane::test;

namespace {

// Stands in the minor and milli columns for a row that must be refused. It works as a marker
// because no accepted row expects a negative value: the lowest one accepted is 0, for a blank
// price or cost.
constexpr qint64 kRefused = -1;
// The messages are compared whole, so a change of wording in the app has to be made here too. "%1"
// takes the text exactly as it was typed, through filled(); messages without it are used as they
// stand.
const QString kUnreadable = QStringLiteral("Não foi possível ler o valor \"%1\". Escreva-o assim: 1.500,00.");
const QString kDecimals =
    QStringLiteral("O valor \"%1\" tem mais de duas casas decimais. Escreva-o assim: 1.500,00.");
const QString kAmbiguous = QStringLiteral("Use a vírgula antes dos cêntimos: mil e quinhentos escreve-se 1.500,00.");
const QString kNegative = QStringLiteral("O valor não pode ser negativo.");
const QString kEmpty = QStringLiteral("Informe um valor.");

// The shop of the purchasing pages with the services its pages are handed,
// as QML hands them: the database, the alerts, the signed-in permissions.
struct Pages {
    // Members are built in this order and destroyed in reverse. The container takes the fixture's
    // database and the spy takes the container's alerts, so each must follow the one it reads, and
    // the model comes last so that it goes first.
    PurchasingShop fixture;
    ProviderContainer container{ProviderContainer::Overrides{fixture.shop.db(), std::nullopt, {}}};
    // Listens from construction on, so an alert raised before anyone calls nextAlert() is queued
    // here and not lost.
    QSignalSpy alerts{container.alerts(), &AppAlerts::requested};
    // The page's view model: gone before the database it reads.
    std::shared_ptr<QObject> model;

    template <typename Model>
    void hand(Model &model)
    {
        model.setServices(&container);
    }

    // Runs the event loop for up to 30 seconds until the permissions are loaded, and returns false
    // if they never are. The tests call it before they build a page.
    bool permissionsKnown()
    {
        return QTest::qWaitFor([&] {
            return container.permissions()->status() == ActivePermissionsState::Status::Ready;
        }, 30000);
    }

    // The next alert's message; empty when none came.
    QString nextAlert(int timeoutMs = 10000)
    {
        // The queue is looked at first because wait() returns true only for a signal that arrives
        // while it waits; an alert already recorded would otherwise cost the whole timeout.
        if (alerts.isEmpty() && !alerts.wait(timeoutMs))
            return {};
        // Takes the alert off the queue, so a second call gives the one after it. The message is
        // the fourth argument of the signal; a change in the order of its parameters would make
        // this read another one.
        return alerts.takeFirst().at(3).toString();
    }

    // One value the page wrote, once the database is idle; none when no row.
    std::optional<qint64> stored(const QString &sql)
    {
        // Lets writes already queued finish before the read. Without it, "nothing was written"
        // could pass merely because the write had not landed yet.
        fixture.shop.db()->waitForIdle();
        const auto row = fixture.shop.db()->selectFirst(sql);
        // A missing row and a null column both count as nothing written, while a stored 0 is a
        // value. The counted cash needs the first, since its session row exists before anything is
        // typed; a blank sale price needs the second.
        return row && !row->at(0).isNull() ? std::optional<qint64>(row->at(0).toInteger()) : std::nullopt;
    }
};

// What one field does with a typed text: the page acts, then the value it
// wrote (none when it wrote nothing).
struct Field {
    // Seeds the rows the page needs and leaves the model in Pages::model. The cast in enter is
    // unchecked, so both functions of one field must agree on the model's type.
    std::function<void(Pages &)> prepare;
    // Only starts the action. The outcome is awaited by the caller, through nextAlert() or
    // stored().
    std::function<void(Pages &, const QString &typed)> enter;
    // Gives one integer in its first column, with the sign the user typed; payments are stored
    // negative and turned round in the query.
    QString storedSql;
};

// Builds a page model, hands it the services and runs ready, which waits for its first data. Model
// is named at the call because it cannot be deduced from a lambda. A QVERIFY that fails in ready
// leaves only that lambda, so a model comes back all the same and the caller has to ask
// QTest::currentTestFailed().
template <typename Model>
std::shared_ptr<Model> keep(Pages &pages, std::function<void(Model &)> ready)
{
    auto model = std::make_shared<Model>();
    pages.hand(*model);
    ready(*model);
    return model;
}

// The spy attaches here, so only a signal emitted after the call is seen. It suits a page that
// starts loading by itself; where the test starts the loading, the spy is made before that step.
bool waitFor(QObject *sender, const char *signal)
{
    QSignalSpy spy(sender, signal);
    return spy.wait(30000) || spy.count() > 0;
}

std::shared_ptr<PurchasesPageModel> receivingPage(Pages &p)
{
    return keep<PurchasesPageModel>(p, [](PurchasesPageModel &page) {
        // Made before prepareReceive(), so a signal emitted during that call is recorded as well;
        // the count after the wait is what finds it.
        QSignalSpy ready(&page, &PurchasesPageModel::receiveReady);
        page.prepareReceive();
        QVERIFY(ready.wait(30000) || ready.count() > 0);
    });
}

std::shared_ptr<NewProductFormModel> newProductForm(Pages &p)
{
    return keep<NewProductFormModel>(p, [](NewProductFormModel &f) {
        // Attached before start() for the same reason as on the receiving page: the form may not
        // be used until ready has been emitted.
        QSignalSpy ready(&f, &NewProductFormModel::ready);
        f.start();
        QVERIFY(ready.wait(30000) || ready.count() > 0);
    });
}

// A customer owing two million on one sale, so any payment typed fits.
void owingCustomer(Pages &p)
{
    // In minor units the debt is 200000000, that is 2.000.000,00. The largest amount in the common
    // table is 150000000, so no row is refused for paying more than is owed.
    addCustomer(p.fixture, QStringLiteral("cust-1"), QStringLiteral("José Macuácua"));
    addCreditSale(p.fixture, QStringLiteral("sale-1"), QStringLiteral("VEN-1"), QStringLiteral("cust-1"), 200000000,
                  200000000, nowSeconds(), dueInDays(3));
}

// Keyed by the names amounts_data() puts in its "field" column, which must match letter for
// letter. The table is built once and shared by the rows; its functions capture nothing and work
// on the Pages they are given, so no row leaves state behind for the next.
const QHash<QString, Field> &fields()
{
    static const QHash<QString, Field> table{
        {QStringLiteral("sale price"),
         {[](Pages &p) { p.model = newProductForm(p); },
          [](Pages &p, const QString &typed) {
              // Only the third argument, the sale price, varies. The sixth is the opening stock,
              // which quantities() types into through this same call.
              static_cast<NewProductFormModel &>(*p.model).save(QStringLiteral("Leite"), QStringLiteral("5600000000024"),
                                                                typed, QString(), QString(), QStringLiteral("0"),
                                                                QString(), QString(), QString(), QStringLiteral("u-un"));
          },
          QStringLiteral("SELECT sale_minor FROM products WHERE name = 'Leite'")}},
        {QStringLiteral("purchase cost"),
         {[](Pages &p) { p.model = receivingPage(p); },
          [](Pages &p, const QString &typed) {
              // Receives one unit of the whole-unit product and varies the cost. The query below
              // has no WHERE clause, so this must be the only purchase item in the database.
              static_cast<PurchasesPageModel &>(*p.model).receive(QStringLiteral("sup-1"), p.fixture.rice,
                                                                  QStringLiteral("1"), typed);
          },
          QStringLiteral("SELECT unit_cost_minor FROM purchase_items")}},
        {QStringLiteral("debt payment"),
         {[](Pages &p) {
              // The debt is written before the page exists, so that it is there when the page
              // loads its list.
              owingCustomer(p);
              p.model = keep<DebtsPageModel>(p, [](DebtsPageModel &page) {
                  QVERIFY(waitFor(&page, SIGNAL(loaded())));
              });
          },
          [](Pages &p, const QString &typed) {
              // A payment of 1.500,00 is stored as -150000, and the minus in the query gives back
              // 150000. The filter on type leaves out movements of other kinds.
              static_cast<DebtsPageModel &>(*p.model).pay(QStringLiteral("sale-1"), typed);
          },
          QStringLiteral("SELECT -amount_minor FROM customer_account_movements WHERE type = 'payment'")}},
        {QStringLiteral("customer payment"),
         {[](Pages &p) {
              owingCustomer(p);
              // There is nothing to wait for here: the payment names its customer by id, and the
              // model is used as soon as it has its services.
              p.model = keep<ContactsPageModel>(p, [](ContactsPageModel &) {});
          },
          [](Pages &p, const QString &typed) {
              // Pays on the customer's account and names no sale, unlike the debts page. The query
              // finds the payment by its negative sign.
              static_cast<ContactsPageModel &>(*p.model).payOnAccount(QStringLiteral("cust-1"), typed);
          },
          QStringLiteral("SELECT -amount_minor FROM customer_account_movements WHERE amount_minor < 0")}},
        {QStringLiteral("counted cash"),
         {[](Pages &p) {
              auto db = p.fixture.shop.db();
              // The session inserted next refers to this register by id, so the register goes in
              // first.
              db->execute(QStringLiteral("INSERT INTO cash_registers (id, created_at, updated_at, device_id, "
                                         "company_id, warehouse_id, name) VALUES ('reg-1', 1, 1, 'device-abcd', ?, "
                                         "'wh-1', 'Caixa Principal')"),
                          {p.fixture.shop.companyId()});
              // An open shift for the page to close. counted_minor is left out, so stored() reads
              // nothing until closing the shift writes a count.
              db->execute(QStringLiteral("INSERT INTO cash_sessions (id, created_at, updated_at, device_id, "
                                         "cash_register_id, opened_by, opening_minor) VALUES ('s-1', 1, 1, "
                                         "'device-abcd', 'reg-1', ?, 5000)"),
                          {p.fixture.userId});
              // Closing makes sense only once the page has found the seeded shift, so the model is
              // handed over after sessionOpen() turns true.
              p.model = keep<CashPageModel>(p, [](CashPageModel &page) {
                  QTRY_VERIFY_WITH_TIMEOUT(page.sessionOpen(), 30000);
              });
          },
          [](Pages &p, const QString &typed) { static_cast<CashPageModel &>(*p.model).closeSession(typed); },
          QStringLiteral("SELECT counted_minor FROM cash_sessions")}},
        {QStringLiteral("opening cash"),
         {[](Pages &p) {
              p.model = keep<CashPageModel>(p, [](CashPageModel &page) {
                  // Both conditions are needed: the end of loading alone does not show that there
                  // is a register to open the shift on. No session is seeded, so the query finds a
                  // row only if openSession() wrote one.
                  QTRY_VERIFY_WITH_TIMEOUT(!page.loading() && page.registerIndex() >= 0, 30000);
              });
          },
          [](Pages &p, const QString &typed) { static_cast<CashPageModel &>(*p.model).openSession(typed); },
          QStringLiteral("SELECT opening_minor FROM cash_sessions")}},
        {QStringLiteral("expense"),
         {[](Pages &p) {
              // add() names this category by id, so it has to exist before the expense is typed.
              p.fixture.shop.db()->execute(
                  QStringLiteral("INSERT INTO expense_categories (id, created_at, updated_at, device_id, company_id, "
                                 "name) VALUES ('cat-1', 1, 1, 'device-abcd', ?, 'Energia')"),
                  {p.fixture.shop.companyId()});
              p.model = keep<ExpensesPageModel>(p, [](ExpensesPageModel &) {});
          },
          [](Pages &p, const QString &typed) {
              static_cast<ExpensesPageModel &>(*p.model).add(QStringLiteral("cat-1"), QStringLiteral("Carvão"), typed,
                                                             QStringLiteral("card"));
          },
          QStringLiteral("SELECT amount_minor FROM expenses")}},
    };
    return table;
}

// The texts every amount field reads or refuses alike; blank, "-5" and an
// amount the page itself refuses differ by field and are listed with it.
struct AmountRow {
    // Goes into the row's tag after the field's name, as in "expense: words", which is how one
    // case is picked on the command line.
    const char *name;
    const char *typed;
    qint64 minor; // kRefused: the message below
    // Empty for a text that is read; otherwise the whole sentence the user is shown.
    QString message;
};

// The table's texts are UTF-8 bytes, so they are decoded before they go into the message.
QString filled(const QString &form, const char *typed)
{
    return form.arg(QString::fromUtf8(typed));
}

const std::vector<AmountRow> &commonAmounts()
{
    // Values are in hundredths: "1.500,00" is 1500 times 100, or 150000. With two kinds of mark
    // the last one is the decimal mark, so "1,500.50" gives 150050. A point repeated groups
    // thousands, but a single point before three digits could mean either and is refused, while
    // "1,999" is refused for its third decimal.
    static const std::vector<AmountRow> rows{
        {"grouped, two decimals", "1.500,00", 150000, {}},
        {"a million and a half", "1.500.000", 150000000, {}},
        {"a million and a half written out", "1.500.000,00", 150000000, {}},
        {"English grouping", "1,500.50", 150050, {}},
        {"blank grouping", "1 500,5", 150050, {}},
        {"one decimal", "12,5", 1250, {}},
        {"point decimals", "12.50", 1250, {}},
        {"symbol before", "MT 50", 5000, {}},
        {"symbol after", "50 MT", 5000, {}},
        {"blanks around", "  7,01 ", 701, {}},
        {"a letter inside", "12a5", kRefused, filled(kUnreadable, "12a5")},
        {"letter O for zero", "1O0", kRefused, filled(kUnreadable, "1O0")},
        {"a times sign", "2x3", kRefused, filled(kUnreadable, "2x3")},
        {"a minus inside", "12-5", kRefused, filled(kUnreadable, "12-5")},
        {"two decimal marks", "0,5.5", kRefused, filled(kUnreadable, "0,5.5")},
        {"words", "doze", kRefused, filled(kUnreadable, "doze")},
        {"a third decimal", "1,999", kRefused, filled(kDecimals, "1,999")},
        {"a thousand or one and a half", "1.500", kRefused, kAmbiguous},
    };
    return rows;
}

} // namespace

// Each test runs once per row of its _data function. Amounts and quantities get a new Pages for
// each row, with its own database, so the queries can expect to find only what that row wrote.
class TypedFieldsTest : public UiTestCase {
    Q_OBJECT

private slots:
    void initTestCase() { initUiTestEnvironment(); }
    void amounts_data();
    void amounts();
    void pointOfSalePayment_data();
    void pointOfSalePayment();
    void quantities_data();
    void quantities();
};

// Seven fields with the 18 common texts, a blank and a minus each make 140 rows.
void TypedFieldsTest::amounts_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("minor");
    QTest::addColumn<QString>("message");
    const QString noneTyped = QStringLiteral("blank");
    const QString minus = QStringLiteral("minus five");
    for (const QString &field : {QStringLiteral("sale price"), QStringLiteral("purchase cost"),
                                 QStringLiteral("debt payment"), QStringLiteral("customer payment"),
                                 QStringLiteral("counted cash"), QStringLiteral("opening cash"),
                                 QStringLiteral("expense")}) {
        for (const AmountRow &row : commonAmounts())
            QTest::addRow("%s: %s", qPrintable(field), row.name)
                << field << QString::fromUtf8(row.typed) << row.minor << row.message;

        // A blank price or cost is none; a payment, a count or an expense must be said.
        const bool blankIsZero = field == u"sale price" || field == u"purchase cost";
        // Where blank means none, the row expects a stored 0 and no message, not a missing row.
        // The other fields expect a refusal that asks for a value.
        QTest::addRow("%s: %s", qPrintable(field), qPrintable(noneTyped))
            << field << QString() << (blankIsZero ? qint64(0) : kRefused) << (blankIsZero ? QString() : kEmpty);

        // A minus is refused, in the page's own words where it has them.
        QString refusal = kNegative;
        // The sale price and the opening cash have sentences of their own; the other five fields
        // share the general one.
        if (field == u"sale price")
            refusal = QStringLiteral("Os preços não podem ser negativos.");
        else if (field == u"opening cash")
            refusal = QStringLiteral("O saldo inicial não pode ser negativo.");
        QTest::addRow("%s: %s", qPrintable(field), qPrintable(minus)) << field << QStringLiteral("-5") << kRefused
                                                                      << refusal;
    }
}

void TypedFieldsTest::amounts()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(qint64, minor);
    QFETCH(QString, message);
    Pages pages;
    QVERIFY(pages.permissionsKnown());
    // On a const hash this gives a copy, which the reference keeps alive to the end of the test.
    // An unknown name would give a Field with empty functions, and calling one throws.
    const Field &f = fields()[field];
    f.prepare(pages);
    // A check that fails inside prepare leaves only the function it stands in. Stopping here keeps
    // enter from casting a model that is missing or not ready.
    if (QTest::currentTestFailed())
        return;
    // Drops whatever was raised while the page loaded, so the next alert is the answer to the
    // typed text.
    pages.alerts.clear();

    // The check a form makes before its dialog closes says what the page would.
    if (field == u"opening cash") {
        // Opening cash is asked through its own check because its sentence for a minus differs
        // from the shared one. Either check returns an empty string for a text it accepts.
        QCOMPARE(static_cast<CashPageModel &>(*pages.model).openingRefusal(typed),
                 minor == kRefused ? message : QString());
    } else if (field != u"sale price" && field != u"purchase cost") {
        QCOMPARE(static_cast<PageViewModel &>(*pages.model).amountRefusal(typed),
                 minor == kRefused ? message : QString());
    }

    f.enter(pages, typed);
    if (minor == kRefused) {
        // The alert is awaited first: it shows that the page has dealt with the text, and only
        // then does an empty table mean that nothing was written.
        QCOMPARE(pages.nextAlert(), message);
        QCOMPARE(pages.stored(f.storedSql), std::optional<qint64>());
    } else {
        // enter returns before the write is done, so the value is polled; each try waits for the
        // database to be idle.
        QTRY_COMPARE_WITH_TIMEOUT(pages.stored(f.storedSql), std::optional<qint64>(minor), 30000);
    }
    // Only the counted-cash field's shift may still be open or closed as it was.
    if (field == u"counted cash" && minor == kRefused)
        QCOMPARE(pages.fixture.shop.text(QStringLiteral("SELECT status FROM cash_sessions")), QStringLiteral("open"));
}

// The payment dialog of the point of sale reads its lines the same way; a
// line it cannot read says why under the amounts and the sale does not go on.
void TypedFieldsTest::pointOfSalePayment_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("minor");
    QTest::addColumn<QString>("message");
    // The same 18 texts as for the pages, so the dialog cannot come to read amounts differently
    // without a row failing.
    for (const AmountRow &row : commonAmounts())
        QTest::newRow(row.name) << QString::fromUtf8(row.typed) << row.minor << row.message;
    QTest::newRow("blank") << QString() << kRefused << kEmpty;
    QTest::newRow("minus five") << QStringLiteral("-5") << kRefused << kNegative;
}

void TypedFieldsTest::pointOfSalePayment()
{
    QFETCH(QString, typed);
    QFETCH(qint64, minor);
    QFETCH(QString, message);
    // Works without a database or services, so no Pages is built and the result is there as soon
    // as confirm() returns.
    PosPaymentModel payment;
    // A total of one cent: any amount read covers it, in cash.
    payment.reset(1, QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
    payment.setAmount(0, typed);
    // Gives a record only when the lines can be accepted. Both signs are checked below: a refusal
    // sets the error and gives no record, a success does the opposite.
    const auto record = payment.confirm();
    if (minor == kRefused) {
        QCOMPARE(payment.amountError(), message);
        QVERIFY(!record);
    } else {
        QCOMPARE(payment.amountError(), QString());
        QVERIFY(record);
        // The record keeps what was typed, not what was due: "12,5" against a total of 1 is
        // recorded as 1250.
        QCOMPARE(record->payments.front().amountMinor, minor);
    }
}

// Three fields, two products and 11 texts make 66 rows, and the zero of the quote makes 67.
void TypedFieldsTest::quantities_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("weighed"); // the kilogram product (3 decimals), else whole units
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("milli");
    QTest::addColumn<QString>("message");
    const QString whole = QStringLiteral("Esta unidade aceita apenas quantidades inteiras.");
    const QString invalid = QStringLiteral("Quantidade inválida.");
    // Taken from the app's own constant, so this sentence follows a change there; the two above
    // are spelled out and do not.
    const QString ambiguous = QString::fromUtf8(kAmbiguousQuantityMessage);
    // One text with both of its outcomes, since the product's unit decides whether decimals are
    // allowed.
    struct Row {
        const char *name;
        const char *typed;
        qint64 units;   // read for a whole-unit product, or kRefused
        QString unitsMessage;
        qint64 weighed; // read for a weighed product, or kRefused
        QString weighedMessage;
    };
    // Quantities are in thousandths, so "0.75" is 750. A comma before three digits is a decimal
    // here: "1,500" is 1500 thousandths, one and a half kilograms, though as money it has too many
    // decimals. "0,7505" fails for a different reason with each unit: no decimals allowed at all,
    // or one too many.
    const Row rows[] = {
        {"whole", "2", 2000, {}, 2000, {}},
        {"blanks around", " 3 ", 3000, {}, 3000, {}},
        {"comma decimals", "2,5", kRefused, whole, 2500, {}},
        {"point decimals", "0.75", kRefused, whole, 750, {}},
        {"comma and three decimals", "1,500", kRefused, whole, 1500, {}},
        {"a thousand or one and a half", "1.500", kRefused, ambiguous, kRefused, ambiguous},
        {"a fourth decimal", "0,7505", kRefused, whole, kRefused, QStringLiteral("Informe até 3 casas decimais.")},
        {"grouping", "1.000,5", kRefused, invalid, kRefused, invalid},
        {"minus", "-1", kRefused, invalid, kRefused, invalid},
        {"words", "dois", kRefused, invalid, kRefused, invalid},
        {"blank", "", kRefused, invalid, kRefused, invalid},
    };
    for (const QString &field : {QStringLiteral("purchase quantity"), QStringLiteral("opening stock"),
                                 QStringLiteral("quote quantity")}) {
        for (const Row &row : rows) {
            QTest::addRow("%s, whole units: %s", qPrintable(field), row.name)
                << field << false << QString::fromUtf8(row.typed) << row.units << row.unitsMessage;
            QTest::addRow("%s, kilograms: %s", qPrintable(field), row.name)
                << field << true << QString::fromUtf8(row.typed) << row.weighed << row.weighedMessage;
        }
        // A document is of something: nothing quoted is refused.
        if (field == u"quote quantity")
            QTest::addRow("%s: zero", qPrintable(field)) << field << true << QStringLiteral("0") << kRefused
                                                         << QStringLiteral("Informe uma quantidade válida.");
    }
}

void TypedFieldsTest::quantities()
{
    QFETCH(QString, field);
    QFETCH(bool, weighed);
    QFETCH(QString, typed);
    QFETCH(qint64, milli);
    QFETCH(QString, message);
    Pages pages;
    QVERIFY(pages.permissionsKnown());
    // The fixture's sugar is sold by the kilogram and its rice by whole units. The opening stock
    // makes a product of its own and uses only the unit.
    const QString product = weighed ? pages.fixture.sugar : pages.fixture.rice;
    QString storedSql;
    // Holds a shared pointer to the model, but is declared after pages and so destroyed before it.
    // The last owner is therefore Pages::model, which lets go of the model before the database
    // closes.
    std::function<void()> enter;
    // How the page says a refusal: an alert, or the quote form's own line.
    std::function<QString()> refusal = [&pages] { return pages.nextAlert(); };
    std::shared_ptr<QSignalSpy> formRefused;
    if (field == u"purchase quantity") {
        auto page = receivingPage(pages);
        pages.model = page;
        // The mirror image of the purchase cost: here the quantity is typed and the cost stays at
        // 1.
        enter = [page, product, typed] { page->receive(QStringLiteral("sup-1"), product, typed, QStringLiteral("1")); };
        storedSql = QStringLiteral("SELECT quantity_milli FROM purchase_items");
    } else if (field == u"opening stock") {
        auto form = newProductForm(pages);
        pages.model = form;
        // The new product's unit decides whether decimals are accepted, as the choice of product
        // does for the other two fields.
        const QString unit = weighed ? QStringLiteral("u-kg") : QStringLiteral("u-un");
        enter = [form, unit, typed] {
            form->save(QStringLiteral("Leite"), QStringLiteral("5600000000024"), QStringLiteral("10"), QString(),
                       QString(), typed, QString(), QString(), QString(), unit);
        };
        // The stock is found through the name of the product just saved. A refusal must leave no
        // such row, so this also fails if the product is stored with its stock refused.
        storedSql = QStringLiteral("SELECT b.quantity_milli FROM inventory_balances b JOIN products p "
                                   "ON p.id = b.product_id WHERE p.name = 'Leite'");
    } else {
        auto page = keep<QuotesPageModel>(pages, [](QuotesPageModel &p) {
            QSignalSpy ready(&p, &QuotesPageModel::createReady);
            p.prepareCreate();
            QVERIFY(ready.wait(30000) || ready.count() > 0);
        });
        pages.model = page;
        // Attached before enter() runs, so a refusal emitted during create() is recorded and found
        // by the lambda below.
        formRefused = std::make_shared<QSignalSpy>(page.get(), &QuotesPageModel::formRefused);
        refusal = [formRefused] {
            // Works as nextAlert() does: a refusal already recorded is taken at once, otherwise
            // the event loop runs until one comes or 30 seconds pass.
            if (formRefused->isEmpty() && !formRefused->wait(30000))
                return QString();
            return formRefused->takeFirst().at(0).toString();
        };
        enter = [page, product, typed] { page->create(QStringLiteral("quote"), product, typed); };
        storedSql = QStringLiteral("SELECT quantity_milli FROM quote_items");
    }
    // The checks made while the page was prepared leave only their own lambdas, so a failure there
    // has to be caught here, before enter() acts on a page that is not ready.
    if (QTest::currentTestFailed())
        return;
    pages.alerts.clear();

    enter();
    if (milli == kRefused) {
        QCOMPARE(refusal(), message);
        QCOMPARE(pages.stored(storedSql), std::optional<qint64>());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(pages.stored(storedSql), std::optional<qint64>(milli), 30000);
    }
}

// Supplies main() with the application object the tests need. The .moc file is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TypedFieldsTest)
#include "test_typed_fields.moc"
