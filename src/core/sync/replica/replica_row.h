#pragma once

#include "core/database/statement.h"
#include "core/sync/replica/replica_digest.h"
#include "core/sync/replica/replica_tables.h"
#include "core/utils/json.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

namespace korvane::replica {

// "SELECT rowid, <every column in table order> FROM <table>".
QString selectColumns(const ReplicaTable &table);

// The columns of a replicated table's row as a statement gives them (in
// table order from one column on), read once per row and kept without a copy
// until the statement steps again.
class TableRow {
public:
    explicit TableRow(const ReplicaTable &table) : table_(table), columns_(size_t(table.columns.size())) {}
    // Reads the statement's current row from column `first` on.
    void read(const Statement &statement, int first)
    {
        statement.readRow(first, int(columns_.size()), columns_.data());
    }
    const ReplicaTable &table() const { return table_; }
    const ColumnView &operator[](int column) const { return columns_[size_t(column)]; }

private:
    const ReplicaTable &table_;
    std::vector<ColumnView> columns_;
};

// The portable form of a picture column: a picture of the program's own
// ("asset://<key>") as it is, since every computer has it; a file's bytes in
// base64; null when no file is at the path. A file that exists but cannot be
// read throws.
JsonValue portablePicture(const QString &path);
// "asset://" and a plain key under the program's own pictures: letters,
// digits, ".", "_", "-" and "/", no empty, "." or ".." step. Such a
// reference means the same picture on every computer.
bool isBuiltInPicture(const QString &reference);

// A column's value as JSON, as SQLite stored it.
JsonValue columnJson(const ColumnView &column);

// The portable form of the row: what travels to the other computers.
JsonValue portableRow(const TableRow &row);
// One column's portable value as compact JSON.
void appendPortableValue(QByteArray &out, const TableRow &row, int column);

// The row key (the compact JSON array of the primary key's values) as text.
QString rowKeyText(const TableRow &row);
// The same, as UTF-8 bytes.
void rowKeyBytes(const TableRow &row, std::string &key);

// A row's digest over its key (left in key), a zero byte and a byte form of
// its portable row that differs whenever the row does.
DigestSum digestRow(const TableRow &row, std::string &key, std::string &buf);

// A first sight's clock from its times: updated_at (else created_at) in
// microseconds plus the version; found tells whether there was a time.
qint64 clockFrom(const JsonValue &updatedAt, const JsonValue &createdAt, const JsonValue &version, bool *found);

} // namespace korvane::replica
