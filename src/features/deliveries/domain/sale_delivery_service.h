#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"

#include <optional>
#include <vector>

namespace korvane {

// Records goods of a sale handed over after the sale. Only the items'
// delivered quantity and time change: the stock left with the sale.
class SaleDeliveryService {
public:
    explicit SaleDeliveryService(AppDatabase &db, const Clock &clock);

    // Hands over quantityMilli more of the item. The item is read again
    // inside the write, so a delivery recorded meanwhile elsewhere counts.
    Result<void> deliver(const SaleItem &item, qint64 quantityMilli);
    // Hands over everything still pending of the items, all or none; items
    // already delivered are skipped.
    Result<void> deliverAll(const std::vector<SaleItem> &items);

    // A typed delivered quantity in thousandths (up to three decimals, "," or
    // "."); none when the text cannot be read.
    static std::optional<qint64> readQuantity(const QString &text);

    static inline const QString kUnreadableMessage = QStringLiteral("Informe uma quantidade válida.");
    static inline const QString kQuantityMessage = QStringLiteral("Informe uma quantidade válida para entrega.");
    static inline const QString kClosedSaleMessage =
        QStringLiteral("Esta venda foi cancelada ou devolvida; os produtos já não podem ser entregues.");
    static inline const QString kStorageMessage = QStringLiteral("Não foi possível registrar a entrega.");

private:
    AppDatabase &db_;
    const Clock &clock_;
};

} // namespace korvane
