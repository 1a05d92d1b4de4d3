/*
 * Brings a data file to the current schema version and keeps its indexes and report sums in place.
 * An empty file gets every table and index at once, an older one runs each step above its stored
 * version, and a newer one is refused. Steps and version number commit in one transaction; the
 * connection settings follow, then the upkeep that needs no version step, which can also be listed
 * for later. The header checks read the file's bytes without opening a database. Tables are
 * created from today's schema, so a later step must allow for columns an earlier one already
 * brought.
 */
#include "core/database/migrations.h"

#include "core/database/app_database.h"
#include "core/database/report_sums_schema.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <sqlite3.h>

namespace korvane {

// The two calls fill the lowest free marker in turn, so the stored version must come first: a file
// at 16 under a program at 15 reads "version 16" and "up to 15".
NewerSchemaError::NewerSchemaError(int stored, int supported)
    : DatabaseError(QStringLiteral("The data file comes from a newer version of Korvane (schema version %1; this "
                                   "version reads up to %2). Install the newer version to open it.")
                        .arg(stored)
                        .arg(supported))
{
}

namespace {

// Looks a table up in the declared schema. An unknown name throws, so a misspelt step stops the
// upgrade instead of being passed over.
const TableInfo &table(const char *name)
{
    const TableInfo *info = schema::tableInfo(QString::fromLatin1(name));
    if (!info)
        throw DatabaseError(QStringLiteral("Unknown table %1").arg(QLatin1String(name)));
    return *info;
}

// Creates the tables as the schema declares them now, not as they were in the version the step
// belongs to. A table made here already has the columns that later steps add to older files.
void createTables(Database &db, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        db.execute(table(name).createTableSql());
}

// Adds a column with its definition from the schema. SQLite refuses one that exists already, so
// callers must know or check that it is absent. It also refuses a UNIQUE or PRIMARY KEY column,
// and a NOT NULL one without a default, which limits what a new column may declare.
void addColumn(Database &db, const char *tableName, const char *column)
{
    const TableInfo &t = table(tableName);
    const int i = t.columnIndex(QString::fromLatin1(column));
    if (i < 0)
        throw DatabaseError(QStringLiteral("Unknown column %1.%2").arg(QLatin1String(tableName), QLatin1String(column)));
    db.execute(QStringLiteral("ALTER TABLE \"%1\" ADD COLUMN %2")
                   .arg(QLatin1String(tableName), QString::fromUtf8(t.columns[static_cast<size_t>(i)].definitionSql)));
}

// SQLite answers table_info for an unknown table with no rows, so the list is then empty and not
// an error.
QStringList columnNames(Database &db, const char *tableName)
{
    QStringList names;
    for (const auto &row : db.select(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(tableName))))
        names << row.text(u"name");
    return names;
}

// The object a statement makes or drops: "... [IF [NOT] EXISTS] <name> ...".
QString objectNamed(const QString &sql)
{
    // Takes the word after the first EXISTS: "DROP INDEX IF EXISTS idx_sales_reported" gives
    // idx_sales_reported. A statement without EXISTS gives an empty string, so those compared by
    // name must be written with it and have a space after the name.
    const QStringList words = sql.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const qsizetype at = words.indexOf(QStringLiteral("EXISTS"));
    return at >= 0 && at + 1 < words.size() ? words.at(at + 1) : QString();
}

// Runs the statements in order; an exception from one leaves the rest unrun.
void run(Database &db, const QStringList &statements)
{
    for (const auto &sql : statements)
        db.execute(sql);
}

} // namespace

// Only onCreate uses these, through allIndexes, and no upgrade step makes them. They have no IF
// NOT EXISTS, so running them on a file that has them fails.
const QStringList &Migrations::baseIndexes()
{
    static const QStringList list{
        QStringLiteral("CREATE INDEX idx_products_name ON products(company_id, name COLLATE NOCASE)"),
        QStringLiteral("CREATE INDEX idx_movements_lookup ON inventory_movements(product_id, warehouse_id, created_at)"),
        QStringLiteral("CREATE INDEX idx_sync_pending ON sync_operations(status, created_at)"),
        QStringLiteral("CREATE INDEX idx_audit_entity ON audit_logs(entity_type, entity_id, created_at)"),
    };
    return list;
}

