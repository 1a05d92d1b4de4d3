// The schema as a whole: what a new file holds, the generated CREATE texts,
// a minimal row of every table through both readers, validation of every
// required and length-checked column, and the runtime metadata.

#include "core/database/app_database.h"
#include "support/fixtures.h"
#include "core/database/schema_test_support.h"

#include <QSet>
#include <QTest>

#include <map>
#include <set>

using namespace korvane;
using namespace korvane::testdb;

namespace {

// Every accessor of the database object, in creation order.
#define KORVANE_ALL_ACCESSORS(X)                                                                                      \
    X(companies) X(warehouses) X(categories) X(brands) X(units) X(products) X(productBarcodes) X(roles)               \
    X(permissions) X(rolePermissions) X(users) X(productVariants) X(suppliers) X(customers) X(warehouseLocations)    \
    X(lots) X(serialNumbers) X(stockCounts) X(stockCountItems) X(stockTransfers) X(stockTransferItems)               \
    X(purchaseOrders) X(purchaseOrderItems) X(purchases) X(purchaseItems) X(sales) X(saleItems) X(payments)          \
    X(cashRegisters) X(cashSessions) X(cashMovements) X(expenseCategories) X(expenses) X(taxRates) X(priceLists)     \
    X(priceListItems) X(quotes) X(quoteItems) X(customerAccountMovements) X(saleReturns) X(saleReturnItems)          \
    X(documentSequences) X(inventoryMovements) X(inventoryBalances) X(syncOperations) X(appliedOperations)           \
    X(auditLogs) X(devices) X(syncStates) X(syncConflicts) X(backups) X(appSettings) X(notifications)               \
    X(reportSumState) X(reportDayTotals) X(reportCashDays) X(reportProductDays) X(reportProductMonths)          \
    X(reportSumDeferred)

// Calls fn with the typed descriptor of the table named sqlName.
template <typename F>
bool withDescriptor(AppDatabase &db, QStringView sqlName, F &&fn)
{
// Expands to one name check per accessor, so fn is compiled for each descriptor type and has to be
// generic, such as a lambda taking auto &. The return follows the call directly, so at most one
// descriptor is visited. A QCOMPARE that fails inside such a lambda leaves only the lambda; the
// dispatch still returns true.
#define KORVANE_DISPATCH(acc)                                                                                         \
    if (sqlName == db.acc().actualTableName()) {                                                                      \
        fn(db.acc());                                                                                                 \
        return true;                                                                                                  \
    }
    // A table whose accessor is not in the list above falls through to false, which callers must
    // check.
    KORVANE_ALL_ACCESSORS(KORVANE_DISPATCH)
#undef KORVANE_DISPATCH
    return false;
}

// The order matters as much as the names: it is compared with the row order of sqlite_master in a
// new file and with the order of the runtime metadata. A new table must be entered here at the
// place where it is created.
const QStringList kCreationOrder{
    "companies", "warehouses", "categories", "brands", "units", "products", "product_barcodes", "roles",
    "permissions", "role_permissions", "users", "product_variants", "suppliers", "customers", "warehouse_locations",
    "lots", "serial_numbers", "stock_counts", "stock_count_items", "stock_transfers", "stock_transfer_items",
    "purchase_orders", "purchase_order_items", "purchases", "purchase_items", "sales", "sale_items", "payments",
    "cash_registers", "cash_sessions", "cash_movements", "expense_categories", "expenses", "tax_rates", "price_lists",
    "price_list_items", "quotes", "quote_items", "customer_account_movements", "sale_returns", "sale_return_items",
    "document_sequences", "inventory_movements", "inventory_balances", "sync_operations", "applied_operations",
    "audit_logs", "devices", "sync_states", "sync_conflicts", "backups", "app_settings", "notifications",
    "report_sum_state", "report_day_totals", "report_cash_days", "report_product_days", "report_product_months",
    "report_sum_deferred"};

// The two sets below must stay disjoint, because syncClasses looks here first and would never
// reach the second set for a name found in both. A table in neither set is expected to be
// Replicated.
const QSet<QString> kLocal{"inventory_balances", "document_sequences", "sync_operations", "applied_operations",
                           "sync_states", "sync_conflicts", "backups", "app_settings", "devices", "notifications",
                           "report_sum_state", "report_day_totals", "report_cash_days", "report_product_days",
                           "report_product_months", "report_sum_deferred"};
const QSet<QString> kAppendOnly{"purchases", "purchase_items", "sales", "sale_items", "payments", "cash_movements",
                                "expenses", "customer_account_movements", "sale_returns", "sale_return_items",
                                "inventory_movements"};
// Tables whose metadata reports no companion. The set is compared for equality, so both a missing
// and a surplus name fail the test.
const QSet<QString> kWithoutChangeSet{"product_variants", "serial_numbers", "price_lists", "price_list_items",
                                      "devices", "sync_states", "report_sum_state", "report_day_totals",
                                      "report_cash_days", "report_product_days", "report_product_months",
                                      "report_sum_deferred"};
// Tables whose first six columns are not exactly the common sync columns in their fixed order. A
// table that had the same columns in another order would also belong here.
const QSet<QString> kWithoutSyncColumns{
    "permissions", "role_permissions", "stock_count_items", "stock_transfer_items", "purchase_order_items",
    "purchase_items", "sale_items", "price_list_items", "quote_items", "sale_return_items", "document_sequences",
    "inventory_balances", "sync_operations", "applied_operations", "audit_logs", "sync_states", "sync_conflicts",
    "backups", "app_settings", "report_sum_state", "report_day_totals", "report_cash_days", "report_product_days",
    "report_product_months", "report_sum_deferred"};

// Each pair is parent first, child second. A child may appear under several parents, as
// role_permissions does, and each pair then becomes its own data row in the delete test.
const std::vector<std::pair<QString, QString>> kCascades{
    {"roles", "role_permissions"},         {"permissions", "role_permissions"},
    {"stock_counts", "stock_count_items"}, {"stock_transfers", "stock_transfer_items"},
    {"purchase_orders", "purchase_order_items"}, {"purchases", "purchase_items"},
    {"price_lists", "price_list_items"},   {"quotes", "quote_items"},
};
// Here the child row blocks the delete of its parent instead of vanishing with it.
const std::vector<std::pair<QString, QString>> kRestricts{
    {"sales", "sale_items"},
    {"sale_returns", "sale_return_items"},
};

// The two texts tell apart an absent column and a column that is present but NULL. They are
// compared literally, so a change of wording in the validator has to be repeated here.
const QString kRequired = QStringLiteral("This value was required, but isn't present");
const QString kNotNullable = QStringLiteral(
    "This column is not nullable and doesn't have a default value. Null fields thus can't be inserted.");

// Converts a stored value into the JSON value that toJson is expected to give for that column. It
// restates the mapping independently of the row classes, so a mistake in them shows up as a
// difference.
JsonValue expectedJson(const ColumnInfo &c, const SqlValue &stored)
{
    // NULL is handled before the kind is looked at, so a nullable integer or boolean becomes JSON
    // null and not 0 or false.
    if (stored.isNull())
        return JsonValue();
    switch (c.kind) {
    case ColumnKind::Text:
        return stored.toText();
    case ColumnKind::Integer:
        return stored.toInteger();
    case ColumnKind::Boolean:
        return stored.toInteger() != 0;
    case ColumnKind::Timestamp:
        // The JSON number is the stored one times 1000: a stored 1700000000 is expected as
        // 1700000000000.
        return stored.toInteger() * 1000;
    }
    return JsonValue();
}

// Gives one "field: message" line for each entry and an empty text for an empty report. Comparing
// the result with a single line therefore also proves that no other column was reported.
QString describe(const ValidationReport &report)
{
    QStringList lines;
    for (const auto &[field, message] : report)
        lines << field + QStringLiteral(": ") + message;
    return lines.join(QLatin1Char('\n'));
}

QString sqlOf(const TableInfo *t)
{
    return QString::fromLatin1(t->sqlName);
}

} // namespace

