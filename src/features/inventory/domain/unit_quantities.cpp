/*
 * Looks up the product's unit and hands its code and decimal places to the shared quantity rules,
 * which settle the precision and give the refusal.
 */
#include "features/inventory/domain/unit_quantities.h"

#include "core/utils/money.h"

namespace korvane {

int productQuantityDecimals(Database &db, const QString &productId)
{
    const auto row = db.selectFirst(QStringLiteral("SELECT u.code, u.decimal_places FROM products p "
                                                   "JOIN units u ON u.id = p.unit_id WHERE p.id = ?"),
                                    {productId});
    // The inner join yields no row for a product without a unit, just as for an unknown id, so
    // both get whole quantities.
    if (!row)
        return 0;
    return quantityPrecision(row->at(0).toText(), row->at(1).toInteger());
}

std::optional<QString> productQuantityRefusal(Database &db, const QString &productId, qint64 quantityMilli)
{
    return quantityPrecisionRefusal(quantityMilli, productQuantityDecimals(db, productId));
}

} // namespace korvane
