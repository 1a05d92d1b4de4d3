/*
 * Turns current table metadata into SQLite files of earlier schema versions, and into the smallest
 * rows those tables accept. buildOlderFile drives the first half through a RawDb: tablesAt picks
 * the tables, columnsMissingAt names the columns to leave out, createTableWithout writes the SQL,
 * and the indexes and version number follow in the same transaction. RowMaker does the second half
 * through Database, inserting parent rows before the row that refers to them. Table and index
 * entries are cumulative: each applies from its version upwards, so a new one must be listed here
 * to appear in files built for that version.
 */
#pragma once

// Helpers shared by the schema and migration tests: a thin raw SQLite handle
// (independent of the query layer under test), the older table sets a file of
// each schema version holds, and a maker of minimal rows from the metadata.

#include "core/database/app_database.h"
#include "core/database/sql_value.h"
#include "core/database/table.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace korvane::testdb {

// ---- a raw connection -------------------------------------------------------

class RawDb {
public:
    explicit RawDb(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
            != SQLITE_OK)
            throw std::runtime_error("cannot open " + path.toStdString());
    }
    ~RawDb() { sqlite3_close_v2(db_); }
    // Copying is ruled out because two objects with the same db_ would both close it.
    RawDb(const RawDb &) = delete;
    RawDb &operator=(const RawDb &) = delete;

    // Ownership stays with RawDb. Callers may use the handle while this object lives but must not
    // close it.
    sqlite3 *handle() { return db_; }

    // Runs the statement to its end and drops any rows, so errors surface as the same exceptions
    // that query throws.
    void exec(const QString &sql, const SqlValues &binds = {}) { query(sql, binds); }

    // Prepares, binds, steps and finalizes one statement, and returns its rows in the order SQLite
    // yields them. A statement without a result, such as an INSERT, gives an empty vector.
    std::vector<std::vector<SqlValue>> query(const QString &sql, const SqlValues &binds = {})
    {
        sqlite3_stmt *stmt = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        // With no tail pointer passed, only the first statement in the text is compiled and run.
        // Several statements need several calls, as buildOlderFile does.
        if (sqlite3_prepare_v2(db_, utf8.constData(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in " + sql.toStdString());
        for (size_t i = 0; i < binds.size(); ++i) {
            // SQLite numbers parameters from 1 while binds counts from 0, so binds[0] goes to the
            // first question mark.
            const int n = static_cast<int>(i + 1);
            const SqlValue &v = binds[i];
            if (auto t = v.textPtr()) {
                const QByteArray b = t->toUtf8();
                // SQLITE_TRANSIENT makes SQLite take its own copy. The byte array b is gone at the
                // end of this branch, before the statement is stepped, so a borrowed pointer would
                // dangle.
                sqlite3_bind_text(stmt, n, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
            } else if (auto x = v.integerPtr()) {
                sqlite3_bind_int64(stmt, n, *x);
            } else if (auto r = v.realPtr()) {
                sqlite3_bind_double(stmt, n, *r);
            } else {
                // A value that is neither text, integer nor real is bound as NULL.
                sqlite3_bind_null(stmt, n);
            }
        }
        std::vector<std::vector<SqlValue>> rows;
        int rc;
        // The loop ends on SQLITE_DONE or on an error, and rc keeps which of the two it was for
        // the check below.
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::vector<SqlValue> row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                // The switch follows the storage class of the value actually stored, not the
                // declared column type, so a test can see when a column holds something other than
                // its declaration suggests.
                switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER:
                    row.emplace_back(static_cast<qint64>(sqlite3_column_int64(stmt, c)));
                    break;
                case SQLITE_FLOAT:
                    row.emplace_back(sqlite3_column_double(stmt, c));
                    break;
                case SQLITE_NULL:
                    row.emplace_back();
                    break;
                default:
                    // Text and blobs both land here and are read as UTF-8. The byte count is
                    // passed along, so text with an embedded zero byte is not cut short.
                    row.emplace_back(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)),
                                                       sqlite3_column_bytes(stmt, c)));
                }
            }
            rows.push_back(std::move(row));
        }
        // The message is copied before the finalize call, because later calls on the connection
        // may overwrite SQLite's own buffer. Finalizing comes before the throw so that a failed
        // statement is released too.
        const std::string error = rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
        if (!error.empty())
            throw std::runtime_error(error + " in " + sql.toStdString());
        return rows;
    }

    SqlValue scalar(const QString &sql, const SqlValues &binds = {})
    {
        const auto rows = query(sql, binds);
        // A query with no rows yields the same default SqlValue as one whose first value is NULL.
        // Use query where a test must tell the two apart.
        return rows.empty() || rows.front().empty() ? SqlValue() : rows.front().front();
    }

