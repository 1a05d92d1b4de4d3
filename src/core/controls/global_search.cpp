/*
 * Finds shop records whose name, barcode or document number contains a typed text and offers them
 * as a list model. Setting the query or the database starts search(), which runs globalSearch
 * through the database handle and brings the hits back to the model's own thread. A generation
 * number ties each answer to the search that asked for it, so late answers change nothing. A
 * language change only refreshes the displayed detail and needs no new search.
 */
#include "core/controls/global_search.h"

#include "core/database/app_database.h"
#include "core/network/async.h"
#include "core/utils/search_text.h"
#include "l10n/localized_text.h"
#include "l10n/status_label.h"

#include "core/utils/log_categories.h"

namespace korvane {

namespace {
// The column names come from the first SELECT, so the other branches must give the same columns in
// the same order. The LIMIT covers the whole union, not each branch. The ORDER BY in the subquery
// puts a primary barcode ahead of the others. Only product and sale routes carry the id; the rest
// lead to a list page.
const char *const kSearchQuery =
    "SELECT 'Produto' type,p.id,p.name title,COALESCE((SELECT barcode FROM product_barcodes b WHERE "
    "b.product_id=p.id AND b.deleted_at IS NULL ORDER BY b.primary_barcode DESC LIMIT 1),'') subtitle,"
    "'/products/'||p.id route FROM products p WHERE p.deleted_at IS NULL AND (search_key(p.name) LIKE ? OR "
    "EXISTS(SELECT 1 FROM product_barcodes b WHERE b.product_id=p.id AND b.deleted_at IS NULL AND "
    "search_key(b.barcode) LIKE ?)) "
    "UNION ALL SELECT 'Cliente',id,name,COALESCE(phone,''),'/customers' FROM customers WHERE deleted_at IS NULL "
    "AND search_key(name) LIKE ? "
    "UNION ALL SELECT 'Fornecedor',id,name,COALESCE(phone,''),'/suppliers' FROM suppliers WHERE deleted_at IS "
    "NULL AND search_key(name) LIKE ? "
    "UNION ALL SELECT 'Venda',id,document_number,status,'/sales/'||id FROM sales WHERE "
    "deleted_at IS NULL AND search_key(document_number) LIKE ? "
    "UNION ALL SELECT 'Compra',id,document_number,status,'/purchases' FROM purchases WHERE "
    "deleted_at IS NULL AND search_key(document_number) LIKE ? "
    "UNION ALL SELECT 'Transferência',id,document_number,status,'/transfers' FROM stock_transfers WHERE "
    "deleted_at IS NULL AND search_key(document_number) LIKE ? "
    "LIMIT 50";
} // namespace

std::vector<GlobalSearchResult> globalSearch(Database &db, const QString &query)
{
    const QString text = query.trimmed();
    if (text.isEmpty())
        return {};
    // The typed text goes through the same key function as the stored columns, searchKey here and
    // search_key in the SQL, so that both sides compare in one form. The percent signs let it
    // match anywhere in the value.
    const QString pattern = QLatin1Char('%') + searchKey(text) + QLatin1Char('%');
    // One value for each "?" in the query: two for products (name and barcode) and one for each of
    // the other five branches. A new condition needs this count raised.
    const SqlValues binds(7, SqlValue(pattern));
    std::vector<GlobalSearchResult> hits;
    for (const ResultRow &row : db.select(QString::fromUtf8(kSearchQuery), binds)) {
        hits.push_back(GlobalSearchResult{row.text(u"type"), row.text(u"title"), row.text(u"subtitle"),
                                          row.text(u"route")});
    }
    return hits;
}

// The four names and the added "detail" must keep the order of the Role enum, where DetailRole is
// the fifth. "key" is the field that identifies a row. The detail reads language_ when asked, so
// it follows later changes.
GlobalSearchModel::GlobalSearchModel(QObject *parent)
    : StreamListModel({QStringLiteral("type"), QStringLiteral("title"), QStringLiteral("subtitle"),
                       QStringLiteral("route")},
                      QStringLiteral("key"), parent)
{
    // The kind in the page's language, then the subtitle: a document's state
    // by its label (the stored code means nothing to the shop), anything else
    // as stored (a barcode, a phone). A hit without one (a product with no
    // barcode) shows its kind alone.
    addRole("detail", [this](const ResultRow &row) {
        const QString type = row.text(u"type");
        const QString kind = translateAppText(language_, type);
        QString subtitle = row.text(u"subtitle");
        if (type == u"Venda" || type == u"Compra" || type == u"Transferência")
            subtitle = statusLabel(language_, subtitle);
        return subtitle.isEmpty() ? kind : kind + QStringLiteral(" · ") + subtitle;
    });
    setRows({});
}

// The current query is run again, so the list never keeps hits of the previous database.
void GlobalSearchModel::setDatabase(DatabaseHandle *database)
{
    if (database == database_)
        return;
    database_ = database;
    emit databaseChanged();
    search();
}

void GlobalSearchModel::setLanguage(const QString &language)
{
    if (language == language_)
        return;
    language_ = language;
    emit languageChanged();
    // Only the detail depends on the language. An empty list has no valid first and last index,
    // hence the check on count().
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), {DetailRole});
}

