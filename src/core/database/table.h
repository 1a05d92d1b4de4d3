#pragma once

#include "core/database/database_error.h"
#include "core/database/sql_value.h"
#include "core/utils/json.h"
#include "core/utils/timestamp.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvane {

class AppDatabase;

enum class ColumnKind { Text, Integer, Boolean, Timestamp };

// How a table takes part in the Drive replica.
enum class SyncClass { Local, AppendOnly, Replicated };

// Static facts of one column, generated from the table description.
struct ColumnInfo {
    const char *sqlName;
    const char *fieldName;
    ColumnKind kind;
    bool nullable;
    const char *defaultSql; // the literal after DEFAULT, or nullptr
    const char *constraint; // written after the default, or nullptr
    int minLength;          // -1 without a length check
    int maxLength;
    // The column definition as written in CREATE TABLE and ADD COLUMN.
    const char *definitionSql;

    bool hasDefault() const { return defaultSql != nullptr; }
    bool requiredOnInsert() const { return !nullable && !hasDefault(); }
    bool hasLengthCheck() const { return minLength >= 0; }
};

// Static facts of one table, generated from the table description.
struct TableInfo {
    const char *sqlName;
    const char *rowName;       // row record class
    const char *companionName; // change set class, or nullptr when the table has none
    const char *accessorName;  // accessor of the database object
    std::span<const ColumnInfo> columns;
    std::span<const int> primaryKey;                      // column positions
    std::span<const std::span<const int>> uniqueKeys;     // column positions per key
    SyncClass syncClass;
    int position; // creation order, 0-based
    // Rows stored in primary-key order: a range of the key is read in one pass.
    bool withoutRowid = false;

    bool hasCompanion() const { return companionName != nullptr; }
    int columnIndex(QStringView sqlName) const;
    // "CREATE TABLE IF NOT EXISTS ..." for this table under the given name.
    QString createTableSql(const QString &name) const;
    QString createTableSql() const { return createTableSql(QString::fromLatin1(sqlName)); }
};

// A field of a change set: absent, or present with a value (which may be
// null for a nullable column, T being std::optional then).
template <typename T>
class Value {
public:
    Value() = default;
    template <typename U>
        requires std::is_constructible_v<T, U &&>
    Value(U &&v) : v_(std::in_place, std::forward<U>(v))
    {
    }
    static Value absent() { return Value(); }

    bool present() const { return v_.has_value(); }
    const T &value() const { return *v_; }

    friend bool operator==(const Value &a, const Value &b) = default;

private:
    std::optional<T> v_;
};

// One entry of a change set's column map. Position -1 is the rowid.
struct ColumnValue {
    const char *name;
    int column;
    SqlValue value;

    friend bool operator==(const ColumnValue &a, const ColumnValue &b)
    {
        return a.column == b.column && a.value == b.value;
    }
};
using ColumnValues = std::vector<ColumnValue>;
size_t qHash(const ColumnValues &values, size_t seed = 0);

// A validation report: field name and message, in column order.
using ValidationReport = std::vector<std::pair<QString, QString>>;

ValidationReport validateColumns(const TableInfo &table, const ColumnValues &values, bool isInserting);
// "Sorry, <change set> cannot be used for that because: ..." with one bullet per failure.
QString invalidDataMessage(const QString &companionText, const ValidationReport &report);

// One row of a free select: values addressed by result-column name or position.
class ResultRow {
public:
    ResultRow() = default;
    ResultRow(std::shared_ptr<const QStringList> names, std::vector<SqlValue> values)
        : names_(std::move(names)), values_(std::move(values))
    {
    }
    // Builds a row from (name, value) pairs; handy in tests and hand-made rows.
    static ResultRow fromPairs(const std::vector<std::pair<QString, SqlValue>> &pairs);

    int size() const { return static_cast<int>(values_.size()); }
    int indexOf(QStringView name) const;
    bool contains(QStringView name) const { return indexOf(name) >= 0; }
    const QStringList &names() const;
    const SqlValue &at(int i) const { return values_[static_cast<size_t>(i)]; }
    // The value under the name; NULL when there is no such column.
    const SqlValue &value(QStringView name) const;
    QString text(QStringView name) const { return value(name).toText(); }
    qint64 integer(QStringView name) const { return value(name).toInteger(); }

private:
    std::shared_ptr<const QStringList> names_;
    std::vector<SqlValue> values_;
};