private:
    sqlite3 *db_ = nullptr;
};

// ---- facts of the schema, as the design fixes them --------------------------

// The 40 index statements, each with the schema version that first has it.
inline const std::vector<std::pair<int, QString>> &indexStatements()
{
    // Version 1 entries carry no IF NOT EXISTS while later ones do, and storedSql evens this out
    // for comparisons. An index may use only columns present at its version:
    // idx_sale_items_pending reads delivered_quantity_milli, which sale_items lacks up to version
    // 14, so it belongs to 15.
    static const std::vector<std::pair<int, QString>> list{
        {1, QStringLiteral("CREATE INDEX idx_products_name ON products(company_id, name COLLATE NOCASE)")},
        {1, QStringLiteral("CREATE INDEX idx_movements_lookup ON inventory_movements(product_id, warehouse_id, created_at)")},
        {1, QStringLiteral("CREATE INDEX idx_sync_pending ON sync_operations(status, created_at)")},
        {1, QStringLiteral("CREATE INDEX idx_audit_entity ON audit_logs(entity_type, entity_id, created_at)")},
        {2, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_users_company ON users(company_id, active)")},
        {2, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_categories_parent ON categories(company_id, parent_id)")},
        {2, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_variants_product ON product_variants(product_id, active)")},
        {2, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_suppliers_name ON suppliers(company_id, name COLLATE NOCASE)")},
        {2, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_customers_name ON customers(company_id, name COLLATE NOCASE)")},
        {3, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_lots_expiry ON lots(warehouse_id, expires_at)")},
        {3, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_counts_status ON stock_counts(warehouse_id, status)")},
        {3, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_transfers_status ON stock_transfers(company_id, status, created_at)")},
        {4, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_purchase_orders_status ON purchase_orders(company_id, status, created_at)")},
        {4, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_purchases_supplier ON purchases(supplier_id, created_at)")},
        {4, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_purchase_items_product ON purchase_items(product_id, purchase_id)")},
        {5, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sales_date ON sales(company_id, created_at)")},
        {5, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sales_customer ON sales(customer_id, created_at)")},
        {5, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sale_items_product ON sale_items(product_id, sale_id)")},
        {5, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_payments_sale ON payments(sale_id, created_at)")},
        {5, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_cash_session_status ON cash_sessions(cash_register_id, status)")},
        {6, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_conflicts_status ON sync_conflicts(status, created_at)")},
        {6, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_backups_date ON backups(created_at)")},
        {6, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_notifications_unread ON notifications(company_id, read_at, created_at)")},
        {7, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_expenses_date ON expenses(company_id, created_at)")},
        {8, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_quotes_status ON quotes(company_id, status, created_at)")},
        {8, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_quote_items_product ON quote_items(product_id, quote_id)")},
        {8, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_customer_account ON customer_account_movements(customer_id, created_at)")},
        {8, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_price_list_product ON price_list_items(price_list_id, product_id)")},
        {10, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_returns_sale ON sale_returns(sale_id, created_at)")},
        {15, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sale_items_sale ON sale_items(sale_id)")},
        {15, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sale_items_pending ON sale_items(sale_id) "
                            "WHERE delivered_quantity_milli < quantity_milli")},
        {15, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_return_items_return ON sale_return_items(return_id)")},
        {15, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_cash_movements_session ON cash_movements(cash_session_id)")},
        {15, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_purchase_order_items_order ON purchase_order_items(purchase_order_id)")},
        {15, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_purchase_items_purchase ON purchase_items(purchase_id)")},
        {15, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_purchases_date ON purchases(company_id, created_at)")},
        {15, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_purchase_orders_date ON purchase_orders(company_id, created_at)")},
        {15, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_purchases_order ON purchases(purchase_order_id)")},
        {15, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sales_created ON sales(created_at, status, reversal_of_id, "
                            "deleted_at, total_minor, cost_minor, paid_minor)")},
        {15, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_account_movements_created ON customer_account_movements(created_at)")},
        {15, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sales_finance ON sales(created_at, total_minor, cost_minor, "
                            "paid_minor, status, reversal_of_id, deleted_at) WHERE status NOT IN ('draft', 'cancelled', "
                            "'refunded') AND reversal_of_id IS NULL AND deleted_at IS NULL")},
        {15, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sales_state ON sales(id, created_at, status, reversal_of_id, "
                            "deleted_at)")},
        {15, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_account_payments ON customer_account_movements(type, created_at, "
                            "deleted_at, sale_id, amount_minor)")},
        {15, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_account_by_sale ON customer_account_movements(sale_id, type, "
                            "amount_minor, due_at) WHERE sale_id IS NOT NULL AND deleted_at IS NULL")},
        {15, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sales_counted ON sales(company_id, created_at, id, total_minor, "
                            "cost_minor, status, deleted_at) WHERE deleted_at IS NULL AND status IN ('paid', 'completed', "
                            "'partially_paid', 'unpaid', 'partially_refunded')")},
        {15, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sale_items_sold ON sale_items(sale_id, product_id, quantity_milli, "
                            "total_minor)")},
        {15, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_cash_movements_time ON cash_movements(cash_session_id, created_at, "
                            "deleted_at, amount_minor)")},
        {15, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_quotes_created ON quotes(created_at, id)")},
        {15, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_quote_items_quote ON quote_items(quote_id)")},
    };
    return list;
}

// The text SQLite keeps in sqlite_master for a statement we ran: it drops
// "IF NOT EXISTS" and the closing semicolon.
inline QString storedSql(QString sql)
{
    // Only these exact spellings are shortened; spacing, quotes and letter case stay as they are,
    // since SQLite keeps them. For example, "CREATE INDEX IF NOT EXISTS idx_backups_date ON
    // backups(created_at)" becomes "CREATE INDEX idx_backups_date ON backups(created_at)".
    sql.replace(QStringLiteral("CREATE TABLE IF NOT EXISTS "), QStringLiteral("CREATE TABLE "));
    sql.replace(QStringLiteral("CREATE INDEX IF NOT EXISTS "), QStringLiteral("CREATE INDEX "));
    if (sql.endsWith(QLatin1Char(';')))
        sql.chop(1);
    return sql;
}

// Tables by the schema version that created them.
inline const std::vector<std::pair<int, QStringList>> &tablesByVersion()
{
    // Versions that created no table, such as 9, have no entry; tablesAt then gives the same list
    // as for the version before.
    static const std::vector<std::pair<int, QStringList>> list{
        {1, {"companies", "warehouses", "products", "product_barcodes", "inventory_movements", "inventory_balances",
             "sync_operations", "applied_operations", "audit_logs"}},
        {2, {"roles", "permissions", "role_permissions", "users", "categories", "brands", "units", "product_variants",
             "suppliers", "customers", "warehouse_locations"}},
        {3, {"lots", "serial_numbers", "stock_counts", "stock_count_items", "stock_transfers", "stock_transfer_items"}},
        {4, {"purchase_orders", "purchase_order_items", "purchases", "purchase_items"}},
        {5, {"sales", "sale_items", "payments", "cash_registers", "cash_sessions", "cash_movements"}},
        {6, {"devices", "sync_states", "sync_conflicts", "backups", "app_settings", "notifications"}},
        {7, {"expense_categories", "expenses"}},
        {8, {"tax_rates", "price_lists", "price_list_items", "quotes", "quote_items", "customer_account_movements",
             "document_sequences"}},
        {10, {"sale_returns", "sale_return_items"}},
    };
    return list;
}

// Collects the tables of the given version and of all earlier ones, in creation order. Version 3
// gives 9 + 11 + 6 = 26 names, and version 0 gives none.
inline QStringList tablesAt(int version)
{
    QStringList out;
    for (const auto &[v, names] : tablesByVersion())
        if (v <= version)
            out << names;
    return out;
}

// Columns that files of versions [from, to] lack, relative to the current definitions.
struct MissingColumns {
    // Must match the table's SQL name exactly, including case, because columnsMissingAt compares
    // the two as plain text.
    const char *table;
    QStringList columns;
    // Both ends are inclusive. In the list below, from is the version that created the table and
    // to is the last version without the columns.
    int from;
    int to;
};

inline const std::vector<MissingColumns> &missingColumns()
{
    // A column added to the current definitions needs an entry here. Without one, buildOlderFile
    // would put it into older files, and a migration test would find it already there.
    static const std::vector<MissingColumns> list{
        {"companies", {"phone", "email", "address", "logo_path", "receipt_footer"}, 1, 8},
        {"products",
         {"category_id", "brand_id", "unit_id", "wholesale_minor", "minimum_price_minor", "maximum_stock_milli",
          "location", "shelf", "image_path", "product_type", "track_lots", "track_serials", "weight_milli"},
         1, 8},
        {"inventory_movements", {"variant_id", "lot_id", "serial_number_id"}, 1, 8},
        {"notifications", {"archived_at"}, 6, 10},
        {"product_barcodes", {"quantity_milli"}, 1, 11},
        {"product_barcodes", {"expires_at"}, 1, 12},
        {"sale_items", {"delivered_quantity_milli", "delivered_at"}, 5, 14},
    };
    return list;
}

// A table may have several entries, and those covering the version are joined. For
// product_barcodes, version 11 lacks quantity_milli and expires_at, version 12 lacks only
// expires_at, and version 13 lacks neither. A table without entries gives an empty list.
inline QStringList columnsMissingAt(const QString &table, int version)
{
    QStringList out;
    for (const auto &m : missingColumns())
        if (table == QLatin1String(m.table) && version >= m.from && version <= m.to)
            out << m.columns;
    return out;
}

// A CREATE TABLE of the current shape without the given columns.
inline QString createTableWithout(const TableInfo &info, const QStringList &without)
{
    QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS \"") + QLatin1String(info.sqlName) + QStringLiteral("\" (");
    // Tracks whether a column has been written yet, not whether the loop is at index 0, so the
    // commas stay right even when the table's first column is left out.
    bool first = true;
    for (const auto &c : info.columns) {
        if (without.contains(QLatin1String(c.sqlName)))
            continue;
        if (!first)
            sql += QStringLiteral(", ");
        sql += QString::fromUtf8(c.definitionSql);
        first = false;
    }
    // Keys hold positions in the full info.columns, so leaving columns out of the statement does
    // not shift them.
    auto keyList = [&](std::span<const int> key) {
        QStringList names;
        for (int i : key)
            names << QLatin1Char('"') + QLatin1String(info.columns[static_cast<size_t>(i)].sqlName) + QLatin1Char('"');
        return names.join(QStringLiteral(", "));
    };
    // Keys are written in full, whatever was left out above. A column in the primary key or a
    // unique key must therefore not appear in without, or SQLite rejects the statement for naming
    // an unknown column.
    sql += QStringLiteral(", PRIMARY KEY (") + keyList(info.primaryKey) + QLatin1Char(')');
    for (auto key : info.uniqueKeys)
        sql += QStringLiteral(", UNIQUE (") + keyList(key) + QLatin1Char(')');
    return sql + QStringLiteral(");");
}

// Lays out an empty file of the given schema version: its tables, in their
// older shapes, its indexes and its stored version. extraColumns keeps
// columns that the version would lack (a file left by an interrupted upgrade).
inline void buildOlderFile(RawDb &db, int version, const std::map<QString, QStringList> &extraColumns = {})
{
    // One transaction covers the whole layout. If a step throws, COMMIT is not reached, and
    // closing the connection rolls back what was done. The file must start empty: on a second run
    // the tables would be skipped, but the version 1 indexes would fail as already existing.
    db.exec(QStringLiteral("BEGIN"));
    // Creation order need not follow the foreign keys, because SQLite accepts a reference to a
    // table that does not exist yet.
    for (const QString &name : tablesAt(version)) {
        const TableInfo *info = schema::tableInfo(name);
        if (!info)
            throw std::runtime_error("unknown table " + name.toStdString());
        QStringList missing = columnsMissingAt(name, version);
        // Taking a name off the missing list keeps that column. With version 14 and extraColumns
        // {"sale_items": ["delivered_at"]}, only delivered_quantity_milli is left out. Names that
        // are not missing, and tables the version does not have, change nothing.
        if (auto it = extraColumns.find(name); it != extraColumns.end())
            for (const auto &c : it->second)
                missing.removeAll(c);
        db.exec(createTableWithout(*info, missing));
    }
    // Indexes come after all tables because SQLite needs the table and its columns to exist.
    // extraColumns has no influence here; the version alone decides.
    for (const auto &[v, sql] : indexStatements())
        if (v <= version)
            db.exec(sql);
    db.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
    db.exec(QStringLiteral("COMMIT"));
}

// ---- minimal rows from the metadata -------------------------------------------

struct Reference {
    QString table;
    QString column;
};

// Reads the foreign key target out of the column's constraint text. A column with no constraint,
// or with one that holds no reference, gives nullopt.
inline std::optional<Reference> referenceOf(const ColumnInfo &c)
{
    if (!c.constraint)
        return std::nullopt;
    // The pattern needs unquoted names and exactly one space before the bracket: "REFERENCES
    // products (id)" gives table products and column id. A reference written in another form is
    // not recognised, and minimalValues would then make up a value instead of inserting a parent.
    static const QRegularExpression re(QStringLiteral(R"(REFERENCES (\w+) \((\w+)\))"));
    const auto m = re.match(QString::fromUtf8(c.constraint));
    if (!m.hasMatch())
        return std::nullopt;
    return Reference{m.captured(1), m.captured(2)};
}

// The SQL literal of a default as the value SQLite stores for it.
inline SqlValue defaultValue(const ColumnInfo &c)
{
    const QString lit = QString::fromUtf8(c.defaultSql);
    // The outer quotes go and doubled quotes become single, so 'it''s' gives it's.
    if (lit.startsWith(QLatin1Char('\'')))
        return lit.mid(1, lit.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    // Anything unquoted is taken as a whole number. Empty text also gives 0, so ask only for
    // columns that have a default.
    return lit.toLongLong();
}

// A text of exactly n UTF-16 code units.
inline QString textOfLength(int n)
{
    // The letter is ASCII, so n is also the length in characters, as SQLite's length() counts it,
    // and in UTF-8 bytes.
    return QString(n, QLatin1Char('x'));
}

// Makes rows with only the columns required on insert, each value distinct,
// and a parent row for every required reference.
class RowMaker {
public:
    // Keeps only a pointer, so the Database must outlive this object.
    explicit RowMaker(Database &db) : db_(&db) {}
    // Without a database, minimalValues makes up values for reference columns too and inserts
    // nothing. insertMinimal must not be called on such an object.
    RowMaker() = default;

    // A value for column c of a new row, by kind and length bounds.
    SqlValue valueFor(const TableInfo &t, size_t c)
    {
        const ColumnInfo &col = t.columns[c];
        // Rises on each call, whatever the table or column, and is what sets the values apart.
        const int n = ++counter_;
        switch (col.kind) {
        case ColumnKind::Text: {
            // A column called name gets "name-5" when the counter is 5.
            QString text = QStringLiteral("%1-%2").arg(QLatin1String(col.sqlName)).arg(n);
            if (col.hasLengthCheck()) {
                // When name and number do not fit, the number alone is used, cut to its last
                // digits. With both bounds at 3, 12 becomes "012" and 1234 becomes "234", so
                // values start to repeat once the counter has more digits than maxLength.
                if (text.size() > col.maxLength)
                    text = QString::number(n).right(col.maxLength);
                while (text.size() < col.minLength)
                    text.prepend(QLatin1Char('0'));
            }
            return text;
        }
        case ColumnKind::Integer:
            // Counter 7 at column position 3 gives 703, so the last two digits show the position
            // while it is below 100.
            return static_cast<qint64>(n * 100 + static_cast<int>(c));
        case ColumnKind::Boolean:
            // Booleans are the one kind that does not vary, so they cannot keep two rows apart
            // under a unique key.
            return qint64(1);
        case ColumnKind::Timestamp:
            // Each later value is larger, so rows sort by time in the order they were made.
            return static_cast<qint64>(1'700'000'000 + n);
        }
        return {};
    }

    // The values of a minimal row by column position; parents are inserted
    // for required references when a database is attached.
    std::map<size_t, SqlValue> minimalValues(const TableInfo &t)
    {
        std::map<size_t, SqlValue> values;
        for (size_t c = 0; c < t.columns.size(); ++c) {
            const ColumnInfo &col = t.columns[c];
            // Columns that may be omitted get no entry in the map, so the database fills in their
            // default or NULL.
            if (!col.requiredOnInsert())
                continue;
            const auto ref = referenceOf(col);
            if (ref && db_) {
                const TableInfo *parent = schema::tableInfo(ref->table);
                if (!parent)
                    throw std::runtime_error("unknown referenced table " + ref->table.toStdString());
                // Recursion happens here: insertMinimal calls minimalValues for the parent, which
                // inserts its own parents first. Required references must not form a cycle, or
                // this would not end. Each reference gets a fresh parent, so two references to the
                // same table point to two different rows.
                const auto parentValues = insertMinimal(*parent);
                // The parent's map holds only its required columns, so the referenced column must
                // be one of them; otherwise at() throws std::out_of_range.
                values[c] = parentValues.at(static_cast<size_t>(parent->columnIndex(ref->column)));
            } else {
                values[c] = valueFor(t, c);
            }
        }
        return values;
    }

    // Inserts one row, with its parents, and returns the values written so that a test can compare
    // them or refer to the row. The table needs at least one required column, since SQLite does
    // not accept an empty column list.
    std::map<size_t, SqlValue> insertMinimal(const TableInfo &t, qint64 *rowid = nullptr)
    {
        auto values = minimalValues(t);
        QStringList names, marks;
        SqlValues binds;
        // Names, marks and binds are filled in one pass, so the nth question mark belongs to the
        // nth column name.
        for (const auto &[c, v] : values) {
            names << QLatin1Char('"') + QLatin1String(t.columns[c].sqlName) + QLatin1Char('"');
            marks << QStringLiteral("?");
            binds.push_back(v);
        }
        db_->execute(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                         .arg(QLatin1String(t.sqlName), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                     binds);
        // Read straight after the INSERT, because any later insert on the connection changes it.
        // Parent rows were inserted earlier, inside minimalValues, so the number is that of this
        // row.
        if (rowid)
            *rowid = db_->selectSingle(QStringLiteral("SELECT last_insert_rowid()")).at(0).toInteger();
        return values;
    }

private:
    // Null means no database is attached; minimalValues tests for it.
    Database *db_ = nullptr;
    int counter_ = 0;
};

// Entries for validateColumns, in column order.
inline ColumnValues toColumnValues(const TableInfo &t, const std::map<size_t, SqlValue> &values)
{
    ColumnValues out;
    // The map is sorted by column position, which gives the required order without a separate
    // sort. Columns absent from the map get no entry.
    for (const auto &[c, v] : values)
        out.push_back({t.columns[c].sqlName, static_cast<int>(c), v});
    return out;
}

} // namespace korvane::testdb