// Needed so that the pointer can travel through QTest::addColumn and QFETCH. The macro has to
// stand outside any namespace and before the first use of the type in a test column.
Q_DECLARE_METATYPE(const TableInfo *)

class TestSchema : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempFolder> tmp_;
    // Incremented before use, so the first file is schema-1.sqlite and no two calls share a file.
    int files_ = 0;

    // Opens a new file on each call, so rows left by one test or data row cannot reach the next.
    // The folder must exist already, which initTestCase sees to.
    std::shared_ptr<AppDatabase> newDatabase()
    {
        return AppDatabase::openFile(tmp_->file(QStringLiteral("schema-%1.sqlite").arg(++files_)));
    }

    // Makes one data row per table, tagged with its SQL name. A failure then names the table, and
    // a single table can be run alone by passing function:tag on the command line.
    static void addTableRows()
    {
        QTest::addColumn<const TableInfo *>("table");
        for (const TableInfo *t : schema::allTableInfos())
            QTest::newRow(t->sqlName) << t;
    }

private slots:
    // Qt Test calls this once before the first test function. The folder lives as long as the test
    // object that owns it.
    void initTestCase() { tmp_ = std::make_unique<test::TempFolder>(); }

    void newFileHoldsEveryTableAsGenerated()
    {
        auto db = newDatabase();
        // The name filter leaves out the tables that SQLite keeps for itself. In a new file the
        // rowid order of sqlite_master is the order of creation, which the comparison with
        // kCreationOrder relies on.
        const auto tables = db->select(QStringLiteral(
            "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid"));
        QCOMPARE(tables.size(), size_t(59));
        QStringList order;
        for (const auto &row : tables) {
            const QString name = row.text(u"name");
            order << name;
            const TableInfo *info = schema::tableInfo(name);
            QVERIFY2(info, qPrintable(name));
            // SQLite does not keep the statement word for word; it drops IF NOT EXISTS, for
            // example. The generated text goes through storedSql to be brought into the stored
            // form before the two are compared.
            QCOMPARE(row.text(u"sql"), storedSql(info->createTableSql()));
        }
        QCOMPARE(order, kCreationOrder);
    }

    void newFileHoldsEveryIndex()
    {
        auto db = newDatabase();
        std::map<QString, QString> stored;
        // Indexes that SQLite creates itself for PRIMARY KEY and UNIQUE have a NULL sql and are
        // skipped, which leaves those made by an explicit CREATE INDEX.
        for (const auto &row : db->select(QStringLiteral(
                 "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY rowid")))
            stored[row.text(u"name")] = row.text(u"sql");
        std::map<QString, QString> expected;
        for (const auto &[version, sql] : indexStatements()) {
            // The name is taken from the statement itself: "CREATE INDEX IF NOT EXISTS a_b ON t
            // (x)" gives a_b. A statement of another form gives an empty name, which the lookup
            // below will not find among the stored indexes.
            static const QRegularExpression re(QStringLiteral(R"(^CREATE INDEX (?:IF NOT EXISTS )?(\w+) ON )"));
            const QString name = re.match(sql).captured(1);
            expected[name] = storedSql(sql);
        }
        // Equal sizes on both sides, together with the lookup of every expected name, show that
        // the file holds no index beyond the expected ones. Both numbers change when an index is
        // added or dropped.
        QCOMPARE(expected.size(), size_t(49));
        QCOMPARE(stored.size(), size_t(49));
        for (const auto &[name, sql] : expected) {
            QVERIFY2(stored.count(name), qPrintable(name));
            QCOMPARE(stored[name], sql);
        }
    }

    // The comparison with a new file cannot notice a change in the generator, since both sides
    // would change together. These literal texts pin its output down to spaces and quotes.
    void goldenCreateStatements_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("sql");
        // The adjacent raw strings join into one text, so each piece carries the blank that
        // separates it from the next. This table covers quoted text defaults.
        QTest::newRow("companies")
            << "companies"
            << R"(CREATE TABLE IF NOT EXISTS "companies" ("id" TEXT NOT NULL, "created_at" INTEGER NOT NULL, )"
               R"("updated_at" INTEGER NOT NULL, "deleted_at" INTEGER NULL, "version" INTEGER NOT NULL DEFAULT 1, )"
               R"("device_id" TEXT NOT NULL, "trade_name" TEXT NOT NULL, "legal_name" TEXT NULL, "tax_id" TEXT NULL, )"
               R"("phone" TEXT NULL, "email" TEXT NULL, "address" TEXT NULL, "logo_path" TEXT NULL, )"
               R"("receipt_footer" TEXT NULL, "currency_code" TEXT NOT NULL DEFAULT 'MZN', )"
               R"("locale" TEXT NOT NULL DEFAULT 'pt_MZ', "timezone" TEXT NOT NULL DEFAULT 'Africa/Maputo', )"
               R"(PRIMARY KEY ("id"));)";
        // Adds what the first statement lacks: a reference, whose target is written without
        // quotes, and an integer default of 0.
        QTest::newRow("suppliers")
            << "suppliers"
            << R"(CREATE TABLE IF NOT EXISTS "suppliers" ("id" TEXT NOT NULL, "created_at" INTEGER NOT NULL, "updated_at" INTEGER NOT NULL, "deleted_at" INTEGER NULL, "version" INTEGER NOT NULL DEFAULT 1, "device_id" TEXT NOT NULL, "company_id" TEXT NOT NULL REFERENCES companies (id), "name" TEXT NOT NULL, "business_name" TEXT NULL, "tax_id" TEXT NULL, "phone" TEXT NULL, "whatsapp" TEXT NULL, "email" TEXT NULL, "address" TEXT NULL, "notes" TEXT NULL, "balance_minor" INTEGER NOT NULL DEFAULT 0, PRIMARY KEY ("id"));)";
    }

    void goldenCreateStatements()
    {
        QFETCH(QString, table);
        QFETCH(QString, sql);
        const TableInfo *info = schema::tableInfo(table);
        QVERIFY(info);
        QCOMPARE(info->createTableSql(), sql);
    }

    // Each row pins one form of column definition, so that a failure names the feature and not
    // just the table. The two boolean rows show that the default is written as 0 or 1 and that a
    // CHECK limits the column to these values.
    void columnDefinitions_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("definition");
        QTest::newRow("boolean default false") << "devices" << "revoked"
                                               << R"("revoked" INTEGER NOT NULL DEFAULT 0 CHECK ("revoked" IN (0, 1)))";
        QTest::newRow("boolean default true") << "warehouses" << "active"
                                              << R"("active" INTEGER NOT NULL DEFAULT 1 CHECK ("active" IN (0, 1)))";
        QTest::newRow("cascade") << "role_permissions" << "role_id"
                                 << R"("role_id" TEXT NOT NULL REFERENCES roles (id) ON DELETE CASCADE)";
        QTest::newRow("restrict") << "sale_items" << "sale_id"
                                  << R"("sale_id" TEXT NOT NULL REFERENCES sales (id) ON DELETE RESTRICT)";
        QTest::newRow("unique") << "product_barcodes" << "barcode" << R"("barcode" TEXT NOT NULL UNIQUE)";
        QTest::newRow("nullable unique") << "serial_numbers" << "imei" << R"("imei" TEXT NULL UNIQUE)";
        QTest::newRow("nullable timestamp") << "lots" << "expires_at" << R"("expires_at" INTEGER NULL)";
        QTest::newRow("text default") << "stock_counts" << "status" << R"("status" TEXT NOT NULL DEFAULT 'draft')";
        QTest::newRow("nullable reference") << "products" << "category_id"
                                            << R"("category_id" TEXT NULL REFERENCES categories (id))";
    }

    void columnDefinitions()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, definition);
        const TableInfo *info = schema::tableInfo(table);
        QVERIFY(info);
        const int c = info->columnIndex(column);
        // A missing column gives a negative index, which the cast below would turn into a huge
        // position in the vector.
        QVERIFY(c >= 0);
        QCOMPARE(QString::fromUtf8(info->columns[static_cast<size_t>(c)].definitionSql), definition);
    }

    // An alias such as "excluded" changes only the table name. Both texts are cut at their first
    // parenthesis, so everything from the column list onwards has to be identical.
    void aliasCopyCreatesUnderItsOwnName()
    {
        auto db = newDatabase();
        const QString sql = db->suppliers().createAlias(QStringLiteral("excluded")).createTableSql();
        QVERIFY(sql.startsWith(QStringLiteral("CREATE TABLE IF NOT EXISTS \"excluded\" (\"id\" TEXT NOT NULL")));
        QCOMPARE(sql.mid(sql.indexOf(QLatin1Char('('))), schema::kSuppliers.createTableSql().mid(
                                                              schema::kSuppliers.createTableSql().indexOf(QLatin1Char('('))));
    }

    // ---- every table ----

    void minimalRowRoundTrip_data() { addTableRows(); }

    void minimalRowRoundTrip()
    {
        QFETCH(const TableInfo *, table);
        auto db = newDatabase();
        RowMaker maker(*db);
        qint64 rowid = 0;
        // The result maps column positions to the values written, and the row id comes back
        // through the pointer. Columns missing from the map were left to the database, which is
        // what the comparison below depends on.
        const auto written = maker.insertMinimal(*table, &rowid);

        // Stored values: the written ones, the defaults, NULL elsewhere.
        // A table without row ids is found by its primary key.
        QString where = QStringLiteral("WHERE rowid = ?");
        SqlValues keyBinds{rowid};
        // The condition and the binds are built in the same loop so that the question marks and
        // values stay in step. A key of two columns a and b gives WHERE "a" = ? AND "b" = ? with
        // two binds. Every key column must be among the written values.
        if (table->withoutRowid) {
            QStringList parts;
            keyBinds.clear();
            for (int c : table->primaryKey) {
                parts << QStringLiteral("\"%1\" = ?").arg(QLatin1String(table->columns[size_t(c)].sqlName));
                keyBinds.push_back(written.at(size_t(c)));
            }
            where = QStringLiteral("WHERE ") + parts.join(QStringLiteral(" AND "));
        }
        const ResultRow stored =
            db->selectSingle(QStringLiteral("SELECT * FROM \"%1\" ").arg(sqlOf(table)) + where, keyBinds);
        JsonObject expected;
        for (size_t c = 0; c < table->columns.size(); ++c) {
            const ColumnInfo &col = table->columns[c];
            const SqlValue &got = stored.value(QString::fromLatin1(col.sqlName));
            SqlValue want;
            // A written value takes precedence over the default, and a column with neither must
            // hold NULL. For example, a suppliers row written without balance_minor has to come
            // back with 0.
            if (auto it = written.find(c); it != written.end())
                want = it->second;
            else if (col.hasDefault())
                want = defaultValue(col);
            QVERIFY2(got == want, qPrintable(QStringLiteral("%1: stored %2, expected %3")
                                                 .arg(QLatin1String(col.sqlName), got.debugText(), want.debugText())));
            // The key is the field name, not the SQL name, and the value is built from what was
            // read back. Defaults filled in by the database are thereby part of the expected
            // record.
            expected.emplace_back(QString::fromLatin1(col.fieldName), expectedJson(col, got));
        }

        // The typed reader and the free-row reader give the same record.
        const bool found = withDescriptor(*db, sqlOf(table), [&](auto &desc) {
            // Typed reader: exactly one row may match, and its JSON text must equal the one
            // assembled from the column metadata.
            const auto rows = db->selectRows(desc, where, keyBinds);
            QCOMPARE(rows.size(), size_t(1));
            QCOMPARE(JsonValue(rows[0].toJson()).toJsonText(), JsonValue(expected).toJsonText());
            // Free-row reader: the same stored row is mapped by the descriptor. Equality and hash
            // are both checked, because equal records must also have equal hashes.
            const auto mapped = desc.map(stored);
            QVERIFY(mapped == rows[0]);
            QCOMPARE(mapped.hash(), rows[0].hash());
            QVERIFY(rows[0].toString().startsWith(QLatin1String(table->rowName) + QLatin1Char('(')));
        });
        // Without this check a table missing from the accessor list would pass, as the comparisons
        // in the lambda would never have run.
        QVERIFY(found);
    }

    void validationOfEveryColumn_data() { addTableRows(); }

    void validationOfEveryColumn()
    {
        QFETCH(const TableInfo *, table);
        // No database is passed, since this test only needs values and writes no rows.
        RowMaker maker;
        const auto minimal = maker.minimalValues(*table);
        // The unchanged minimal row must pass first. Each step below alters one column of a copy,
        // so any message can only come from that change. The last argument selects the insert
        // rules when true and the update rules when false.
        QVERIFY(validateColumns(*table, toColumnValues(*table, minimal), true).empty());

        for (size_t c = 0; c < table->columns.size(); ++c) {
            const ColumnInfo &col = table->columns[c];
            const QString field = QString::fromLatin1(col.fieldName);

            // Erasing the entry makes the column absent, which is an error for an insert but
            // accepted for an update.
            if (col.requiredOnInsert()) {
                auto values = minimal;
                values.erase(c);
                const auto cols = toColumnValues(*table, values);
                QCOMPARE(describe(validateColumns(*table, cols, true)), field + QStringLiteral(": ") + kRequired);
                // The same values as an update pass.
                QVERIFY(validateColumns(*table, cols, false).empty());
            }
            // Here the column is present with an explicit NULL. This also covers columns with a
            // default: version may be left out of an insert but may not be set to NULL.
            if (!col.nullable) {
                auto values = minimal;
                values[c] = SqlValue();
                QCOMPARE(describe(validateColumns(*table, toColumnValues(*table, values), true)), field + QStringLiteral(": ") + kNotNullable);
            }
            // Tests both limits from either side. With a maximum of 10, a text of 11 is refused by
            // the insert and update rules alike and a text of 10 passes; the minimum length itself
            // must pass too.
            if (col.hasLengthCheck()) {
                auto values = minimal;
                values[c] = textOfLength(col.maxLength + 1);
                const QString tooLong = QStringLiteral("Must at most be %1 characters long.").arg(col.maxLength);
                QCOMPARE(describe(validateColumns(*table, toColumnValues(*table, values), true)), field + QStringLiteral(": ") + tooLong);
                QCOMPARE(describe(validateColumns(*table, toColumnValues(*table, values), false)), field + QStringLiteral(": ") + tooLong);
                values[c] = textOfLength(col.maxLength);
                QVERIFY(validateColumns(*table, toColumnValues(*table, values), true).empty());
                values[c] = textOfLength(col.minLength);
                QVERIFY(validateColumns(*table, toColumnValues(*table, values), true).empty());
                // With a minimum of 0 there is no shorter text to try.
                if (col.minLength > 0) {
                    values[c] = textOfLength(col.minLength - 1);
                    const QString tooShort = QStringLiteral("Must at least be %1 characters long.").arg(col.minLength);
                    QCOMPARE(describe(validateColumns(*table, toColumnValues(*table, values), true)), field + QStringLiteral(": ") + tooShort);
                }
            }
        }
    }

    // ---- the runtime metadata ----

    void creationOrderAndAccessors()
    {
        const auto &infos = schema::allTableInfos();
        QStringList names;
        for (size_t i = 0; i < infos.size(); ++i) {
            names << sqlOf(infos[i]);
            // The position stored in each entry must equal its index, and the lookup by name must
            // return the very same object, not a copy.
            QCOMPARE(infos[i]->position, int(i));
            QCOMPARE(schema::tableInfo(sqlOf(infos[i])), infos[i]);
        }
        QCOMPARE(names, kCreationOrder);
        QVERIFY(!schema::tableInfo(u"no_such_table"));

        auto db = newDatabase();
        // The first list holds the database's own table objects, the second newly made ones. They
        // must be different objects that still compare equal and hash alike, which shows that
        // equality does not rest on identity.
        const auto kept = db->allTables();
        const auto fresh = db->allSchemaEntities();
        QCOMPARE(kept.size(), size_t(59));
        QCOMPARE(fresh.size(), size_t(59));
        for (size_t i = 0; i < kept.size(); ++i) {
            QCOMPARE(&kept[i]->info(), infos[i]);
            QVERIFY(kept[i] != fresh[i].get());
            QVERIFY(*kept[i] == *fresh[i]);
            QCOMPARE(kept[i]->hash(), fresh[i]->hash());
            QCOMPARE(kept[i]->attachedDatabase(), db.get());
            QVERIFY(!kept[i]->alias().has_value());
        }
        // Runs every table through the accessor list and counts the hits, so a table added to the
        // schema but not to the macro is caught here.
        int dispatched = 0;
        for (const TableInfo *t : infos)
            dispatched += withDescriptor(*db, sqlOf(t), [&](auto &desc) { QCOMPARE(&desc.info(), t); }) ? 1 : 0;
        QCOMPARE(dispatched, 59);
    }

    void syncClasses()
    {
        int local = 0, append = 0, replicated = 0;
        for (const TableInfo *t : schema::allTableInfos()) {
            const QString name = sqlOf(t);
            // The sets are asked in order, and a table in neither is expected to be Replicated. A
            // new table of another class therefore fails until it is entered in its set.
            const SyncClass want = kLocal.contains(name)        ? SyncClass::Local
                                   : kAppendOnly.contains(name) ? SyncClass::AppendOnly
                                                                : SyncClass::Replicated;
            QVERIFY2(t->syncClass == want, qPrintable(name));
            local += t->syncClass == SyncClass::Local;
            append += t->syncClass == SyncClass::AppendOnly;
            replicated += t->syncClass == SyncClass::Replicated;
        }
        // The three totals add up to the 59 tables: 16 + 11 + 32.
        QCOMPARE(local, 16);
        QCOMPARE(append, 11);
        QCOMPARE(replicated, 32);
    }

    void changeSetsAndSyncColumns()
    {
        QSet<QString> withoutCompanion, withoutSync;
        // The order counts, because these names are compared with the first six columns position
        // by position.
        const char *sync[] = {"id", "created_at", "updated_at", "deleted_at", "version", "device_id"};
        for (const TableInfo *t : schema::allTableInfos()) {
            const QString name = sqlOf(t);
            // The companion name is derived from the accessor name by raising its first letter:
            // productBarcodes gives ProductBarcodesCompanion.
            if (!t->hasCompanion())
                withoutCompanion << name;
            else
                QCOMPARE(QString::fromLatin1(t->companionName), QString::fromLatin1(t->accessorName).left(1).toUpper() +
                                                                    QString::fromLatin1(t->accessorName).mid(1) +
                                                                    QStringLiteral("Companion"));
            // The size check comes first so that a table with fewer than six columns is never
            // indexed past its end. The loop stops at the first name that differs.
            bool hasSync = t->columns.size() >= 6;
            for (size_t i = 0; hasSync && i < 6; ++i)
                hasSync = qstrcmp(t->columns[i].sqlName, sync[i]) == 0;
            if (!hasSync)
                withoutSync << name;
            else {
                // The six columns have the same shape everywhere.
                QVERIFY(t->columns[0].kind == ColumnKind::Text);
                QVERIFY(t->columns[3].nullable);
                QCOMPARE(QString::fromUtf8(t->columns[4].definitionSql),
                         QStringLiteral("\"version\" INTEGER NOT NULL DEFAULT 1"));
            }
            QVERIFY2(!t->primaryKey.empty(), qPrintable(name));
        }
        QCOMPARE(withoutCompanion, kWithoutChangeSet);
        QCOMPARE(withoutSync, kWithoutSyncColumns);
        // Of 59 tables 25 lack the common columns, which leaves 34 with them.
        QCOMPARE(schema::allTableInfos().size() - size_t(withoutSync.size()), size_t(34));
    }

    void foreignKeyActions()
    {
        std::set<std::pair<QString, QString>> cascades, restricts;
        for (const TableInfo *t : schema::allTableInfos())
            for (const auto &c : t->columns) {
                // A column without a constraint has a null pointer here, which is replaced by an
                // empty text so that the searches below find nothing.
                const QString constraint = QString::fromUtf8(c.constraint ? c.constraint : "");
                // May be empty for a column without a reference. It is dereferenced only after an
                // ON DELETE clause was found, which in SQL belongs to a foreign key.
                const auto ref = referenceOf(c);
                if (constraint.contains(QLatin1String("ON DELETE CASCADE")))
                    cascades.insert({ref->table, sqlOf(t)});
                if (constraint.contains(QLatin1String("ON DELETE RESTRICT")))
                    restricts.insert({ref->table, sqlOf(t)});
            }
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the template type. Using sets makes the comparison independent of the order of tables
        // and columns.
        QCOMPARE(cascades, (std::set<std::pair<QString, QString>>(kCascades.begin(), kCascades.end())));
        QCOMPARE(restricts, (std::set<std::pair<QString, QString>>(kRestricts.begin(), kRestricts.end())));
        // The generator reads the same pairs, which the database's change rules follow.
        std::set<std::pair<QString, QString>> generated;
        for (const schema::DeleteCascade &c : schema::deleteCascades())
            generated.insert({QString::fromLatin1(c.parent), QString::fromLatin1(c.child)});
        // If the two differed, the database would report other tables as changed than those from
        // which SQLite really removes rows.
        QCOMPARE(generated, cascades);
    }

    void deleteNotifiesCascadedTables_data()
    {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("child");
        QTest::addColumn<bool>("cascades");
        for (const auto &[p, c] : kCascades)
            QTest::newRow(qPrintable(p + QStringLiteral(" -> ") + c)) << p << c << true;
        for (const auto &[p, c] : kRestricts)
            QTest::newRow(qPrintable(p + QStringLiteral(" -/> ") + c)) << p << c << false;
    }

    void deleteNotifiesCascadedTables()
    {
        QFETCH(QString, parent);
        QFETCH(QString, child);
        QFETCH(bool, cascades);
        auto db = newDatabase();
        RowMaker maker(*db);
        const TableInfo *childInfo = schema::tableInfo(child);
        // Inserting the child also provides the parent row it refers to, since the key found below
        // is later used to delete that parent.
        const auto childValues = maker.insertMinimal(*childInfo);
        // The parent key the child row names.
        QString parentColumn;
        SqlValue parentKey;
        // Goes through the written columns of the child for the one that refers to the parent
        // under test. Tables with several references, such as role_permissions, need this to pick
        // the right key.
        for (const auto &[c, v] : childValues) {
            const auto ref = referenceOf(childInfo->columns[c]);
            if (ref && ref->table == parent) {
                parentColumn = ref->column;
                parentKey = v;
            }
        }
        QVERIFY(!parentColumn.isEmpty());

        // Keeps one set per call of the listener, so the size tells how many notifications a
        // delete caused and each set tells which tables it named.
        std::vector<QSet<QString>> notified;
        const int id = db->changes().addListener([&](const QSet<QString> &tables) { notified.push_back(tables); });
        const QString deleteParent = QStringLiteral("DELETE FROM \"%1\" WHERE \"%2\" = ?").arg(parent, parentColumn);
        auto count = [&](const QString &table) {
            return db->selectSingle(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)).at(0).toInteger();
        };
        if (cascades) {
            // A parent without lines: only the rule tells that the line table changed.
            const TableInfo *parentInfo = schema::tableInfo(parent);
            const auto lonely = maker.insertMinimal(*parentInfo);
            const SqlValue lonelyKey = lonely.at(static_cast<size_t>(parentInfo->columnIndex(parentColumn)));
            // Drops what the insert of the second parent reported, so that only the delete is
            // measured.
            notified.clear();
            QCOMPARE(db->execute(deleteParent, {lonelyKey}), 1);
            QCOMPARE(notified.size(), size_t(1));
            QVERIFY(notified[0].contains(parent));
            QVERIFY(notified[0].contains(child));
            // The child belongs to the first parent and must survive this delete, although its
            // table was reported as changed.
            QCOMPARE(count(child), 1);

            notified.clear();
            // Now the parent that has a child goes. Both tables must end up empty, and the two
            // changes must arrive in a single notification.
            QVERIFY(db->execute(deleteParent, {parentKey}) >= 1);
            QCOMPARE(count(parent), 0);
            QCOMPARE(count(child), 0);
            QCOMPARE(notified.size(), size_t(1));
            QVERIFY(notified[0].contains(parent));
            QVERIFY(notified[0].contains(child));
        } else {
            // The line keeps its document; once the line is gone the
            // document's delete is no change of the line table.
            QVERIFY_THROWS_EXCEPTION(DatabaseError, db->execute(deleteParent, {parentKey}));
            // Removes the blocking rows first. The list is cleared afterwards because this delete
            // is itself a change of the child table.
            db->execute(QStringLiteral("DELETE FROM \"%1\"").arg(child));
            notified.clear();
            QCOMPARE(db->execute(deleteParent, {parentKey}), 1);
            QCOMPARE(count(parent), 0);
            QCOMPARE(notified.size(), size_t(1));
            QVERIFY(notified[0].contains(parent));
            QVERIFY(!notified[0].contains(child));
        }
        // A delete that removes nothing notifies nobody.
        notified.clear();
        // Both branches have already deleted this parent, so the same statement now matches no
        // row.
        QCOMPARE(db->execute(deleteParent, {parentKey}), 0);
        QVERIFY(notified.empty());
        // The listener refers to the local vector, so it is removed before that goes out of scope.
        db->changes().removeListener(id);
    }
};

// Creates a main with QCoreApplication only, so no display is needed. The moc file is included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSchema)
#include "test_schema.moc"