// Made by the step to version 2, right after the tables they cover. The NOCASE names serve only
// searches and sorts that use the same collation.
const QStringList &Migrations::phaseTwoIndexes()
{
    static const QStringList list{
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_users_company ON users(company_id, active)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_categories_parent ON categories(company_id, parent_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_variants_product ON product_variants(product_id, active)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_suppliers_name ON suppliers(company_id, name COLLATE NOCASE)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_customers_name ON customers(company_id, name COLLATE NOCASE)"),
    };
    return list;
}

// Made by the step to version 3.
const QStringList &Migrations::phaseThreeIndexes()
{
    static const QStringList list{
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_lots_expiry ON lots(warehouse_id, expires_at)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_counts_status ON stock_counts(warehouse_id, status)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_transfers_status ON stock_transfers(company_id, status, created_at)"),
    };
    return list;
}

// Made by the step to version 4. The column compared for equality comes first and the date last,
// so one supplier's purchases are already in date order.
const QStringList &Migrations::phaseFourIndexes()
{
    static const QStringList list{
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_purchase_orders_status ON purchase_orders(company_id, status, created_at)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_purchases_supplier ON purchases(supplier_id, created_at)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_purchase_items_product ON purchase_items(product_id, purchase_id)"),
    };
    return list;
}

// Made by the step to version 5, together with the sales and cash tables.
const QStringList &Migrations::phaseFiveIndexes()
{
    static const QStringList list{
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sales_date ON sales(company_id, created_at)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sales_customer ON sales(customer_id, created_at)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sale_items_product ON sale_items(product_id, sale_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_payments_sale ON payments(sale_id, created_at)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_cash_session_status ON cash_sessions(cash_register_id, status)"),
    };
    return list;
}

// Despite the name, made by the step to version 6: the number in these names is not the schema
// version.
const QStringList &Migrations::phaseEightIndexes()
{
    static const QStringList list{
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_conflicts_status ON sync_conflicts(status, created_at)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_backups_date ON backups(created_at)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_notifications_unread ON notifications(company_id, read_at, created_at)"),
    };
    return list;
}

// Made by the step to version 7, after the group named for phase eight.
const QStringList &Migrations::phaseSevenIndexes()
{
    static const QStringList list{
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_expenses_date ON expenses(company_id, created_at)"),
    };
    return list;
}

// Made by the step to version 8. In the price list index the list comes first, so it finds a
// product within a known list but does not help a search by product alone.
const QStringList &Migrations::phaseCommercialIndexes()
{
    static const QStringList list{
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_quotes_status ON quotes(company_id, status, created_at)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_quote_items_product ON quote_items(product_id, quote_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_customer_account ON customer_account_movements(customer_id, created_at)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_price_list_product ON price_list_items(price_list_id, product_id)"),
    };
    return list;
}

// A single statement, made by the step to version 10, when the returns tables arrive.
const QString &Migrations::returnsIndex()
{
    static const QString sql = QStringLiteral("CREATE INDEX IF NOT EXISTS idx_returns_sale ON sale_returns(sale_id, created_at)");
    return sql;
}

// Indexes tied to no version: onCreate makes them, and migrate or upkeepDue brings them to files
// that lack them. Each needs IF NOT EXISTS, both to be harmless when run again and because
// objectNamed finds the name through it. Only the name is compared, so a changed definition has to
// get a new name, with the old one added to retiredIndexes.
const QStringList &Migrations::readIndexes()
{
    // SQLite uses an index with a WHERE only when the query's own conditions imply it, so those
    // conditions and the queries must change together. The pending one, for example, holds a line
    // with 1000 of 3000 delivered and drops it once 3000 are.
    static const QStringList list{
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sale_items_sale ON sale_items(sale_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sale_items_pending ON sale_items(sale_id) "
                       "WHERE delivered_quantity_milli < quantity_milli"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_return_items_return ON sale_return_items(return_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_cash_movements_session ON cash_movements(cash_session_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_purchase_order_items_order ON purchase_order_items(purchase_order_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_purchase_items_purchase ON purchase_items(purchase_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_purchases_date ON purchases(company_id, created_at)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_purchase_orders_date ON purchase_orders(company_id, created_at)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_purchases_order ON purchases(purchase_order_id)"),
        // The finance figures cover every company's rows by date; the sums
        // read the index alone.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sales_created ON sales(created_at, status, reversal_of_id, "
                       "deleted_at, total_minor, cost_minor, paid_minor)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_account_movements_created ON customer_account_movements(created_at)"),
        // Only the sales the finance figures count, with what they sum: a
        // year's figures read these entries and nothing else.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sales_finance ON sales(created_at, total_minor, cost_minor, "
                       "paid_minor, status, reversal_of_id, deleted_at) WHERE status NOT IN ('draft', 'cancelled', "
                       "'refunded') AND reversal_of_id IS NULL AND deleted_at IS NULL"),
        // What a return or a payment needs of its sale, without reading the
        // sale's row.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sales_state ON sales(id, created_at, status, reversal_of_id, "
                       "deleted_at)"),
        // Payments received in a period, without reading the other movements.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_account_payments ON customer_account_movements(type, created_at, "
                       "deleted_at, sale_id, amount_minor)"),
        // A sale's credit and what was paid on it, in sale order: the debts'
        // figures sum these entries per sale without sorting the movements.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_account_by_sale ON customer_account_movements(sale_id, type, "
                       "amount_minor, due_at) WHERE sale_id IS NOT NULL AND deleted_at IS NULL"),
        // The sales the reports and the overview count, per company, with
        // what they sum and the id their lines join on.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sales_counted ON sales(company_id, created_at, id, total_minor, "
                       "cost_minor, status, deleted_at) WHERE deleted_at IS NULL AND status IN ('paid', 'completed', "
                       "'partially_paid', 'unpaid', 'partially_refunded')"),
        // A sale's lines as the rankings sum them.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sale_items_sold ON sale_items(sale_id, product_id, quantity_milli, "
                       "total_minor)"),
        // A session's cash movements of a period.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_cash_movements_time ON cash_movements(cash_session_id, created_at, "
                       "deleted_at, amount_minor)"),
        // The quotes list, newest first, reads its page and stops; a
        // document's lines (and the cascade when it goes) without a scan.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_quotes_created ON quotes(created_at, id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_quote_items_quote ON quote_items(quote_id)"),
    };
    return list;
}

