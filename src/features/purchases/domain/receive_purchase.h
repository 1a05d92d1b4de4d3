#pragma once

#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"
#include "features/inventory/domain/inventory_ledger.h"

#include <QString>

#include <optional>
#include <vector>

namespace korvane {

class AppDatabase;

// One received line.
struct PurchaseLineInput {
    QString productId;
    qint64 quantityMilli = 0; // above 0
    qint64 unitCostMinor = 0; // per whole unit; 0 allowed
};

// The arguments of ReceivePurchase::call.
struct ReceivePurchaseInput {
    QString companyId;
    QString deviceId;
    QString documentNumber; // chosen by the caller, unique per company
    std::vector<PurchaseLineInput> lines;
    QString supplierId;
    QString userId;
    QString warehouseId;
    std::optional<QString> purchaseOrderId; // the order being received, if any
};

// Books goods bought from a supplier into stock: the purchase and its lines,
// each line's stock in through the ledger, each product's last cost and, for
// an order, its received quantities and status; all in one transaction.
class ReceivePurchase {
public:
    ReceivePurchase(AppDatabase &db, UuidGenerator &uuids, InventoryLedger &ledger, const Clock &clock);

    // The new purchase's id.
    Result<QString> call(const ReceivePurchaseInput &input);
    Result<QString> operator()(const ReceivePurchaseInput &input) { return call(input); }

    static inline const QString kLinesMessage = QStringLiteral("Adicione itens válidos à compra.");
    static inline const QString kTotalsMessage = QStringLiteral("Os totais ou pagamentos da compra são inválidos.");
    static inline const QString kOrderClosedMessage =
        QStringLiteral("Esta encomenda já foi recebida ou cancelada e não pode receber mais mercadoria.");
    static inline const QString kStorageMessage = QStringLiteral("Não foi possível receber a compra.");

private:
    void _write(const ReceivePurchaseInput &input, const std::vector<qint64> &lineTotals, qint64 total,
                const QString &purchaseId, Timestamp now);
    void _advanceOrder(const QString &orderId, const std::vector<PurchaseLineInput> &lines, Timestamp now);

    AppDatabase &db_;
    UuidGenerator &uuids_;
    InventoryLedger &ledger_;
    const Clock &clock_;
};

} // namespace korvane
