#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"
#include "features/inventory/domain/inventory_ledger.h"

#include <QString>

#include <optional>
#include <vector>

namespace korvane {

// The arguments of StockCountService::create.
struct NewStockCount {
    QString companyId;
    QString deviceId;
    QString userId;
    QString warehouseId;
};

// A count with how far it has got.
struct StockCountHeader {
    StockCount count;
    qint64 lineCount = 0;
    qint64 uncountedCount = 0; // approval needs 0
};

// One line of a count with its product's name.
struct StockCountLine {
    qint64 position = 0; // creation order; pass the last one to read the next lines
    QString itemId;
    QString productId;
    QString productName;
    qint64 systemQuantityMilli = 0; // the balance when the line was last counted (at the start until then)
    std::optional<qint64> countedQuantityMilli;
};

// A physical count of one warehouse: every live product of the company gets
// a line; each counted line keeps the balance it was counted against, and
// approval posts counted minus that balance through the ledger. Stock that
// moved while the count ran (sales, receipts) is therefore neither lost nor
// booked twice.
class StockCountService {
public:
    StockCountService(AppDatabase &db, UuidGenerator &uuids, InventoryLedger &ledger, const Clock &clock);

    // The new count's id, a draft with one line per live product of the company.
    Result<QString> create(const NewStockCount &count);
    // Records a line's counted quantity (0 or more) and the balance it was counted against.
    Result<void> count(const QString &itemId, qint64 countedMilli);
    // The same for the quantity as typed: text that is not a quantity is refused.
    Result<void> countTyped(const QString &itemId, const QString &typed);
    // Posts every difference and closes the count; all or nothing, once.
    Result<void> approve(const QString &countId, const QString &userId);

    std::optional<StockCountHeader> header(const QString &countId);
    // Lines in creation order after the given position, at most limit of them.
    std::vector<StockCountLine> lines(const QString &countId, qint64 afterPosition = 0, int limit = 200);

    static inline const QString kCreateFailedMessage = QStringLiteral("Não foi possível iniciar o inventário.");
    static inline const QString kNegativeMessage = QStringLiteral("A contagem não pode ser negativa.");
    static inline const QString kCountFailedMessage = QStringLiteral("Não foi possível guardar a contagem.");
    static inline const QString kClosedMessage =
        QStringLiteral("Este inventário já foi aprovado e a contagem não pode ser alterada.");
    static inline const QString kApproveFailedMessage = QStringLiteral("Não foi possível aprovar o inventário.");
    static inline const QString kUncountedCause = QStringLiteral("Existem itens não contados");
    static inline const QString kNotDraftCause = QStringLiteral("O inventário já não está em rascunho.");

private:
    void _approve(const QString &countId, const QString &userId);

    AppDatabase &db_;
    UuidGenerator &uuids_;
    InventoryLedger &ledger_;
    const Clock &clock_;
};

} // namespace korvane