const QStringList &Migrations::retiredIndexes()
{
    // Indexes a newer one replaced; a file that never had them writes nothing.
    static const QStringList list{
        // Counted too few sales once partly returned ones counted.
        QStringLiteral("DROP INDEX IF EXISTS idx_sales_reported"),
    };
    return list;
}

// Every index a new file needs. The retired ones are left out, as a new file never had them.
QStringList Migrations::allIndexes()
{
    QStringList all = baseIndexes();
    all << phaseTwoIndexes() << phaseThreeIndexes() << phaseFourIndexes() << phaseFiveIndexes()
        << phaseEightIndexes() << phaseSevenIndexes() << phaseCommercialIndexes() << returnsIndex() << readIndexes();
    return all;
}

// Read through the connection, so it also sees a version that is still in the write-ahead log. A
// database that never had one set answers 0.
int Migrations::storedVersion(Database &db)
{
    return static_cast<int>(db.selectSingle(QStringLiteral("PRAGMA user_version")).at(0).toInteger());
}

// All tables come before the indexes, because an index needs its table. The version is not set
// here but by migrate, in the same transaction.
void Migrations::onCreate(Database &db)
{
    for (const TableInfo *t : schema::allTableInfos())
        db.execute(t->createTableSql());
    run(db, allIndexes());
}

