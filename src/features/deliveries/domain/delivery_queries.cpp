/*
 * Reads the sale items still owed to customers and groups them into cards, one per sale. A single
 * statement selects each pending item together with its sale's columns: pending() runs it once and
 * narrows the cards, while watchPending() passes the full cards to a callback as the watch
 * delivers rows. Grouping depends on the statement's order, which keeps the rows of one sale next
 * to each other, and narrow() works on finished cards in memory, without the database.
 */
#include "features/deliveries/domain/delivery_queries.h"

#include <QStringList>

namespace korvane {

namespace {

// Every column of the table as "<alias>.<column>", the names the table's
// reader takes with a prefix.
QString prefixedColumns(const TableInfo &table, const QString &alias)
{
    QStringList parts;
    for (const ColumnInfo &column : table.columns)
        parts << QStringLiteral("%1.\"%2\" AS \"%1.%2\"").arg(alias, QLatin1String(column.sqlName));
    return parts.join(QStringLiteral(", "));
}

// Pending items come from their own partial index; a shop has few.
const QString &pendingSql()
{
    // The item's columns keep their plain names and the sale's carry the s. prefix, so the two id
    // columns stay apart in one row. s.rowid breaks ties between sales created at the same time;
    // without it their rows could interleave and group() would split a sale into several cards.
    static const QString sql =
        QStringLiteral("SELECT si.*, %1 FROM sale_items si JOIN sales s ON s.id = si.sale_id "
                       "WHERE si.delivered_quantity_milli < si.quantity_milli AND s.company_id = ? "
                       "AND s.deleted_at IS NULL AND s.status NOT IN ('cancelled', 'refunded', 'draft') "
                       "ORDER BY s.created_at DESC, s.rowid DESC, si.rowid")
            .arg(prefixedColumns(schema::kSales, QStringLiteral("s")));
    return sql;
}

// One card per sale, in the order its rows come.
std::vector<DeliveryCard> group(AppDatabase &db, const std::vector<ResultRow> &rows)
{
    std::vector<DeliveryCard> cards;
    for (const ResultRow &row : rows) {
        // Comparing with the last card is enough because a sale's rows are adjacent: rows of sales
        // A, A, B give two cards, the first with two items.
        if (cards.empty() || cards.back().sale.id != row.text(u"s.id"))
            cards.push_back({db.sales().map(row, QStringLiteral("s")), {}});
        cards.back().items.push_back(db.saleItems().map(row));
    }
    return cards;
}

} // namespace

// Compared in Qt's lower case, which knows accented capitals.
std::vector<DeliveryCard> DeliveryQueries::narrow(const std::vector<DeliveryCard> &cards, const QString &search)
{
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty())
        return cards;
    std::vector<DeliveryCard> kept;
    for (const DeliveryCard &card : cards) {
        const bool saleMatches = card.sale.documentNumber.toLower().contains(needle);
        DeliveryCard narrowed{card.sale, {}};
        for (const SaleItem &item : card.items)
            if (saleMatches || item.description.toLower().contains(needle))
                narrowed.items.push_back(item);
        if (!narrowed.items.empty())
            kept.push_back(std::move(narrowed));
    }
    return kept;
}

std::vector<DeliveryCard> DeliveryQueries::pending(const QString &companyId, const QString &search)
{
    return narrow(group(db_, db_.select(pendingSql(), {companyId})), search);
}

StreamHandle DeliveryQueries::watchPending(const QString &companyId, QObject *context,
                                           std::function<void(const std::vector<DeliveryCard> &)> onCards,
                                           std::function<void(const QString &)> onError)
{
    // The callback captures the database and not this, since a DeliveryQueries may be a temporary
    // that is gone before rows arrive.
    AppDatabase *db = &db_;
    return db_.watch(
        pendingSql(), {companyId}, context,
        [db, onCards = std::move(onCards)](const std::vector<ResultRow> &rows) { onCards(group(*db, rows)); },
        std::move(onError));
}

} // namespace korvane
