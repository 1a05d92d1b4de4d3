#pragma once

#include "core/database/table.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace korvane::replica {

// A table that travels between the shop's computers, as the replica sees it.
struct ReplicaTable {
    const TableInfo *info = nullptr;
    QString name;
    int order = 0; // position among the replicated tables
    bool appendOnly = false;
    QStringList columns;          // SQL names, in table order
    std::vector<int> primaryKey;  // column positions, declared order
    QStringList primaryKeyNames;
    int updatedAt = -1;           // column positions, -1 when absent
    int createdAt = -1;
    int version = -1;
    int companyId = -1;
    int devicePath = -1;          // companies.device_id
    int picture = -1;             // products.image_path, companies.logo_path
    // Line tables take their first clock from their document.
    QString parentTable;
    int parentColumn = -1;

    int columnIndex(const QString &column) const { return columns.indexOf(column); }
};

// The replicated tables in creation order (the order of every pass), made
// once from the schema.
class ReplicaTables {
public:
    static const ReplicaTables &instance();

    const std::vector<ReplicaTable> &all() const { return tables_; }
    const ReplicaTable *find(QStringView name) const;
    const ReplicaTable &at(int order) const { return tables_[static_cast<size_t>(order)]; }
    int size() const { return static_cast<int>(tables_.size()); }

private:
    ReplicaTables();
    std::vector<ReplicaTable> tables_;
};

} // namespace korvane::replica