void GlobalSearchModel::setQuery(const QString &query)
{
    if (query == query_)
        return;
    query_ = query;
    emit queryChanged();
    search();
}

void GlobalSearchModel::search()
{
    // Raised even when the text is blank. If "ab" is search 1 and clearing the field makes it 2,
    // the late answer for 1 cannot fill the cleared list again.
    const quint64 generation = ++generation_;
    const std::shared_ptr<AppDatabase> db = database_ ? database_->pointer() : nullptr;
    if (query_.trimmed().isEmpty() || !db) {
        setHits({});
        setSearching(false);
        return;
    }
    setSearching(true);
    // The job gets its own copy of the text, since query_ may change while it runs.
    async::onOwner(db->run([query = query_](AppDatabase &db) { return globalSearch(db, query); }),
        this, [this, generation](QFuture<std::vector<GlobalSearchResult>> done) {
            // Returns without touching the searching flag, which now belongs to the newer search.
            if (generation != generation_)
                return;
            std::vector<GlobalSearchResult> hits;
            try {
                hits = done.result();
            } catch (const std::exception &e) {
                // hits is still empty here, so a failure clears the list and ends the searching
                // state like any other answer.
                qCWarning(lcSearch, "search failed: %s", e.what());
            }
            setHits(hits);
            setSearching(false);
        });
}

void GlobalSearchModel::setHits(const std::vector<GlobalSearchResult> &hits)
{
    std::vector<ResultRow> rows;
    rows.reserve(hits.size());
    for (const GlobalSearchResult &hit : hits) {
        // The whole hit names its row: the same hit stays in place as the text grows.
        const QString key = hit.type + QLatin1Char('\n') + hit.title + QLatin1Char('\n') + hit.subtitle
                            + QLatin1Char('\n') + hit.route;
        rows.push_back(ResultRow::fromPairs({{QStringLiteral("type"), hit.type},
                                             {QStringLiteral("title"), hit.title},
                                             {QStringLiteral("subtitle"), hit.subtitle},
                                             {QStringLiteral("route"), hit.route},
                                             {QStringLiteral("key"), key}}));
    }
    setRows(std::move(rows));
}

void GlobalSearchModel::setSearching(bool searching)
{
    if (searching_ == searching)
        return;
    searching_ = searching;
    emit searchingChanged();
}

// A row outside the list, such as -1 for no selection, gives an empty route.
QString GlobalSearchModel::routeAt(int row) const
{
    if (row < 0 || row >= count())
        return {};
    return rows()[static_cast<size_t>(row)].text(u"route");
}

} // namespace korvane

#include "moc_global_search.cpp"
