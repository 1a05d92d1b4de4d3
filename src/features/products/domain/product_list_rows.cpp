/*
 * Turns products into rows for the list and grid, one per product in the order given, with the
 * price already formatted as text and the favourite flag looked up by product id.
 */
#include "features/products/domain/product_list_rows.h"

#include "core/utils/money.h"

#include <QSet>

namespace korvane {

std::vector<ResultRow> productListRows(const std::vector<Product> &products, const QString &currencySymbol,
                                       const QStringList &favorites)
{
    // Built once and shared by the rows of every call; the values below must keep this order.
    static const auto names = std::make_shared<const QStringList>(QStringList{
        QStringLiteral("productId"), QStringLiteral("name"), QStringLiteral("priceText"), QStringLiteral("favorite"),
        QStringLiteral("imagePath")});
    const QSet<QString> marked(favorites.begin(), favorites.end());
    std::vector<ResultRow> rows;
    rows.reserve(products.size());
    for (const Product &product : products) {
        rows.emplace_back(names, std::vector<SqlValue>{product.id, product.name,
                                                       formatMoneyMinor(product.saleMinor, u"pt_MZ", currencySymbol),
                                                       marked.contains(product.id), product.imagePath.value_or(QString())});
    }
    return rows;
}

} // namespace korvane
