#pragma once

#include "core/errors/result.h"

#include <QString>

#include <optional>

namespace korvane {

// How the catalog's forms read what was typed, so the pages only show the
// result. Texts of amounts start from formatMoneyInput and quantities from
// formatQuantity (core/utils/money.h); both read back unchanged here.

// The prices of the new-product form; a blank field is 0.
struct NewProductPrices {
    qint64 saleMinor = 0;
    qint64 costMinor = 0;
    qint64 wholesaleMinor = 0;
};
// A text the typed-amount reader refuses gives its refusal (which shows the
// form to type), then "Os preços não podem ser negativos.".
Result<NewProductPrices> parseNewProductPrices(const QString &sale, const QString &cost, const QString &wholesale);

// The edit page's four prices: digits, then optionally "," or "." and one or
// two digits; anything else (blank, a sign, grouping) is refused with
// "Informe um valor válido para <field>.".
enum class PriceField { sale, cost, wholesale, minimum };
Result<qint64> parseEditPrice(const QString &text, PriceField field);

// A quantity field at the unit's precision: the quantity parser's own
// message on a bad text.
Result<qint64> parseQuantityField(const QString &text, int decimalPlaces);
// The edit page's weight: blank is none, else a quantity of 3 decimals.
Result<std::optional<qint64>> parseWeightField(const QString &text);

// The edit page's stock field as it goes to ProductCatalog::updateComplete:
// nothing is asked while the text is the shown balance, as formatted or as
// read; otherwise the quantity read, with the shown balance as the one the
// service must still find. A change without a warehouse is refused with
// "Cadastre um armazém ativo.".
struct StockRequest {
    std::optional<qint64> quantityMilli;
    std::optional<qint64> expectedQuantityMilli;
};
Result<StockRequest> editStockRequest(const QString &text, qint64 shownMilli, int decimalPlaces, bool hasWarehouse);

// The detail page's "Nova quantidade": a quantity of up to 3 decimals (the
// unit's own precision is the service's to check), else why not:
// "Informe a quantidade.", "A quantidade não pode ser negativa." or the
// parser's words.
Result<qint64> parseNewQuantity(const QString &text);

} // namespace korvane
