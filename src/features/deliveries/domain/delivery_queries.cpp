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
    static const QString sql =
        QStringLiteral("SELECT si.*, %1 FROM sale_items si JOIN sales s ON s.id = si.sale_id "
                       "WHERE si.delivered_quantity_milli < si.quantity_milli AND s.company_id = ? "
                       "AND s.deleted_at IS NULL AND s.status NOT IN ('cancelled', 'refunded', 'draft') "
                       "ORDER BY s.created_at DESC, s.rowid DESC, si.rowid")
            .arg(prefixedColumns(schema::kSales, QStringLiteral("s")));
    return sql;
}

// Compared in Qt's lower case, which knows accented capitals.
std::vector<DeliveryCard> group(AppDatabase &db, const std::vector<ResultRow> &rows, const QString &search)
{
    const QString needle = search.trimmed().toLower();
    std::vector<DeliveryCard> cards;
    for (const ResultRow &row : rows) {
        SaleItem item = db.saleItems().map(row);
        const QString saleId = row.text(u"s.id");
        if (!needle.isEmpty() && !row.text(u"s.document_number").toLower().contains(needle)
            && !item.description.toLower().contains(needle))
            continue;
        if (cards.empty() || cards.back().sale.id != saleId)
            cards.push_back({db.sales().map(row, QStringLiteral("s")), {}});
        cards.back().items.push_back(std::move(item));
    }
    return cards;
}

} // namespace

std::vector<DeliveryCard> DeliveryQueries::pending(const QString &companyId, const QString &search)
{
    return group(db_, db_.select(pendingSql(), {companyId}), search);
}

StreamHandle DeliveryQueries::watchPending(const QString &companyId, const QString &search, QObject *context,
                                           std::function<void(const std::vector<DeliveryCard> &)> onCards)
{
    AppDatabase *db = &db_;
    return db_.watch(pendingSql(), {companyId}, context,
                     [db, search, onCards = std::move(onCards)](const std::vector<ResultRow> &rows) {
                         onCards(group(*db, rows, search));
                     });
}

} // namespace korvane
