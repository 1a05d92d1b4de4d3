#include "features/products/domain/product_catalog.h"

#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/utils/log_categories.h"
#include "core/utils/search_text.h"

#include <QFuture>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <memory>

namespace korvane {

namespace {

// Names and barcodes are matched by their search keys (accents and case
// aside). The barcode test goes by rowid so both tests run on the name index
// without reading each product row.
const QString kSearchSql = QStringLiteral(
    "SELECT * FROM products WHERE company_id = ? AND deleted_at IS NULL"
    " AND (search_key(name) LIKE ?"
    " OR rowid IN (SELECT p.rowid FROM product_barcodes b JOIN products p ON p.id = b.product_id"
    " WHERE b.deleted_at IS NULL AND search_key(b.barcode) LIKE ?))");
const QString kAllSql = QStringLiteral("SELECT * FROM products WHERE company_id = ? AND deleted_at IS NULL");
const QString kOnlyIds = QStringLiteral(" AND id IN (SELECT value FROM json_each(?))");
// Ties in name go by rowid, the order the name index keeps them in.
const QString kOrder = QStringLiteral(" ORDER BY name COLLATE NOCASE, rowid LIMIT ?");
// Reads both tables and returns nothing: its stream says when a search must run again.
const QString kSearchTrigger =
    QStringLiteral("SELECT (SELECT id FROM products LIMIT 0), (SELECT id FROM product_barcodes LIMIT 0)");

QString jsonList(const QStringList &ids)
{
    JsonArray list;
    list.reserve(size_t(ids.size()));
    for (const QString &id : ids)
        list.emplace_back(id);
    return JsonValue(std::move(list)).toJsonText();
}

// The statement that answers the query in the database.
std::pair<QString, SqlValues> statementFor(const ProductPageQuery &query)
{
    const QString text = query.search.trimmed();
    QString sql = text.isEmpty() ? kAllSql : kSearchSql;
    SqlValues binds{query.companyId};
    if (!text.isEmpty()) {
        const QString pattern = QLatin1Char('%') + searchKey(text) + QLatin1Char('%');
        binds.push_back(pattern);
        binds.push_back(pattern);
    }
    if (query.onlyIds) {
        sql += kOnlyIds;
        binds.push_back(jsonList(*query.onlyIds));
    }
    sql += kOrder;
    binds.push_back(qint64(query.limit));
    return {sql, binds};
}

// A search's handle: the trigger stream, and a flag that drops results still
// on their way once the handle is gone.
class SearchStream : public StreamSubscription {
public:
    SearchStream(StreamHandle trigger, std::shared_ptr<std::atomic<bool>> alive)
        : trigger_(std::move(trigger)), alive_(std::move(alive))
    {
    }
    ~SearchStream() override { *alive_ = false; }

private:
    StreamHandle trigger_;
    std::shared_ptr<std::atomic<bool>> alive_;
};

} // namespace

std::vector<Product> ProductCatalog::page(const ProductPageQuery &query)
{
    if (!query.search.trimmed().isEmpty()) {
        if (const auto rowids = ProductSearchIndex::find(db_, query)) {
            // Read in rowid order, which needs no sort of whole rows, then
            // put each row at its place in the list.
            std::vector<qint64> sorted = *rowids;
            std::sort(sorted.begin(), sorted.end());
            JsonArray list;
            list.reserve(sorted.size());
            for (const qint64 rowid : sorted)
                list.emplace_back(rowid);
            std::vector<Product> rows = db_.selectMapped(
                db_.products(),
                QStringLiteral("SELECT * FROM products WHERE rowid IN (SELECT value FROM json_each(?)) ORDER BY rowid"),
                {JsonValue(std::move(list)).toJsonText()});
            // A row gone since the index answered: the database answers alone.
            if (rows.size() == sorted.size()) {
                QHash<qint64, size_t> place;
                place.reserve(qsizetype(rowids->size()));
                for (size_t i = 0; i < rowids->size(); ++i)
                    place.insert((*rowids)[i], i);
                std::vector<Product> products(rows.size());
                for (size_t k = 0; k < rows.size(); ++k)
                    products[place.value(sorted[k])] = std::move(rows[k]);
                return products;
            }
        }
    }
    const auto [sql, binds] = statementFor(query);
    return db_.selectMapped(db_.products(), sql, binds);
}

std::vector<Product> ProductCatalog::page(const QString &companyId, int limit, const QString &search)
{
    return page(ProductPageQuery{companyId, search, limit, std::nullopt});
}

StreamHandle ProductCatalog::watchPage(const ProductPageQuery &query, QObject *context,
                                       std::function<void(const std::vector<Product> &)> onProducts,
                                       std::function<void(const QString &)> onError)
{
    AppDatabase *db = &db_;
    if (query.search.trimmed().isEmpty()) {
        const auto [sql, binds] = statementFor(query);
        return db_.watch(sql, binds, context,
                         [db, onProducts = std::move(onProducts)](const std::vector<ResultRow> &rows) {
                             std::vector<Product> products;
                             products.reserve(rows.size());
                             for (const auto &row : rows)
                                 products.push_back(db->products().map(row));
                             onProducts(products);
                         },
                         onError);
    }
    // A search is no single statement the database could re-run: a stream
    // over both tables says when, and the search runs as a job after it.
    auto alive = std::make_shared<std::atomic<bool>>(true);
    auto trigger = db_.watch(kSearchTrigger, {}, context,
                             [db, query, context, alive, onProducts = std::move(onProducts), onError, &uuids = uuids_,
                              &clock = clock_](const std::vector<ResultRow> &) {
                                 if (!*alive)
                                     return;
                                 async::onOwnerFailed(async::onOwner(db->run([query, &uuids, &clock](AppDatabase &d) { return ProductCatalog(d, AlertRefresher::none(), uuids, clock).page(query); }),
                                     context, [alive, onProducts](const std::vector<Product> &products) {
                                               if (*alive)
                                                   onProducts(products);
                                           }),
                                     context, [alive, onError](const std::exception &e) {
                                         if (!*alive)
                                             return;
                                         if (onError)
                                             onError(errorMessage(e));
                                         else
                                             qCWarning(lcSearch, "product search failed: %s", e.what());
                                     });
                             },
                             onError);
    return std::make_unique<SearchStream>(std::move(trigger), std::move(alive));
}

StreamHandle ProductCatalog::watchPage(const QString &companyId, int limit, const QString &search, QObject *context,
                                       std::function<void(const std::vector<Product> &)> onProducts)
{
    return watchPage(ProductPageQuery{companyId, search, limit, std::nullopt}, context, std::move(onProducts));
}

} // namespace korvane
