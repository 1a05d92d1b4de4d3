/*
 * Words a debt's payment state and turns flat lists of debts and sale lines into one entry per
 * customer. Grouping first indexes the lines by sale, then walks the debts, adding each to its
 * customer's balance and merging that sale's lines by product, and sorts last. Nothing is kept
 * between calls.
 */
#include "features/debts/domain/debt_records.h"

#include <QHash>

#include <algorithm>

namespace korvane {

QString CustomerDebt::status() const
{
    // Tested before the paid amount, so a debt with nothing left counts as settled even when
    // paidMinor is 0. With 1000 credited, 0 paid gives "Não liquidada", 300 "Parcialmente
    // liquidada" and 1000 "Liquidada".
    if (remainingMinor() < 1)
        return QStringLiteral("Liquidada");
    if (paidMinor < 1)
        return QStringLiteral("Não liquidada");
    return QStringLiteral("Parcialmente liquidada");
}

qint64 CustomerDebtProducts::totalMinor() const
{
    qint64 total = 0;
    for (const auto &item : products)
        total += item.totalMinor;
    return total;
}

std::vector<CustomerDebtProducts> groupDebtProducts(const std::vector<CustomerDebt> &debts,
                                                    const std::vector<DebtItem> &items)
{
    QHash<QString, std::vector<const DebtItem *>> itemsBySale;
    for (const auto &item : items)
        itemsBySale[item.saleId].push_back(&item);

    std::vector<CustomerDebtProducts> customers;
    QHash<QString, size_t> customerIndex;
    // Per customer: product id -> position in its products list.
    std::vector<QHash<QString, size_t>> productIndex;

    for (const auto &debt : debts) {
        auto found = customerIndex.constFind(debt.customerId);
        size_t at = 0;
        if (found == customerIndex.constEnd()) {
            at = customers.size();
            customerIndex.insert(debt.customerId, at);
            customers.push_back({debt.customerId, debt.customerName, 0, {}});
            // Grows in step with customers, so one position serves both. Sorting must wait until
            // the merging is done, or the stored positions would point at other entries.
            productIndex.emplace_back();
        } else {
            at = *found;
        }
        CustomerDebtProducts &entry = customers[at];
        entry.balanceMinor += debt.remainingMinor();
        entry.customerName = debt.customerName;

        const auto saleItems = itemsBySale.constFind(debt.saleId);
        if (saleItems == itemsBySale.constEnd())
            continue;
        for (const DebtItem *item : *saleItems) {
            auto product = productIndex[at].constFind(item->productId);
            if (product == productIndex[at].constEnd()) {
                productIndex[at].insert(item->productId, entry.products.size());
                entry.products.push_back(*item);
                continue;
            }
            // The first line's description stays, while saleId moves on to the latest sale merged.
            // Lines totalling 500 and 300 for one product become one of 800.
            DebtItem &merged = entry.products[*product];
            merged.quantityMilli += item->quantityMilli;
            merged.totalMinor += item->totalMinor;
            merged.saleId = item->saleId;
        }
    }

    for (auto &entry : customers) {
        std::stable_sort(entry.products.begin(), entry.products.end(),
                         [](const DebtItem &a, const DebtItem &b) { return a.totalMinor > b.totalMinor; });
    }
    std::stable_sort(customers.begin(), customers.end(),
                     [](const CustomerDebtProducts &a, const CustomerDebtProducts &b) {
                         return a.balanceMinor > b.balanceMinor;
                     });
    return customers;
}

} // namespace korvane
