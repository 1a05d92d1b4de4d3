/*
 * Works from the static column facts of a table: builds its CREATE TABLE text, checks a change set
 * against them and reads typed fields back from result rows. ResultRowSource looks up each
 * column's place in the row once, in its constructor; its readers then go through that index and
 * the fieldcodec conversions, which throw on a null or an out-of-range time. Key lists and row
 * readers number columns by their position in TableInfo::columns, so reordering that list means
 * renumbering them.
 */
#include "core/database/table.h"

#include <QDateTime>

namespace korvane {

int TableInfo::columnIndex(QStringView name) const
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (name == QLatin1String(columns[i].sqlName))
            return static_cast<int>(i);
    return -1;
}

QString TableInfo::createTableSql(const QString &name) const
{
    QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS \"") + name + QStringLiteral("\" (");
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i)
            sql += QStringLiteral(", ");
        sql += QString::fromUtf8(columns[i].definitionSql);
    }
    // Turns column positions into quoted names: for columns id, sku, shop the key {1, 2} gives
    // "sku", "shop".
    auto keyList = [&](std::span<const int> key) {
        QString out;
        for (size_t i = 0; i < key.size(); ++i) {
            if (i)
                out += QStringLiteral(", ");
            out += QLatin1Char('"') + QLatin1String(columns[static_cast<size_t>(key[i])].sqlName) + QLatin1Char('"');
        }
        return out;
    };
    if (!primaryKey.empty())
        sql += QStringLiteral(", PRIMARY KEY (") + keyList(primaryKey) + QLatin1Char(')');
    for (auto key : uniqueKeys)
        sql += QStringLiteral(", UNIQUE (") + keyList(key) + QLatin1Char(')');
    sql += withoutRowid ? QStringLiteral(") WITHOUT ROWID;") : QStringLiteral(");");
    return sql;
}

size_t qHash(const ColumnValues &values, size_t seed)
{
    // The column is part of each entry's seed, and adding 1 turns the rowid's -1 into 0 before the
    // cast to an unsigned type. The name is left out, as it is in ColumnValue's operator==, so
    // that equal entries are not hashed apart by it.
    for (const auto &v : values)
        seed = fieldcodec::combine(seed, qHash(v.value, static_cast<size_t>(v.column + 1)));
    return seed;
}

ValidationReport validateColumns(const TableInfo &table, const ColumnValues &values, bool isInserting)
{
    // Failures are collected rather than thrown, so one pass reports every bad column; an empty
    // report means the values passed.
    ValidationReport report;
    size_t next = 0;
    for (size_t c = 0; c < table.columns.size(); ++c) {
        const ColumnInfo &col = table.columns[c];
        // Entries come in column order, so one forward walk finds each.
        const ColumnValue *entry = nullptr;
        // The walk does not go back. With entries for columns 1 and 3, column 0 finds none, 1
        // matches, 2 steps past the first entry and finds none, and 3 matches.
        while (next < values.size() && values[next].column >= 0 && static_cast<size_t>(values[next].column) < c)
            ++next;
        if (next < values.size() && values[next].column == static_cast<int>(c))
            entry = &values[next];

        if (entry) {
            // A null in a nullable column is accepted here and skips the length check.
            if (entry->value.isNull()) {
                if (!col.nullable)
                    report.emplace_back(QString::fromLatin1(col.fieldName),
                                        QStringLiteral("This column is not nullable and doesn't have a default value. "
                                                       "Null fields thus can't be inserted."));
            } else if (col.hasLengthCheck()) {
                // Counts UTF-16 units, so a character outside the basic plane counts as two. Both
                // bounds are inclusive: with 1 and 5, lengths 1 and 5 pass while 0 and 6 are
                // reported.
                const qsizetype len = entry->value.textPtr() ? entry->value.textPtr()->size() : entry->value.toText().size();
                if (len < col.minLength)
                    report.emplace_back(QString::fromLatin1(col.fieldName),
                                        QStringLiteral("Must at least be %1 characters long.").arg(col.minLength));
                else if (len > col.maxLength)
                    report.emplace_back(QString::fromLatin1(col.fieldName),
                                        QStringLiteral("Must at most be %1 characters long.").arg(col.maxLength));
            }
        } else if (isInserting && col.requiredOnInsert()) {
            // Only an insert needs the column to be there; in other uses an absent column passes.
            report.emplace_back(QString::fromLatin1(col.fieldName),
                                QStringLiteral("This value was required, but isn't present"));
        }
    }
    return report;
}

QString invalidDataMessage(const QString &companionText, const ValidationReport &report)
{
    QString text = QStringLiteral("Sorry, ") + companionText + QStringLiteral(" cannot be used for that because: \n");
    for (const auto &[field, message] : report)
        text += QStringLiteral("• ") + field + QStringLiteral(": ") + message + QLatin1Char('\n');
    return text;
}

ResultRow ResultRow::fromPairs(const std::vector<std::pair<QString, SqlValue>> &pairs)
{
    auto names = std::make_shared<QStringList>();
    std::vector<SqlValue> values;
    for (const auto &[n, v] : pairs) {
        names->append(n);
        values.push_back(v);
    }
    return ResultRow(std::move(names), std::move(values));
}

int ResultRow::indexOf(QStringView name) const
{
    if (!names_)
        return -1;
    // The first match wins: when two result columns share a name, the later one can be reached
    // only by position.
    for (qsizetype i = 0; i < names_->size(); ++i)
        if (names_->at(i) == name)
            return static_cast<int>(i);
    return -1;
}

const QStringList &ResultRow::names() const
{
    static const QStringList empty;
    return names_ ? *names_ : empty;
}

