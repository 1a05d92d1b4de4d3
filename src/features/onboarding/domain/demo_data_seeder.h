#pragma once

#include "core/database/app_database.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QString>

namespace korvane {

// A small made-up business for trying the program: five categories and
// brands, a supplier, a customer, a warehouse, twenty products with barcodes,
// one goods receipt and six sales, posted through the same operations the
// screens use. Every id derives from the company id and a fixed key, and each
// document is posted only when its number is absent, so a second run (or a
// second computer of the shop) adds nothing twice.
class DemoDataSeeder {
public:
    explicit DemoDataSeeder(AppDatabase &db, UuidGenerator &uuids, const Clock &clock)
        : db_(db), uuids_(uuids), clock_(clock)
    {
    }

    // Throws on the first failure (a missing user, primary warehouse or
    // unit, a refused receipt or sale, a database error); what was committed
    // stays.
    void seed(const Company &company);

    static inline const QString kNoPrimaryWarehouseMessage =
        QStringLiteral("Defina um armazém principal nas configurações.");

    // UUID v5 (URL namespace) of "korvane-demo:<company>:<kind>:<key>".
    static QString demoId(const QString &companyId, const QString &kind, const QString &key);
    static QString markerKey(const QString &companyId) { return QStringLiteral("demo.seed.v1.") + companyId; }

private:
    void insertCatalogue(const Company &company, Timestamp now);

    AppDatabase &db_;
    UuidGenerator &uuids_;
    const Clock &clock_;
};

} // namespace korvane
