#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"
#include "core/shop/alert_refresher.h"

#include <QString>

#include <optional>

namespace korvane {

// Goods arriving under a barcode or batch code.
struct StockEntryInput {
    QString code;
    QString companyId;
    QString deviceId; // recorded on the barcode row, the lot and the movement
    std::optional<Timestamp> expiresAt;
    QString productId;
    qint64 quantityMilli = 0;
    QString userId;
    QString warehouseId;
};

// Books goods that arrive under a code, in one transaction: the code as a
// barcode row of the product (or its running total when it already is one),
// the lot of that code in the warehouse, and the move into stock.
class StockEntries {
public:
    StockEntries(AppDatabase &db, UuidGenerator &uuids, const Clock &clock, AlertRefresher &alerts);

    // A code that names another product, deleted rows included, is refused.
    Result<void> add(const StockEntryInput &input);

    static inline const QString kInvalidMessage = QStringLiteral("Informe código e quantidade válidos.");
    static inline const QString kOtherProductMessage = QStringLiteral("Este código está associado a outro produto.");
    static inline const QString kStorageMessage = QStringLiteral("Não foi possível registrar a entrada.");

private:
    AppDatabase &db_;
    UuidGenerator &uuids_;
    const Clock &clock_;
    AlertRefresher &alerts_;
};

} // namespace korvane
