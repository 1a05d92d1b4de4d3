/*
 * Builds the list of replicated tables from the schema's table infos, once, when the shared
 * instance is first asked for. Column names are resolved to positions here, so a capture can pick
 * a row's values by index. Lookups scan the finished list, which no longer grows, so the pointers
 * they return stay valid.
 */
#include "core/sync/replica/replica_tables.h"

#include "core/database/app_database.h"

#include <stdexcept>

namespace korvane::replica {

namespace {
struct LineParent {
    const char *table;
    const char *parent;
    const char *column;
};
// Lines without times of their own date from their document.
constexpr LineParent kLineParents[] = {
    {"role_permissions", "roles", "role_id"},
    {"stock_count_items", "stock_counts", "stock_count_id"},
    {"stock_transfer_items", "stock_transfers", "transfer_id"},
    {"purchase_order_items", "purchase_orders", "purchase_order_id"},
    {"purchase_items", "purchases", "purchase_id"},
    {"sale_items", "sales", "sale_id"},
    {"price_list_items", "price_lists", "price_list_id"},
    {"quote_items", "quotes", "quote_id"},
    {"sale_return_items", "sale_returns", "return_id"},
};
} // namespace

const ReplicaTables &ReplicaTables::instance()
{
    static const ReplicaTables tables;
    return tables;
}

ReplicaTables::ReplicaTables()
{
    for (const TableInfo *info : schema::allTableInfos()) {
        // Local tables get no entry, so find() returns null for them.
        if (info->syncClass == SyncClass::Local)
            continue;
        ReplicaTable t;
        t.info = info;
        t.name = QString::fromLatin1(info->sqlName);
        // Counts kept tables alone: a Local table followed by two replicated ones gives those two
        // 0 and 1.
        t.order = static_cast<int>(tables_.size());
        t.appendOnly = info->syncClass == SyncClass::AppendOnly;
        for (const ColumnInfo &c : info->columns)
            t.columns << QString::fromLatin1(c.sqlName);
        // Key entries are positions in columns, which must therefore be filled first.
        for (int p : info->primaryKey) {
            t.primaryKey.push_back(p);
            t.primaryKeyNames << t.columns[p];
        }
        // TableCapture tests these three clock columns for >= 0 before use, so a table may lack
        // them.
        t.updatedAt = t.columnIndex(QStringLiteral("updated_at"));
        t.createdAt = t.columnIndex(QStringLiteral("created_at"));
        t.version = t.columnIndex(QStringLiteral("version"));
        t.companyId = t.columnIndex(QStringLiteral("company_id"));
        if (t.name == QLatin1String("companies")) {
            t.devicePath = t.columnIndex(QStringLiteral("device_id"));
            // A picture position of 0 or more makes TableCapture::run read the table in full, even
            // when its written rows are known.
            t.picture = t.columnIndex(QStringLiteral("logo_path"));
        } else if (t.name == QLatin1String("products")) {
            t.picture = t.columnIndex(QStringLiteral("image_path"));
        }
        for (const auto &line : kLineParents) {
            if (t.name == QLatin1String(line.table)) {
                t.parentTable = QString::fromLatin1(line.parent);
                // For sale_items this is the position of sale_id, through which a row without its
                // own times takes the clock of its sales row.
                t.parentColumn = t.columnIndex(QString::fromLatin1(line.column));
            }
        }
        tables_.push_back(std::move(t));
    }
}

const ReplicaTable *ReplicaTables::find(QStringView name) const
{
    for (const auto &t : tables_)
        if (t.name == name)
            return &t;
    return nullptr;
}

} // namespace korvane::replica
