/*
 * Reads the amounts typed in the catalog's forms into integers, or returns a failure whose
 * sentence the page can show. The functions keep no state between calls and work from their
 * arguments alone. parseQuantityField is the base of the weight, the stock field and the new
 * quantity: it turns the parser's FormatError into a failure, which the others pass on. Prices
 * follow two rules: a blank is 0 in the new-product form but is refused on the edit page.
 */
#include "features/products/domain/product_form_rules.h"

#include "core/utils/money.h"
#include "core/utils/typed_amount.h"
#include "features/inventory/domain/stock_adjustment_service.h"
#include "features/products/domain/product_catalog.h"

#include <QRegularExpression>

namespace korvane {

Result<NewProductPrices> parseNewProductPrices(const QString &sale, const QString &cost, const QString &wholesale)
{
    NewProductPrices prices;
    // Pairs of pointers let one loop read three texts into three members. The sign is tested after
    // the loop, so an unreadable cost is reported ahead of a negative sale price.
    for (const auto &[text, minor] : {std::pair{&sale, &prices.saleMinor}, std::pair{&cost, &prices.costMinor},
                                      std::pair{&wholesale, &prices.wholesaleMinor}}) {
        // A minus is read here so that the form's own sentence refuses it below.
        const Result<std::optional<qint64>> read = readOptionalTypedMoney(*text, AmountSign::anySign);
        if (read.isFailure())
            return read.failure();
        *minor = read.value().value_or(0);
    }
    if (prices.saleMinor < 0 || prices.costMinor < 0 || prices.wholesaleMinor < 0)
        return ValidationFailure(QStringLiteral("Os preços não podem ser negativos."));
    return prices;
}

Result<qint64> parseEditPrice(const QString &text, PriceField field)
{
    // Matches "12", "12,5" and "12.50", but not ".5", "12," or "-3".
    static const QRegularExpression price(QStringLiteral("^[0-9]+([,.][0-9]{1,2})?$"));
    const QString trimmed = text.trimmed();
    try {
        if (price.match(trimmed).hasMatch())
            return parseMoneyMinor(trimmed);
    } catch (const FormatError &) {
        // Too large for 64 bits: refused as any other bad amount.
    }
    // Reached by a text that does not match and by one whose amount overflows, so both get the
    // same sentence.
    switch (field) {
    case PriceField::sale:
        return ValidationFailure(QStringLiteral("Informe um valor válido para preço de venda."));
    case PriceField::cost:
        return ValidationFailure(QStringLiteral("Informe um valor válido para preço de custo."));
    case PriceField::wholesale:
        return ValidationFailure(QStringLiteral("Informe um valor válido para preço grossista."));
    case PriceField::minimum:
        break;
    }
    return ValidationFailure(QStringLiteral("Informe um valor válido para preço mínimo."));
}

Result<qint64> parseQuantityField(const QString &text, int decimalPlaces)
{
    try {
        return parseQuantityMilli(text, decimalPlaces);
    } catch (const FormatError &e) {
        return ValidationFailure(e.message());
    }
}

Result<std::optional<qint64>> parseWeightField(const QString &text)
{
    if (text.trimmed().isEmpty())
        return std::optional<qint64>();
    const Result<qint64> weight = parseQuantityField(text, 3);
    if (weight.isFailure())
        return weight.failure();
    return std::optional<qint64>(weight.value());
}

Result<StockRequest> editStockRequest(const QString &text, qint64 shownMilli, int decimalPlaces, bool hasWarehouse)
{
    // An untouched field is recognised before parsing, so the shown balance need not pass the
    // unit's precision, even when it has more decimals than the unit takes.
    if (text == formatQuantity(shownMilli))
        return StockRequest{};
    const Result<qint64> wanted = parseQuantityField(text, decimalPlaces);
    if (wanted.isFailure())
        return wanted.failure();
    // Tested before the amounts are compared: without a warehouse, any readable text other than
    // the formatted balance is refused.
    if (!hasWarehouse)
        return ValidationFailure(QStringLiteral("Cadastre um armazém ativo."));
    // The same amount written another way is no change.
    if (wanted.value() == shownMilli)
        return StockRequest{};
    return StockRequest{wanted.value(), shownMilli};
}

Result<qint64> parseNewQuantity(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return ValidationFailure(QStringLiteral("Informe a quantidade."));
    // Caught ahead of the parser so that a minus gets the stock service's own sentence.
    if (trimmed.startsWith(QLatin1Char('-')))
        return ValidationFailure(StockAdjustmentService::kNegativeSetMessage);
    return parseQuantityField(text, 3);
}

} // namespace korvane
