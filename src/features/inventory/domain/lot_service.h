#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QString>

#include <optional>

namespace korvane {

// The arguments of LotService::create.
struct NewLot {
    QString deviceId; // the company's
    QString productId;
    QString warehouseId;
    QString batchNumber;
    QString expiryText; // "AAAA-MM-DD" as typed; blank for none
};

// Lots (batches) recorded by hand and their expiry dates. Neither moves stock
// nor writes outbox or audit rows.
class LotService {
public:
    LotService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock);

    // The new lot's id.
    Result<QString> create(const NewLot &lot);
    // A lot's new expiry (none clears it), stored at once.
    Result<void> setExpiry(const QString &lotId, std::optional<Timestamp> expiresAt);

    // A typed date "AAAA-MM-DD" as midnight UTC of that day; a blank text is
    // no date; a day the calendar lacks (30 February) or any other text is refused.
    static Result<std::optional<Timestamp>> parseExpiry(const QString &text);

    static inline const QString kBlankBatchMessage = QStringLiteral("Informe o código do lote.");
    static inline const QString kInvalidDateCode = QStringLiteral("inventory.invalid_date");
    static inline const QString kInvalidDateTemplate = QStringLiteral("Data inválida: %1. Use o formato AAAA-MM-DD.");
    static inline const QString kCreateFailedMessage = QStringLiteral("Não foi possível registrar o lote.");
    static inline const QString kExpiryFailedMessage = QStringLiteral("Não foi possível guardar a validade do lote.");

private:
    AppDatabase &db_;
    UuidGenerator &uuids_;
    const Clock &clock_;
};

} // namespace korvane
