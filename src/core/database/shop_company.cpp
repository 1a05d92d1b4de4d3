/*
 * Picks the company row that stands for the shop: the earliest created_at, ties going to the
 * lowest id. The AppDatabase lookup keeps its answer with the database until the companies table
 * changes, while the Connection lookup queries each time. requireSoleCompany throws instead of
 * picking when there is not exactly one row.
 */
#include "core/database/shop_company.h"

#include "core/database/change_memory.h"
#include "core/database/database_error.h"

#include <mutex>

namespace korvane {

namespace {

// What was read last, kept with the database.
struct CompanyCache {
    std::mutex mutex;
    ChangeMemory changes{{QStringLiteral("companies")}};
    std::optional<Company> company;
};

} // namespace

QString shopCompanyQuery(QStringView columns)
{
    return QStringLiteral("SELECT %1 FROM companies ORDER BY created_at, id LIMIT 1").arg(columns);
}

std::optional<Company> readShopCompany(AppDatabase &db)
{
    const auto read = [&db] { return db.selectRow(db.companies(), QStringLiteral("ORDER BY created_at, id LIMIT 1")); };
    // Inside a transaction the cache is bypassed, so a row that may yet be rolled back is never
    // kept.
    if (db.inTransaction())
        return read();
    const auto cache = db.attachment<CompanyCache>();
    std::lock_guard lock(cache->mutex);
    const ChangeMemory::Look look = cache->changes.look(db);
    if (look.everything || !look.changed.isEmpty()) {
        cache->company = read();
        // Remembered only after the read: if read() throws, the next call still sees the change
        // and reads again.
        cache->changes.remember(look.now);
    }
    return cache->company;
}

Company requireSoleCompany(AppDatabase &db)
{
    // Two rows are enough to tell one company from several.
    auto rows = db.selectRows(db.companies(), QStringLiteral("ORDER BY created_at, id LIMIT 2"));
    if (rows.size() != 1)
        throw DatabaseError(rows.empty() ? QStringLiteral("No company row")
                                         : QStringLiteral("The file holds several company rows"));
    return std::move(rows.front());
}

std::optional<CompanyOnFile> readShopCompany(const Connection &file)
{
    // The column order must match the row.at() indexes below.
    const auto rows = file.query(shopCompanyQuery(u"id, device_id, trade_name, COALESCE(tax_id, ''), created_at"));
    if (rows.empty())
        return std::nullopt;
    const SqlValues &row = rows.front();
    return CompanyOnFile{row.at(0).toText(), row.at(1).toText(), row.at(2).toText(), row.at(3).toText(),
                         Timestamp::fromSeconds(row.at(4).toInteger())};
}

qint64 companyRows(Database &db)
{
    return db.selectSingle(QStringLiteral("SELECT COUNT(*) FROM companies")).at(0).toInteger();
}

qint64 companyRows(const Connection &file)
{
    return file.query(QStringLiteral("SELECT COUNT(*) FROM companies")).at(0).at(0).toInteger();
}

} // namespace korvane
