#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QString>

#include <vector>

namespace korvane {

// One line of a new order.
struct PurchaseOrderLine {
    QString productId;
    qint64 quantityMilli = 0; // above 0
    qint64 unitCostMinor = 0; // per whole unit; 0 allowed
};

// Purchase orders: what the shop asked a supplier for, and the moves between
// their states. Receiving goods is the goods receipt's work.
class PurchaseOrderService {
public:
    PurchaseOrderService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock);

    // The new order's id. The order takes the next "PC" number in its own
    // transaction, so a refused order leaves the counter where it was.
    Result<QString> create(const QString &companyId, const QString &deviceId, const std::vector<PurchaseOrderLine> &lines,
                           const QString &supplierId, const QString &userId);

    // Moves the order to next when its state allows it; the state is read
    // and written in one transaction.
    Result<void> transition(const QString &orderId, const QString &next);

    // Whether an order in state from may move to state to.
    static bool allows(const QString &from, const QString &to);

    static inline const QString kNumberPrefix = QStringLiteral("PC");
    static inline const QString kDocumentType = QStringLiteral("purchase_order");
    static inline const QString kLinesMessage = QStringLiteral("Adicione itens válidos ao pedido.");
    static inline const QString kCreateStorageMessage = QStringLiteral("Não foi possível criar o pedido de compra.");
    static inline const QString kTransitionMessage = QStringLiteral("Transição de estado inválida.");
    static inline const QString kUpdateStorageMessage = QStringLiteral("Não foi possível atualizar o pedido.");

private:
    AppDatabase &db_;
    UuidGenerator &uuids_;
    const Clock &clock_;
};

} // namespace korvane
