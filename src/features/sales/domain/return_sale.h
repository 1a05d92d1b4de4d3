#pragma once

#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"
#include "features/inventory/domain/inventory_ledger.h"

#include <QString>

#include <vector>

namespace korvane {

class AppDatabase;

// One returned sale item.
struct ReturnLineInput {
    QString saleItemId;
    qint64 quantityMilli = 0; // thousandths; fractions for products sold by weight
    bool restock = true;      // put the quantity back into stock
};

// Records goods brought back from one sale, in one transaction: a "DEV"
// document with its lines, the stock back for products that track it, the
// money back (first off what the customer owes for the sale, then by the
// sale's own methods, cash out of this computer's open till) and the sale's
// status. Quantities are checked against what is left inside the write
// transaction, so two returns of the same goods cannot both pass.
class ReturnSale {
public:
    ReturnSale(AppDatabase &db, UuidGenerator &uuids, InventoryLedger &ledger, const Clock &clock);

    // The new return's id.
    Result<QString> call(const QString &deviceId, const std::vector<ReturnLineInput> &lines, const QString &reason,
                         const QString &saleId, const QString &userId);
    Result<QString> operator()(const QString &deviceId, const std::vector<ReturnLineInput> &lines,
                               const QString &reason, const QString &saleId, const QString &userId)
    {
        return call(deviceId, lines, reason, saleId, userId);
    }

    static inline const QString kInvalidMessage = QStringLiteral("Informe itens e motivo da devolução.");
    static inline const QString kStorageMessage = QStringLiteral("Não foi possível processar a devolução.");
    static inline const QString kClosedSaleMessage =
        QStringLiteral("Esta venda foi cancelada e já não aceita devoluções.");
    // %1 the item's description, %2 the quantity still returnable.
    static inline const QString kExceedsCode = QStringLiteral("sales.return_exceeds_left");
    static inline const QString kExceedsTemplate =
        QStringLiteral("A quantidade devolvida de %1 excede o que resta por devolver (%2).");

    // Cash the last successful call handed back with no open till of this
    // computer in the sale's warehouse to take it from; 0 when a till took
    // it or no cash went back.
    qint64 cashWithoutTill() const { return cashWithoutTill_; }

private:
    QString _write(const QString &deviceId, const std::vector<ReturnLineInput> &lines, const QString &reason,
                   const QString &saleId, const QString &userId);

    AppDatabase &db_;
    UuidGenerator &uuids_;
    InventoryLedger &ledger_;
    const Clock &clock_;
    qint64 cashWithoutTill_ = 0;
};

} // namespace korvane
