/*
 * Checks the rules that turn typed prices, quantities and weights into whole numbers, or into the
 * exact message the user sees. Money comes out in hundredths and quantities in thousandths. The
 * tests are mostly tables: a row holds the typed text and the expected outcome, and a helper
 * flattens a result into one string so that success and refusal are compared alike. No database is
 * needed, since the rules work on their arguments alone. The edit page and the new-product dialog
 * read prices differently, and the tables pin down both ways.
 */
#include "core/utils/money.h"
#include "features/products/domain/product_form_rules.h"

#include <QtTest>

using namespace korvane;

Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// "ok <value>" or the failure's message.
template <typename T>
QString outcome(const Result<T> &r, const std::function<QString(const T &)> &show)
{
    // The value is read and shown only on success. Callers name T explicitly, because it cannot be
    // deduced from a lambda passed where a std::function is expected. The "ok " prefix keeps a
    // shown value from being mistaken for a message.
    return r.isSuccess() ? QStringLiteral("ok ") + show(r.value()) : r.failure().message();
}

QString number(const qint64 &v)
{
    return QString::number(v);
}

} // namespace

// The slots keep no state between them, so a rule can be tested alone. Messages are compared word
// for word, which means that a change of wording in the rules has to be made here too.
class TestProductFormRules : public QObject {
    Q_OBJECT

private slots:
    void editPrice_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString bad = QStringLiteral("Informe um valor válido para preço mínimo.");
        // A single decimal counts as tenths: "12,5" is 12 * 100 + 50 = 1250, the same as "12.50"
        // below. Comma and point are both accepted as the decimal sign.
        QTest::newRow("comma, one decimal") << "12,5" << "ok 1250";
        QTest::newRow("point, two decimals") << "12.50" << "ok 1250";
        QTest::newRow("whole") << "12" << "ok 1200";
        QTest::newRow("blanks around") << " 7,05 " << "ok 705";
        QTest::newRow("three decimals") << "12,505" << bad;
        // The edit field takes no thousands separator, unlike the new-product prices, where
        // "1.234,56" is accepted.
        QTest::newRow("grouping") << "1.234,50" << bad;
        QTest::newRow("sign") << "-3" << bad;
        // A blank is refused here, while in the new-product dialog it stands for zero.
        QTest::newRow("blank") << "" << bad;
        // An Arabic-Indic three is a digit to Unicode, so a check built on QChar::isDigit would
        // let it through. Only 0 to 9 may pass.
        QTest::newRow("digits of another script") << "٣" << bad;
        // About 10^20, beyond the roughly 9.2 * 10^18 that a qint64 holds. It must be refused and
        // not wrap round to another price.
        QTest::newRow("too large") << "99999999999999999999" << bad;
    }
    void editPrice()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(outcome<qint64>(parseEditPrice(text, PriceField::minimum), number), expected);
    }

    void editPriceNamesItsField()
    {
        // An empty text is the simplest way to get a refusal. The minimum price is missing here
        // because the table above already expects its message.
        QCOMPARE(parseEditPrice(QString(), PriceField::sale).failure().message(),
                 QStringLiteral("Informe um valor válido para preço de venda."));
        QCOMPARE(parseEditPrice(QString(), PriceField::cost).failure().message(),
                 QStringLiteral("Informe um valor válido para preço de custo."));
        QCOMPARE(parseEditPrice(QString(), PriceField::wholesale).failure().message(),
                 QStringLiteral("Informe um valor válido para preço grossista."));
    }

    // A stored amount shown in an edit field and saved untouched comes back
    // as itself; a negative one is refused, never saved with its sign lost.
    void storedAmountThroughTheEditField_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << qint64(0) << "ok 0";
        QTest::newRow("5") << qint64(5) << "ok 5";
        QTest::newRow("1250") << qint64(1250) << "ok 1250";
        QTest::newRow("large") << qint64(123456789) << "ok 123456789";
        // For -50 and -5 the whole part is zero, and a zero has no sign of its own, so the minus
        // is easily lost in formatting. -150 covers the case with a whole part.
        QTest::newRow("-50") << qint64(-50) << "Informe um valor válido para preço de venda.";
        QTest::newRow("-5") << qint64(-5) << "Informe um valor válido para preço de venda.";
        QTest::newRow("-150") << qint64(-150) << "Informe um valor válido para preço de venda.";
    }
    void storedAmountThroughTheEditField()
    {
        QFETCH(qint64, stored);
        QFETCH(QString, expected);
        // Formatting and parsing must be inverse for amounts from zero up: 1250 goes out as text
        // and has to come back as 1250.
        QCOMPARE(outcome<qint64>(parseEditPrice(formatMoneyInput(stored), PriceField::sale), number), expected);
    }

    void newProductPrices_data()
    {
        QTest::addColumn<QString>("sale");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("wholesale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blanks are zero") << "25,00" << " " << "" << "ok 2500/0/0";
        // Here the point groups thousands and the comma starts the decimals, so "1.234,56" is
        // 123456, and "20,5" is 2050.
        QTest::newRow("all given") << "25" << "1.234,56" << "20,5" << "ok 2500/123456/2050";
        QTest::newRow("letters only") << "abc" << "" << ""
                                      << "Não foi possível ler o valor \"abc\". Escreva-o assim: 1.500,00.";
        // Two points can only be grouping, so this is 1500000 * 100 = 150000000. A single point
        // before three digits, as in "1.500" below, could mean either and is refused with a hint.
        QTest::newRow("a million and a half") << "1.500.000" << "" << "" << "ok 150000000/0/0";
        QTest::newRow("a letter inside the cost") << "25" << "12a5" << ""
                                                  << "Não foi possível ler o valor \"12a5\". Escreva-o assim: 1.500,00.";
        QTest::newRow("a thousand or one and a half") << "1.500" << "" << ""
                                                      << "Use a vírgula antes dos cêntimos: mil e quinhentos "
                                                         "escreve-se 1.500,00.";
        // Sale and cost are blank and pass as zero, so the refusal can come only from the
        // wholesale price.
        QTest::newRow("a third decimal") << "" << "" << "1,999"
                                         << "O valor \"1,999\" tem mais de duas casas decimais. Escreva-o assim: "
                                            "1.500,00.";
        // A negative price gets a message of its own, not the one for text that cannot be read.
        QTest::newRow("negative") << "25" << "-1" << "" << "Os preços não podem ser negativos.";
    }
    void newProductPrices()
    {
        QFETCH(QString, sale);
        QFETCH(QString, cost);
        QFETCH(QString, wholesale);
        QFETCH(QString, expected);
        QCOMPARE(outcome<NewProductPrices>(parseNewProductPrices(sale, cost, wholesale),
                                           [](const NewProductPrices &p) {
                                               // Shows the prices in the order sale, cost,
                                               // wholesale, so a mix-up between two fields would
                                               // change the text.
                                               return QStringLiteral("%1/%2/%3").arg(p.saleMinor).arg(p.costMinor).arg(
                                                   p.wholesaleMinor);
                                           }),
                 expected);
    }

    void editStockRequest_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("places");
        QTest::addColumn<bool>("warehouse");
        QTest::addColumn<QString>("expected");
        QTest::newRow("as shown") << "5" << 3 << true << "ok nothing";
        // An unchanged quantity needs no warehouse, so a product can still be edited when there is
        // none.
        QTest::newRow("as shown, no warehouse") << "5" << 3 << false << "ok nothing";
        // The comparison is by value and not by text: "5,0" is 5000 thousandths, the same as the
        // balance shown.
        QTest::newRow("same value written otherwise") << "5,0" << 3 << true << "ok nothing";
        // "7,25" is 7 * 1000 + 250 = 7250, and the request also carries the 5000 that the user
        // saw.
        QTest::newRow("changed") << "7,25" << 3 << true << "ok 7250 expecting 5000";
        QTest::newRow("changed without warehouse") << "7" << 3 << false << "Cadastre um armazém ativo.";
        QTest::newRow("not a number") << "sete" << 3 << true << "Quantidade inválida.";
        QTest::newRow("whole units only") << "2,5" << 0 << true << "Esta unidade aceita apenas quantidades inteiras.";
    }
    void editStockRequest()
    {
        QFETCH(QString, text);
        QFETCH(int, places);
        QFETCH(bool, warehouse);
        QFETCH(QString, expected);
        // The korvane:: prefix is needed because the slot of the same name hides the function
        // inside this class. The balance shown is 5000 in every row, so "5" means no change.
        QCOMPARE(outcome<StockRequest>(korvane::editStockRequest(text, 5000, places, warehouse),
                                       [](const StockRequest &r) {
                                           // When a quantity is present the expected balance is
                                           // read as well, so a request must set both or neither.
                                           return r.quantityMilli ? QStringLiteral("%1 expecting %2")
                                                                        .arg(*r.quantityMilli)
                                                                        .arg(*r.expectedQuantityMilli)
                                                                  : QStringLiteral("nothing");
                                       }),
                 expected);
    }

    void weightAndNewQuantity()
    {
        // A blank weight is a success without a value, so it can be told from a weight of zero.
        // "0,25" is 250 thousandths.
        QCOMPARE(parseWeightField(QStringLiteral("  ")).value(), std::optional<qint64>());
        QCOMPARE(parseWeightField(QStringLiteral("0,25")).value(), std::optional<qint64>(250));
        QCOMPARE(parseWeightField(QStringLiteral("x")).failure().message(), QStringLiteral("Quantidade inválida."));
        QCOMPARE(parseNewQuantity(QStringLiteral("7,25")).value(), qint64(7250));
        // Each refusal in its own words.
        const struct {
            const char *typed;
            const char *message;
        } refused[] = {{"-3", "A quantidade não pode ser negativa."},
                       {"1,2345", "Informe até 3 casas decimais."},
                       {"  ", "Informe a quantidade."},
                       {"três", "Quantidade inválida."}};
        // The texts hold accented letters, so they are decoded as UTF-8 both when typed and when
        // expected.
        for (const auto &c : refused)
            QCOMPARE(parseNewQuantity(QString::fromUtf8(c.typed)).failure().message(), QString::fromUtf8(c.message));
    }
};

QTEST_GUILESS_MAIN(TestProductFormRules)
#include "test_product_form_rules.moc"