// Each test stands alone, without else, so a file passes through every step above its version in
// order: one at 12 runs the steps to 13, 14 and 15. The caller's transaction surrounds them all.
// The read indexes are not made here, since some cover columns that the last steps add.
void Migrations::onUpgrade(Database &db, int from)
{
    if (from < 2) {
        createTables(db, {"roles", "permissions", "role_permissions", "users", "categories", "brands", "units",
                          "product_variants", "suppliers", "customers", "warehouse_locations"});
        run(db, phaseTwoIndexes());
    }
    if (from < 3) {
        createTables(db, {"lots", "serial_numbers", "stock_counts", "stock_count_items", "stock_transfers",
                          "stock_transfer_items"});
        run(db, phaseThreeIndexes());
    }
    if (from < 4) {
        createTables(db, {"purchase_orders", "purchase_order_items", "purchases", "purchase_items"});
        run(db, phaseFourIndexes());
    }
    if (from < 5) {
        createTables(db, {"sales", "sale_items", "payments", "cash_registers", "cash_sessions", "cash_movements"});
        run(db, phaseFiveIndexes());
    }
    if (from < 6) {
        createTables(db, {"devices", "sync_states", "sync_conflicts", "backups", "app_settings", "notifications"});
        run(db, phaseEightIndexes());
    }
    if (from < 7) {
        createTables(db, {"expense_categories", "expenses"});
        run(db, phaseSevenIndexes());
    }
    if (from < 8) {
        createTables(db, {"tax_rates", "price_lists", "price_list_items", "quotes", "quote_items",
                          "customer_account_movements", "document_sequences"});
        run(db, phaseCommercialIndexes());
    }
    // No earlier step creates these three tables, so they come from the oldest files as they were,
    // and the columns can be added without a check.
    if (from < 9) {
        for (const char *c : {"phone", "email", "address", "logo_path", "receipt_footer"})
            addColumn(db, "companies", c);
        for (const char *c : {"category_id", "brand_id", "unit_id", "wholesale_minor", "minimum_price_minor",
                              "maximum_stock_milli", "location", "shelf", "image_path", "product_type", "track_lots",
                              "track_serials", "weight_milli"})
            addColumn(db, "products", c);
        for (const char *c : {"variant_id", "lot_id", "serial_number_id"})
            addColumn(db, "inventory_movements", c);
    }
    if (from < 10) {
        createTables(db, {"sale_returns", "sale_return_items"});
        db.execute(returnsIndex());
    }
    // A file below 6 has just got notifications from the step above with archived_at in it, and
    // adding it again would fail. Only files from 6 to 10 have the table without the column: one
    // at 4 skips this, one at 8 runs it.
    if (from >= 6 && from < 11)
        addColumn(db, "notifications", "archived_at");
    // The column is looked for first because a file may have it already, and a second ADD COLUMN
    // would stop the upgrade.
    if (from < 12 && !columnNames(db, "product_barcodes").contains(QStringLiteral("quantity_milli")))
        addColumn(db, "product_barcodes", "quantity_milli");
    // Has to come before the next step, which reads expires_at from the barcodes.
    if (from < 13 && !columnNames(db, "product_barcodes").contains(QStringLiteral("expires_at")))
        addColumn(db, "product_barcodes", "expires_at");
    // Gives each barcode that is not deleted a lot with the barcode as its batch number, unless
    // the product has such a lot already. The join yields one row per active warehouse of the
    // company and GROUP BY b.id folds them into one: a barcode with three active warehouses gets
    // one lot, in one of them. A company without an active warehouse gets none.
    if (from < 14)
        db.execute(QStringLiteral(
            "INSERT INTO lots (id, product_id, warehouse_id, batch_number, expires_at, created_at, updated_at, version, "
            "device_id) SELECT lower(hex(randomblob(16))), p.id, w.id, b.barcode, b.expires_at, b.created_at, "
            "b.updated_at, 1, b.device_id FROM product_barcodes b JOIN products p ON p.id = b.product_id JOIN "
            "warehouses w ON w.company_id = p.company_id AND w.active = 1 WHERE b.deleted_at IS NULL AND NOT EXISTS "
            "( SELECT 1 FROM lots l WHERE l.product_id = b.product_id AND l.batch_number = b.barcode ) GROUP BY b.id"));
    // A file below 5 got sale_items from the step above with both columns, while older tables lack
    // them, so each is checked by itself.
    if (from < 15) {
        const QStringList names = columnNames(db, "sale_items");
        if (!names.contains(QStringLiteral("delivered_quantity_milli")))
            addColumn(db, "sale_items", "delivered_quantity_milli");
        if (!names.contains(QStringLiteral("delivered_at")))
            addColumn(db, "sale_items", "delivered_at");
        // Lines sold before deliveries were tracked count as fully delivered on the date of their
        // sale. Otherwise each old sale would show up as pending, and in the pending index too.
        db.execute(QStringLiteral("UPDATE sale_items SET delivered_quantity_milli=quantity_milli, "
                                  "delivered_at=(SELECT created_at FROM sales WHERE sales.id=sale_items.sale_id)"));
    }
}

