#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/shop/shop_context.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace korvane {

// Stock held in one warehouse, whatever the products' units.
struct WarehouseStockSummary {
    qint64 productCount = 0;  // products with a non-zero balance
    qint64 quantityMilli = 0; // sum of all balances
    friend bool operator==(const WarehouseStockSummary &, const WarehouseStockSummary &) = default;
};

// Which warehouse is the shop's primary one, and the changes the warehouses
// screen makes. Database errors reach the caller as DatabaseError.
class WarehouseService {
public:
    WarehouseService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock);

    static inline const QString kPrimarySetting = settingKeys::primaryWarehouse;

    // The warehouse the setting names when it is the company's, active and
    // not deleted; else the company's only active one; else none (see
    // ShopContext::primaryWarehouse).
    std::optional<Warehouse> primary(const QString &companyId);
    // Makes this the only active warehouse of its company and the primary one.
    void setPrimary(const Warehouse &warehouse);
    // Deactivates it and forgets it as primary.
    void deactivate(const Warehouse &warehouse);
    // Rows updated (1, or 0 when the id is gone). An active flag that
    // switches the warehouse on makes it the only active one and the
    // primary, as setPrimary does; one that switches it off forgets it as
    // primary, as deactivate does.
    int updateWarehouse(const Warehouse &warehouse, const QString &name, const QString &code, bool active);
    // None when deleted, else why it was refused.
    std::optional<QString> deleteWarehouse(const Warehouse &warehouse);
    // Warehouse id -> summary, for every live warehouse of the company.
    QHash<QString, WarehouseStockSummary> stockSummaries(const QString &companyId);

    // A new warehouse of the company, inactive until activated; its id. The
    // code is stored trimmed and in upper case and must be new to the company
    // (deleted warehouses keep theirs).
    Result<QString> createWarehouse(const QString &companyId, const QString &deviceId, const QString &name,
                                    const QString &code);
    // A storage place in the warehouse; its id. Code trimmed and in upper
    // case, new to the warehouse; blank aisle, shelf or position are none.
    Result<QString> addLocation(const Warehouse &warehouse, const QString &code, const QString &aisle,
                                const QString &shelf, const QString &position);
    // The warehouse's live locations by code.
    std::vector<WarehouseLocation> locations(const QString &warehouseId);

    static inline const QString kBlankWarehouseMessage = QStringLiteral("Informe o nome e o código do armazém.");
    static inline const QString kDuplicateCodeMessage = QStringLiteral("Já existe um armazém com este código.");
    static inline const QString kCreateFailedMessage = QStringLiteral("Não foi possível criar o armazém.");
    static inline const QString kBlankLocationMessage = QStringLiteral("Informe o código da localização.");
    static inline const QString kDuplicateLocationMessage =
        QStringLiteral("Já existe uma localização com este código neste armazém.");
    static inline const QString kLocationFailedMessage = QStringLiteral("Não foi possível adicionar a localização.");

private:
    // Every other live warehouse of the company inactive.
    void _othersOff(const Warehouse &warehouse, Timestamp now);
    void _namePrimary(const Warehouse &warehouse, Timestamp now);
    // Drops the setting when it names this warehouse or cannot be read.
    void _forgetPrimary(const Warehouse &warehouse);

    AppDatabase &db_;
    UuidGenerator &uuids_;
    const Clock &clock_;
};

} // namespace korvane
