#pragma once

#include "core/database/app_database.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace korvane {

// The products page's rows, as its list and grid show them: productId, name,
// priceText (the sale price with the shop's currency symbol), favorite (0 or
// 1) and imagePath (empty without a picture).
std::vector<ResultRow> productListRows(const std::vector<Product> &products, const QString &currencySymbol,
                                       const QStringList &favorites);

} // namespace korvane