// Settings of the connection, run outside any transaction: SQLite ignores foreign_keys inside one
// and cannot switch to WAL there. WAL stays with the file, while the other two must be set again
// for each connection. The timeout is in milliseconds.
void Migrations::beforeOpen(Database &db)
{
    db.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    db.execute(QStringLiteral("PRAGMA journal_mode = WAL"));
    db.execute(QStringLiteral("PRAGMA busy_timeout = 5000"));
}

// Reads the version from the main file alone, without SQLite, so nothing is written or locked. A
// version committed only to the write-ahead log is not seen. A file that is missing, shorter than
// 100 bytes or not SQLite gives no value.
std::optional<int> Migrations::versionInFileHeader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray header = file.read(100);
    // The literal includes the zero byte that ends the 16-byte signature, so the comparison covers
    // all of it.
    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return std::nullopt;
    // "PRAGMA user_version" is the big-endian integer at offset 60.
    const auto byte = [&](int i) { return quint32(quint8(header.at(i))); };
    // The casts in byte keep a value above 127 from turning negative before the shift. Bytes 0, 0,
    // 1, 2 give 256 + 2 = 258.
    return int(byte(60) << 24 | byte(61) << 16 | byte(62) << 8 | byte(63));
}

// Tells whether opening this file would change it, by an upgrade or by the switch to WAL in
// beforeOpen. A missing, unreadable or empty file answers false; one with content but no SQLite
// header answers true. Upkeep is not considered here; upkeepDue lists that.
bool Migrations::openingWrites(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return false;
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return true;
    // Bytes 18 and 19, the write and read versions, are 2 in the journal.
    const bool inJournal = header.at(18) == 2 && header.at(19) == 2;
    // A file in WAL at the current version, or a newer one, answers false; in any other journal
    // mode it answers true whatever its version.
    return !inJournal || versionInFileHeader(path).value_or(0) < kSchemaVersion;
}

// Refuses by the header, before any connection exists. A file whose header gives no version
// passes, and migrate checks again through the connection, where a version still in the log shows
// up too.
void Migrations::refuseNewerFile(const QString &path)
{
    const auto stored = versionInFileHeader(path);
    if (stored && *stored > kSchemaVersion)
        throw NewerSchemaError(*stored, kSchemaVersion);
}