// Conversion of stored values to field values, by storage kind.
namespace fieldcodec {
QString decodeText(const SqlValue &v);
qint64 decodeInteger(const SqlValue &v);
bool decodeBoolean(const SqlValue &v);
Timestamp decodeTimestamp(qint64 seconds);
[[noreturn]] void throwNull(const TableInfo &table, int column);

inline JsonValue toJson(const QString &v) { return v; }
inline JsonValue toJson(qint64 v) { return v; }
inline JsonValue toJson(bool v) { return v; }
inline JsonValue toJson(Timestamp v) { return v.millis(); }
template <typename T>
JsonValue toJson(const std::optional<T> &v)
{
    return v ? toJson(*v) : JsonValue();
}

inline QString toText(const QString &v) { return v; }
inline QString toText(qint64 v) { return QString::number(v); }
inline QString toText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
inline QString toText(Timestamp v) { return v.toText(); }
template <typename T>
QString toText(const std::optional<T> &v)
{
    return v ? toText(*v) : QStringLiteral("null");
}
template <typename T>
QString valueText(const Value<T> &v)
{
    return v.present() ? QStringLiteral("Value(") + toText(v.value()) + QLatin1Char(')')
                       : QStringLiteral("Value.absent()");
}

inline size_t hashOf(const QString &v) { return ::qHash(v); }
inline size_t hashOf(qint64 v) { return ::qHash(v); }
inline size_t hashOf(bool v) { return v ? 1231 : 1237; }
inline size_t hashOf(Timestamp v) { return ::qHash(v.micros()); }
template <typename T>
size_t hashOf(const std::optional<T> &v)
{
    return v ? hashOf(*v) : 0x9e3779b9u;
}
inline size_t combine(size_t seed, size_t h) { return seed ^ (h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2)); }

template <typename T>
void add(ColumnValues &out, const char *name, int column, const Value<T> &v)
{
    if (v.present())
        out.push_back({name, column, SqlValue(v.value())});
}
} // namespace fieldcodec

// Reads fields of a row record from a free result row, by column name.
class ResultRowSource {
public:
    ResultRowSource(const TableInfo &table, const ResultRow &row, const QString &prefix);
    QString text(int c) const;
    std::optional<QString> optText(int c) const;
    qint64 integer(int c) const;
    std::optional<qint64> optInteger(int c) const;
    bool boolean(int c) const;
    std::optional<bool> optBoolean(int c) const;
    Timestamp timestamp(int c) const;
    std::optional<Timestamp> optTimestamp(int c) const;

private:
    const SqlValue &at(int c) const;
    const TableInfo &table_;
    const ResultRow &row_;
    std::vector<int> index_;
};

// One column of a table descriptor: its facts and the name of its table (or alias).
class Column {
public:
    Column(const ColumnInfo *info, QString tableName) : info_(info), tableName_(std::move(tableName)) {}
    const ColumnInfo &info() const { return *info_; }
    QString sqlName() const { return QString::fromLatin1(info_->sqlName); }
    QString fieldName() const { return QString::fromLatin1(info_->fieldName); }
    const QString &tableName() const { return tableName_; }
    ColumnKind kind() const { return info_->kind; }
    bool nullable() const { return info_->nullable; }
    bool requiredOnInsert() const { return info_->requiredOnInsert(); }
    // "table"."column", for conditions and orderings.
    QString qualifiedName() const;

private:
    const ColumnInfo *info_;
    QString tableName_;
};

// What every generated table descriptor shares.
class TableDescriptor {
public:
    TableDescriptor(const TableInfo &info, AppDatabase *db, QString alias);
    virtual ~TableDescriptor() = default;

    const TableInfo &info() const { return *info_; }
    AppDatabase *attachedDatabase() const { return db_; }
    const std::optional<QString> &alias() const { return alias_; }
    QString actualTableName() const { return QString::fromLatin1(info_->sqlName); }
    QString aliasedName() const { return alias_ ? *alias_ : actualTableName(); }
    const std::vector<Column> &$columns() const { return columns_; }
    std::vector<const Column *> $primaryKey() const;
    std::vector<std::vector<const Column *>> uniqueKeys() const;
    QString createTableSql() const { return info_->createTableSql(aliasedName()); }

    friend bool operator==(const TableDescriptor &a, const TableDescriptor &b)
    {
        return a.info_ == b.info_ && a.aliasedName() == b.aliasedName() && a.db_ == b.db_;
    }
    size_t hash() const;

protected:
    const Column &column(int i) const { return columns_[static_cast<size_t>(i)]; }

private:
    const TableInfo *info_;
    AppDatabase *db_;
    std::optional<QString> alias_;
    std::vector<Column> columns_;
};

} // namespace korvane
