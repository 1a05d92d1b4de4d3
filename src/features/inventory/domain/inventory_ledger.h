#pragma once

#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/utils/uuid.h"
#include "core/shop/alert_refresher.h"
#include "features/inventory/domain/inventory_movement_type.h"

#include <QString>

#include <optional>

namespace korvane {

class AppDatabase;

// The arguments of one stock move.
struct InventoryMove {
    QString companyId;
    QString deviceId; // recorded on the movement, outbox and audit rows
    QString productId;
    qint64 quantityMilli = 0; // signed thousandths: positive adds stock; never 0
    QString reason;           // must hold more than white space
    InventoryMovementType type = InventoryMovementType::adjustmentIn;
    QString userId;
    QString warehouseId;
    bool allowNegative = false; // may the balance end below zero
    std::optional<QString> lotId;
    std::optional<QString> referenceId; // the document behind the move
};

// The one road by which the stock of an existing product changes: a movement
// row with the balance before and after, the cached balance, an outbox row and
// an audit row, all in one transaction (a savepoint of the caller's when there
// is one), then an alert refresh that cannot undo the move.
class InventoryLedger {
public:
    // The caller chooses what refreshes the alerts after a move: a low
    // product left flagged after stock came in is a fault nobody sees.
    InventoryLedger(AppDatabase &db, AlertRefresher &alerts, UuidGenerator &uuids, const Clock &clock);

    // The balance after the move, or a failure; nothing is written on failure.
    Result<qint64> move(const InventoryMove &move);
    // The same move written straight into the caller's open transaction,
    // without a savepoint of its own, for a caller that rolls back whole on
    // any failure: a refusal is thrown as Refusal, a storage error as itself.
    qint64 moveInTransaction(const InventoryMove &move);

    // The outbox payload of a movement, keys in the order receivers read them.
    static JsonObject movementPayload(const QString &movementId, const InventoryMove &move, const QString &trimmedReason,
                                      Timestamp createdAt);
    // The same under a type name the ledger itself never writes (opening stock).
    static JsonObject movementPayload(const QString &movementId, const InventoryMove &move, const QString &typeName,
                                      const QString &trimmedReason, Timestamp createdAt);

    static inline const QString kInvalidMessage = QStringLiteral("Informe uma quantidade e um motivo.");
    static inline const QString kInsufficientMessage = QStringLiteral("Stock insuficiente para concluir a operação.");
    static inline const QString kStorageMessage = QStringLiteral("Não foi possível atualizar o stock.");

private:
    qint64 _write(const InventoryMove &move, const QString &reason);
    void _refreshAlerts(const InventoryMove &move);
    // The trimmed reason of a move that may be written, or none.
    static std::optional<QString> _reason(const InventoryMove &move);
    // Refreshes the alerts; throws DatabaseError when the engine dropped the
    // caller's transaction, and the move with it, on the way.
    void _refreshAlertsKeepingMove(const InventoryMove &move);

    AppDatabase &db_;
    UuidGenerator &uuids_;
    const Clock &clock_;
    AlertRefresher &alerts_;
};

} // namespace korvane