// Returns the script that puts the report sums' tables and triggers in order, or an empty string
// when nothing is missing or outdated. It only reads; running the script is left to the caller.
QString Migrations::sumsUpkeep(Database &db)
{
    // Each name must also be in the declared schema, or table() throws when the script is built.
    static const char *const kTables[] = {"report_sum_state", "report_day_totals", "report_cash_days",
                                          "report_product_days", "report_product_months", "report_sum_deferred"};
    QHash<QString, QString> present; // name -> its CREATE text as kept
    for (const ResultRow &row :
         db.select(QStringLiteral("SELECT name, sql FROM sqlite_schema WHERE type IN ('table', 'trigger')")))
        present.insert(row.at(0).toText(), row.at(1).toText());
    bool whole = true;
    for (const char *name : kTables)
        whole = whole && present.contains(QLatin1String(name));
    // A trigger of an older version keeps its name: its text tells it apart.
    // Kept texts start at the name, without "IF NOT EXISTS".
    QStringList outdated;
    for (const QString &sql : reportsums::triggers()) {
        const QString name = objectNamed(sql);
        const auto kept = present.constFind(name);
        if (kept == present.constEnd()) {
            // For "CREATE TRIGGER IF NOT EXISTS x AFTER ..." the text compared is "CREATE TRIGGER
            // x AFTER ...", which is how SQLite keeps it. Even a change of spacing in a trigger
            // therefore counts as a new version and restarts the sums.
            whole = false;
        } else if (*kept != QStringLiteral("CREATE TRIGGER ") + sql.mid(sql.indexOf(name))) {
            whole = false;
            outdated << QStringLiteral("DROP TRIGGER \"%1\"").arg(name);
        }
    }
    if (whole)
        return {};
    // Rows written while a trigger was missing are not in the sums: they
    // start again from nothing, and the overview reads the rows until the
    // next fill has passed them.
    QStringList script;
    // Tables first, so that the deletes below find each one.
    for (const char *name : kTables)
        script << table(name).createTableSql();
    for (const char *name : kTables)
        script << QStringLiteral("DELETE FROM %1").arg(QLatin1String(name));
    // The outdated triggers are dropped before the new ones are made, since both have the same
    // name.
    script << reportsums::retiredTriggers() << outdated << reportsums::triggers();
    // Trigger bodies contain semicolons of their own, so this has to be run as a script and not as
    // a single statement.
    return script.join(QStringLiteral(";\n"));
}

// Lists the upkeep a file still needs without doing it, for a caller that passed upkeepNow as
// false to migrate. An empty list means nothing is due. The sums' entry, if present, is a whole
// script of several statements, while the others are single ones.
QStringList Migrations::upkeepDue(Database &db)
{
    QSet<QString> indexes;
    for (const ResultRow &row : db.select(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'index'")))
        indexes.insert(row.at(0).toText());
    const auto named = objectNamed;
    // First, so no sale is written between the check and the sums' triggers.
    QStringList due;
    if (const QString sums = sumsUpkeep(db); !sums.isEmpty())
        due << sums;
    for (const QString &sql : retiredIndexes()) {
        if (indexes.contains(named(sql)))
            due << sql;
    }
    for (const QString &sql : readIndexes()) {
        if (!indexes.contains(named(sql)))
            due << sql;
    }
    return due;
}

// The order matters: a newer file is refused before anything is written, the steps run next, and
// the upkeep comes last because its indexes need the columns the steps add. A version of 0 is
// taken as a new file and gets onCreate.
void Migrations::migrate(Database &db, const std::function<void(Database &, int)> &afterSteps, bool upkeepNow)
{
    const int from = storedVersion(db);
    if (from > kSchemaVersion) {
        // The newer version lives in the log: closing must not fold it into
        // the main file either.
        sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        throw NewerSchemaError(from, kSchemaVersion);
    }
    if (from < kSchemaVersion) {
        // The steps and the new version commit together: an upgrade that
        // stops half-way leaves the file at its old version, not half-changed.
        db.transaction([&] {
            if (from == 0)
                onCreate(db);
            else
                onUpgrade(db, from);
            // Runs only when the file was created or upgraded, inside the same transaction, so an
            // exception from it undoes the steps as well. It receives the old version, 0 for a new
            // file.
            if (afterSteps)
                afterSteps(db, from);
            db.execute(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        });
    }
    // After the transaction, where these settings can take effect, and also for files that needed
    // no step.
    beforeOpen(db);
    // Files already at this version gain them here, without a version step;
    // a statement whose index exists writes nothing.
    if (upkeepNow && from <= kSchemaVersion) {
        // With upkeepNow false none of this runs, and upkeepDue still reports it.
        run(db, retiredIndexes());
        run(db, readIndexes());
        // One transaction for the whole script, so the emptied sums and their new triggers appear
        // together. A new file gets its triggers here too, as onCreate makes only tables and
        // indexes.
        if (const QString sums = sumsUpkeep(db); !sums.isEmpty())
            db.transaction([&] { db.executeScript(sums); });
    }
}

} // namespace korvane
