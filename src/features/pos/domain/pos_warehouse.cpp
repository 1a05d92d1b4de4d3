/*
 * Picks the warehouse a sale draws stock from, for one product or for a whole cart. Both lookups
 * check the company's primary warehouse first and query the other active warehouses only when it
 * falls short. They end differently: the single-product lookup falls back to the primary even
 * without stock, while the cart lookup gives none. Nothing is reserved, so the answer reflects
 * only the balances at the time of reading.
 */
#include "features/pos/domain/pos_warehouse.h"

#include "core/shop/shop_context.h"

namespace korvane {

namespace {

// None means the product has no balance row there, as opposed to a row holding 0. Both callers
// treat a missing row as not enough, even for a cart line that needs 0.
std::optional<qint64> balanceIn(AppDatabase &db, const QString &warehouseId, const QString &productId)
{
    const auto row = db.selectFirst(
        QStringLiteral("SELECT quantity_milli FROM inventory_balances WHERE product_id = ? AND warehouse_id = ?"),
        {productId, warehouseId});
    if (!row)
        return std::nullopt;
    return row->at(0).toInteger();
}

std::optional<Warehouse> first(std::vector<Warehouse> rows)
{
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

} // namespace

std::optional<Warehouse> resolvePosWarehouse(AppDatabase &db, const QString &companyId,
                                             const std::optional<QString> &productId)
{
    const auto primary = ShopContext(db).primaryWarehouse(companyId);
    if (!productId)
        return primary;
    if (primary) {
        // Any positive balance keeps the primary: with 1 thousandth there and 50000 elsewhere, the
        // primary still wins.
        const auto held = balanceIn(db, primary->id, *productId);
        if (held && *held > 0)
            return primary;
    }
    auto found = first(db.selectMapped(db.warehouses(),
                                       QStringLiteral("SELECT w.*\n"
                                                      "FROM warehouses w\n"
                                                      "JOIN inventory_balances b ON b.warehouse_id = w.id\n"
                                                      "WHERE w.company_id = ?\n"
                                                      "  AND w.active = 1\n"
                                                      "  AND w.deleted_at IS NULL\n"
                                                      "  AND b.product_id = ?\n"
                                                      "  AND b.quantity_milli > 0\n"
                                                      "ORDER BY b.quantity_milli DESC, w.code ASC\n"
                                                      "LIMIT 1\n"),
                                       {companyId, *productId}));
    if (found)
        return found;
    return primary;
}

std::optional<Warehouse> resolvePosWarehouseForCart(AppDatabase &db, const QString &companyId,
                                                    const PosStockRequirement &requirement)
{
    // An empty cart must leave here: with no primary, the query below would get empty parentheses,
    // which is not valid SQL.
    if (requirement.empty())
        return resolvePosWarehouse(db, companyId);

    const auto primary = ShopContext(db).primaryWarehouse(companyId);
    if (primary) {
        bool covered = true;
        for (const auto &[productId, quantity] : requirement) {
            const auto held = balanceIn(db, primary->id, productId);
            if (!held || *held < quantity) {
                covered = false;
                break;
            }
        }
        if (covered)
            return primary;
    }

    // Each product adds one OR branch, and a warehouse qualifies when it matches as many products
    // as are required. Binds follow the placeholders: for A needing 1500 and B needing 2000 they
    // are company, A, 1500, B, 2000, 2. A warehouse with A at 1500 and B at 1999 counts 1 and
    // drops out.
    QStringList conditions;
    SqlValues binds{companyId};
    for (const auto &[productId, quantity] : requirement) {
        conditions << QStringLiteral("(b.product_id = ? AND b.quantity_milli >= ?)");
        binds.emplace_back(productId);
        binds.emplace_back(quantity);
    }
    // A product listed twice would push this above what COUNT(DISTINCT) can reach, and no
    // warehouse would match.
    binds.emplace_back(static_cast<qint64>(requirement.size()));
    const QString sql = QStringLiteral("SELECT w.*\n"
                                       "FROM warehouses w\n"
                                       "JOIN inventory_balances b ON b.warehouse_id = w.id\n"
                                       "WHERE w.company_id = ?\n"
                                       "  AND w.active = 1\n"
                                       "  AND w.deleted_at IS NULL\n"
                                       "  AND (")
                        + conditions.join(QStringLiteral(" OR "))
                        + QStringLiteral(")\n"
                                         "GROUP BY w.id\n"
                                         "HAVING COUNT(DISTINCT b.product_id) = ?\n"
                                         "ORDER BY w.code ASC\n"
                                         "LIMIT 1\n");
    return first(db.selectMapped(db.warehouses(), sql, binds));
}

} // namespace korvane
