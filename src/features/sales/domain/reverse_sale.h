#pragma once

#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"
#include "features/inventory/domain/inventory_ledger.h"

#include <QString>

namespace korvane {

class AppDatabase;

// Cancels a whole sale in one transaction: a mirror sale ("CAN" number,
// negated amounts and items, pointing back), the goods the customer still
// holds back into stock for products that track it, the money still held
// back (the open debt settled, the rest by the sale's own methods, cash out
// of this computer's open till), and the sale marked "cancelled".
class ReverseSale {
public:
    ReverseSale(AppDatabase &db, InventoryLedger &ledger, UuidGenerator &uuids, const Clock &clock);

    // The mirror sale's id. Its "CAN" number is taken in the same
    // transaction, so a refused reversal leaves no gap in the series.
    Result<QString> call(const QString &deviceId, const QString &reason, const QString &saleId,
                         const QString &userId);
    Result<QString> operator()(const QString &deviceId, const QString &reason, const QString &saleId,
                               const QString &userId)
    {
        return call(deviceId, reason, saleId, userId);
    }

    static inline const QString kReasonMessage = QStringLiteral("Informe o motivo do cancelamento.");
    static inline const QString kStorageMessage = QStringLiteral("Não foi possível cancelar a venda.");
    static inline const QString kRefundedMessage =
        QStringLiteral("Esta venda já foi devolvida por inteiro; não há nada a cancelar.");

    // Cash the last successful call handed back with no open till of this
    // computer in the sale's warehouse to take it from; 0 when a till took
    // it or no cash went back.
    qint64 cashWithoutTill() const { return cashWithoutTill_; }

private:
    QString _write(const QString &deviceId, const QString &reason, const QString &saleId, const QString &userId);

    AppDatabase &db_;
    InventoryLedger &ledger_;
    UuidGenerator &uuids_;
    const Clock &clock_;
    qint64 cashWithoutTill_ = 0;
};

} // namespace korvane
