/*
 * Lists the latest movements and the latest stock entries by letting MovementTimeIndex split the
 * time window into spans and running one query per span. Each callback appends its rows and
 * returns their number, which walkBack subtracts from what is still wanted before it moves to
 * earlier days. The queries sort newest first and the spans go backwards without overlapping, so
 * the appended rows need no final sort. Barcodes are fetched in one query after the walk.
 */
#include "features/inventory/domain/movement_history.h"

#include "core/utils/json.h"
#include "features/inventory/domain/movement_time_index.h"

#include <QHash>

#include <algorithm>

namespace korvane {

namespace {

// Far enough back and ahead for any stored time, near enough for Timestamp's microseconds.
const Timestamp kEarliest = Timestamp::fromSeconds(-(qint64(1) << 42));
// 2^42 seconds is about 139,000 years, or 4.4e18 microseconds, which fits below the 9.2e18 limit
// of a qint64; 2^44 would not.
const Timestamp kLatest = Timestamp::fromSeconds(qint64(1) << 42);

// %1 takes the span's row id condition, whose placeholders therefore come before the others. The
// time bounds are still needed because a run of row ids can include rows of other days. The id
// breaks ties between movements stamped in the same second, which keeps the order stable.
const QString kPageSql = QStringLiteral(
    "SELECT im.*, p.name AS product, COALESCE(u.code, '') AS unit, w.name AS warehouse, usr.name AS user_name "
    "FROM inventory_movements im "
    "JOIN products p ON p.id = im.product_id "
    "JOIN warehouses w ON w.id = im.warehouse_id "
    "LEFT JOIN units u ON u.id = p.unit_id "
    "LEFT JOIN users usr ON usr.id = im.user_id "
    "WHERE %1 AND im.created_at >= ? AND im.created_at < ? AND im.company_id = ? AND im.deleted_at IS NULL "
    "ORDER BY im.created_at DESC, im.id DESC LIMIT ?");

// The company is checked on both the movement and the product, so it is bound twice. Stock is
// summed over every warehouse and is 0 for a product with no balance row.
const QString kEntriesSql = QStringLiteral(
    "SELECT m.id, m.product_id, p.name AS product, COALESCE(u.code, '') AS unit, m.quantity_milli AS quantity, "
    "COALESCE((SELECT SUM(b.quantity_milli) FROM inventory_balances b WHERE b.product_id = p.id), 0) AS stock, "
    "m.created_at "
    "FROM inventory_movements m "
    "JOIN products p ON p.id = m.product_id "
    "LEFT JOIN units u ON u.id = p.unit_id "
    "WHERE %1 AND m.created_at >= ? AND m.created_at < ? AND m.company_id = ? "
    "AND p.company_id = ? AND m.quantity_milli > 0 AND m.deleted_at IS NULL AND p.deleted_at IS NULL "
    "ORDER BY m.created_at DESC, m.id DESC LIMIT ?");

// The shown barcode of each product: live rows only, primary first, then the oldest, then the smallest id.
QHash<QString, QString> barcodesOf(AppDatabase &db, const QStringList &productIds)
{
    QHash<QString, QString> barcodes;
    if (productIds.isEmpty())
        return barcodes;
    // The ids travel as one JSON array in a single bind, so the statement stays the same for any
    // number of products.
    JsonArray ids;
    for (const QString &id : productIds)
        ids.push_back(id);
    const auto rows = db.select(
        QStringLiteral("SELECT product_id, barcode FROM product_barcodes WHERE deleted_at IS NULL "
                       "AND product_id IN (SELECT value FROM json_each(?)) "
                       "ORDER BY product_id, primary_barcode DESC, created_at, id"),
        {JsonValue(ids).toJsonText()});
    for (const ResultRow &row : rows) {
        const QString product = row.at(0).toText();
        // Rows arrive best first within each product, so the first one is kept and later ones must
        // not replace it.
        if (!barcodes.contains(product))
            barcodes.insert(product, row.at(1).toText());
    }
    return barcodes;
}

} // namespace

MovementHistory::MovementHistory(AppDatabase &db) : db_(db) {}

// Must name every table kPageSql reads, or a change in a table left out would not prompt a new
// read.
QStringList MovementHistory::pageTables()
{
    return {QStringLiteral("inventory_movements"), QStringLiteral("products"), QStringLiteral("warehouses"),
            QStringLiteral("units"), QStringLiteral("users")};
}

// Besides the joined tables, this covers the balances in the stock subquery and the barcodes read
// by barcodesOf.
QStringList MovementHistory::recentEntryTables()
{
    return {QStringLiteral("inventory_movements"), QStringLiteral("products"), QStringLiteral("units"),
            QStringLiteral("product_barcodes"), QStringLiteral("inventory_balances")};
}

std::vector<MovementRow> MovementHistory::latest(const QString &companyId, const AnalyticsRange &range, int limit)
{
    std::vector<MovementRow> result;
    // A limit of 1000 becomes 500; zero or less returns an empty list without a query.
    const qint64 wanted = std::min(limit, kMostListed);
    if (wanted <= 0)
        return result;
    MovementTimeIndex(db_).walkBack(range.start, range.end, wanted, [&](const MovementTimeIndex::Span &span, qint64 still) {
        SqlValues binds;
        span.bind(binds);
        // The order must match the placeholders after the span's own. Using what is still wanted
        // as LIMIT keeps the total within bounds: if 100 are wanted and the first span gives 60,
        // the next query gets 40.
        binds.insert(binds.end(), {span.from, span.to, companyId, still});
        const auto rows = db_.select(kPageSql.arg(span.condition(QStringLiteral("im"))), binds);
        for (const ResultRow &row : rows) {
            const SqlValue &user = row.value(u"user_name");
            result.push_back({db_.inventoryMovements().map(row), row.text(u"product"), row.text(u"warehouse"),
                              row.text(u"unit"), user.isNull() ? std::nullopt : std::optional<QString>(user.toText())});
        }
        return qint64(rows.size());
    });
    return result;
}

std::vector<RecentEntry> MovementHistory::recentEntries(const QString &companyId, int limit)
{
    std::vector<RecentEntry> entries;
    QStringList products; // of each entry
    MovementTimeIndex(db_).walkBack(kEarliest, kLatest, limit, [&](const MovementTimeIndex::Span &span, qint64 still) {
        SqlValues binds;
        span.bind(binds);
        binds.insert(binds.end(), {span.from, span.to, companyId, companyId, still});
        const auto rows = db_.select(kEntriesSql.arg(span.condition(QStringLiteral("m"))), binds);
        for (const ResultRow &row : rows) {
            // Grows in step with entries, so that the same index later pairs an entry with its
            // product.
            products.append(row.text(u"product_id"));
            entries.push_back({row.text(u"product"), QString(), row.text(u"unit"), row.integer(u"quantity"),
                               row.integer(u"stock"), Timestamp::fromSeconds(row.integer(u"created_at")),
                               row.text(u"id")});
        }
        return qint64(rows.size());
    });
    QStringList distinct = products;
    // Duplicates are removed from a copy, since removing them from products would break its
    // pairing with entries.
    distinct.removeDuplicates();
    const QHash<QString, QString> barcodes = barcodesOf(db_, distinct);
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].barcode = barcodes.value(products[qsizetype(i)]);
    return entries;
}

} // namespace korvane