const SqlValue &ResultRow::value(QStringView name) const
{
    // Static because a reference to it is returned. A missing column and a stored NULL look alike
    // here; contains() tells them apart.
    static const SqlValue null;
    const int i = indexOf(name);
    return i < 0 ? null : values_[static_cast<size_t>(i)];
}

namespace fieldcodec {

QString decodeText(const SqlValue &v)
{
    if (auto t = v.textPtr())
        return *t;
    return v.toText();
}

qint64 decodeInteger(const SqlValue &v)
{
    return v.toInteger();
}

bool decodeBoolean(const SqlValue &v)
{
    return v.toInteger() != 0;
}

Timestamp decodeTimestamp(qint64 seconds)
{
    // Beyond +-8.64e15 ms a date-time cannot be represented.
    constexpr qint64 limit = 8'640'000'000'000;
    // The limit is in seconds: 8.64e12 s is 8.64e15 ms, and the limit itself is accepted. Checking
    // first keeps larger values out of the conversion.
    if (seconds > limit || seconds < -limit)
        throw DatabaseError(QStringLiteral("Timestamp out of range: %1").arg(seconds));
    return Timestamp::fromSeconds(seconds, false);
}

void throwNull(const TableInfo &table, int column)
{
    throw DatabaseError(QStringLiteral("Null check operator used on a null value: %1.%2")
                            .arg(QLatin1String(table.sqlName), QLatin1String(table.columns[static_cast<size_t>(column)].sqlName)));
}

} // namespace fieldcodec

// Keeps references to table and row, so both must outlive this object. With prefix "p" the column
// id is looked up as "p.id"; without one, as "id".
ResultRowSource::ResultRowSource(const TableInfo &table, const ResultRow &row, const QString &prefix)
    : table_(table), row_(row)
{
    const QString pre = prefix.isEmpty() ? QString() : prefix + QLatin1Char('.');
    index_.reserve(table.columns.size());
    for (const auto &c : table.columns)
        index_.push_back(row.indexOf(pre + QLatin1String(c.sqlName)));
}

const SqlValue &ResultRowSource::at(int c) const
{
    // A column the select did not return reads as NULL, so the required readers throw for it and
    // the optional ones give nullopt.
    static const SqlValue null;
    const int i = index_[static_cast<size_t>(c)];
    return i < 0 ? null : row_.at(i);
}

QString ResultRowSource::text(int c) const
{
    const auto &v = at(c);
    if (v.isNull())
        fieldcodec::throwNull(table_, c);
    return fieldcodec::decodeText(v);
}

std::optional<QString> ResultRowSource::optText(int c) const
{
    const auto &v = at(c);
    if (v.isNull())
        return std::nullopt;
    return fieldcodec::decodeText(v);
}

qint64 ResultRowSource::integer(int c) const
{
    const auto &v = at(c);
    if (v.isNull())
        fieldcodec::throwNull(table_, c);
    return v.toInteger();
}

std::optional<qint64> ResultRowSource::optInteger(int c) const
{
    const auto &v = at(c);
    if (v.isNull())
        return std::nullopt;
    return v.toInteger();
}

bool ResultRowSource::boolean(int c) const
{
    return integer(c) != 0;
}

std::optional<bool> ResultRowSource::optBoolean(int c) const
{
    auto i = optInteger(c);
    if (!i)
        return std::nullopt;
    return *i != 0;
}

Timestamp ResultRowSource::timestamp(int c) const
{
    // integer() rejects a null first, then the range check runs on the stored seconds.
    return fieldcodec::decodeTimestamp(integer(c));
}

std::optional<Timestamp> ResultRowSource::optTimestamp(int c) const
{
    auto i = optInteger(c);
    if (!i)
        return std::nullopt;
    return fieldcodec::decodeTimestamp(*i);
}

QString Column::qualifiedName() const
{
    return QLatin1Char('"') + tableName_ + QStringLiteral("\".\"") + QLatin1String(info_->sqlName) + QLatin1Char('"');
}

TableDescriptor::TableDescriptor(const TableInfo &info, AppDatabase *db, QString alias)
    : info_(&info), db_(db), alias_(alias.isEmpty() ? std::nullopt : std::optional<QString>(alias))
{
    // Needs info_ and alias_ already set. An empty alias was stored as none, so the name falls
    // back to the table's own. Each Column points into info.columns, which must therefore outlive
    // the descriptor.
    const QString name = aliasedName();
    columns_.reserve(info.columns.size());
    for (const auto &c : info.columns)
        columns_.emplace_back(&c, name);
}

// The pointers lead into this descriptor's columns_ and are valid only while it lives; the same
// holds for uniqueKeys().
std::vector<const Column *> TableDescriptor::$primaryKey() const
{
    std::vector<const Column *> out;
    for (int i : info_->primaryKey)
        out.push_back(&column(i));
    return out;
}

std::vector<std::vector<const Column *>> TableDescriptor::uniqueKeys() const
{
    std::vector<std::vector<const Column *>> out;
    for (auto key : info_->uniqueKeys) {
        std::vector<const Column *> cols;
        for (int i : key)
            cols.push_back(&column(i));
        out.push_back(std::move(cols));
    }
    return out;
}

size_t TableDescriptor::hash() const
{
    // Agrees with operator==: equal descriptors share info_, hence the actual name, as well as the
    // aliased name and the database.
    size_t h = ::qHash(aliasedName());
    h = fieldcodec::combine(h, ::qHash(actualTableName()));
    return fieldcodec::combine(h, std::hash<const void *>()(db_));
}

} // namespace korvane
