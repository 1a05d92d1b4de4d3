#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"
#include "features/inventory/domain/inventory_ledger.h"

#include <QString>

#include <vector>

namespace korvane {

// One line of a transfer.
struct TransferLine {
    QString productId;
    qint64 quantityMilli = 0; // at least 1
};

// The arguments of TransferService::create.
struct NewTransfer {
    QString companyId;
    QString deviceId;
    QString sourceWarehouseId;
    QString destinationWarehouseId;
    QString userId;
    std::vector<TransferLine> lines;
};

// Moves stock between two warehouses of the shop in two steps: dispatch takes
// the goods out of the source, receipt puts them into the destination. Each
// step is one transaction whose moves go through the ledger, and each claims
// the transfer by its status inside that transaction, so a second dispatch or
// receipt (a double click, another connection) moves nothing.
class TransferService {
public:
    TransferService(AppDatabase &db, UuidGenerator &uuids, InventoryLedger &ledger, const Clock &clock);

    // The new transfer's id; it starts as a draft and moves no stock.
    Result<QString> create(const NewTransfer &transfer);
    // Draft to "in_transit": each line leaves the source warehouse.
    Result<void> dispatch(const QString &transferId, const QString &userId);
    // "in_transit" to "received": each line enters the destination warehouse.
    Result<void> receive(const QString &transferId, const QString &userId);

    // The warehouses a transfer may join: every live warehouse of the company,
    // active or not (the active one sells; the others hold stock too), the
    // active ones first, then by code.
    std::vector<Warehouse> warehouseChoices(const QString &companyId);

    static inline const QString kInvalidMessage = QStringLiteral("Selecione armazéns diferentes e itens válidos.");
    static inline const QString kCreateFailedMessage = QStringLiteral("Não foi possível criar a transferência.");
    static inline const QString kDispatchFailedMessage = QStringLiteral("Não foi possível expedir a transferência.");
    static inline const QString kReceiveFailedMessage = QStringLiteral("Não foi possível receber a transferência.");
    static inline const QString kNotDraftCause = QStringLiteral("A transferência já não está em rascunho.");
    static inline const QString kNotInTransitCause = QStringLiteral("A transferência não está em trânsito.");

private:
    struct Step;
    Result<void> _advance(const QString &transferId, const QString &userId, const Step &step);

    AppDatabase &db_;
    UuidGenerator &uuids_;
    InventoryLedger &ledger_;
    const Clock &clock_;
};

} // namespace korvane
