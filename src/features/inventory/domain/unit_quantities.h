#pragma once

#include "core/database/app_database.h"

#include <QString>

#include <optional>

namespace korvane {

// How many decimals a quantity of the product may have: its unit's ("KG"
// and "L" always 3); 0 for a product without a unit or an unknown id.
int productQuantityDecimals(Database &db, const QString &productId);

// Why quantityMilli cannot be a quantity of the product ("Esta unidade
// aceita apenas quantidades inteiras." for a whole-unit product); none when
// it fits. Stock of such a product never becomes a fraction: the till and
// returns count it in whole units.
std::optional<QString> productQuantityRefusal(Database &db, const QString &productId, qint64 quantityMilli);

} // namespace korvane
