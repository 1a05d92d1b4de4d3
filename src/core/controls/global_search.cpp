#include "core/controls/global_search.h"

#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "l10n/localized_text.h"

#include "core/utils/log_categories.h"

namespace korvane {

namespace {
const char *const kSearchQuery =
    "SELECT 'Produto' type,p.id,p.name title,COALESCE((SELECT barcode FROM product_barcodes b WHERE "
    "b.product_id=p.id AND b.deleted_at IS NULL ORDER BY b.primary_barcode DESC LIMIT 1),'') subtitle,"
    "'/products/'||p.id route FROM products p WHERE p.deleted_at IS NULL AND (lower(p.name) LIKE ? OR "
    "EXISTS(SELECT 1 FROM product_barcodes b WHERE b.product_id=p.id AND b.deleted_at IS NULL AND "
    "lower(b.barcode) LIKE ?)) "
    "UNION ALL SELECT 'Cliente',id,name,COALESCE(phone,''),'/customers' FROM customers WHERE deleted_at IS NULL "
    "AND lower(name) LIKE ? "
    "UNION ALL SELECT 'Fornecedor',id,name,COALESCE(phone,''),'/suppliers' FROM suppliers WHERE deleted_at IS "
    "NULL AND lower(name) LIKE ? "
    "UNION ALL SELECT 'Venda',id,document_number,status,'/sales/'||id FROM sales WHERE lower(document_number) "
    "LIKE ? "
    "UNION ALL SELECT 'Compra',id,document_number,status,'/purchases' FROM purchases WHERE "
    "lower(document_number) LIKE ? "
    "UNION ALL SELECT 'Transferência',id,document_number,status,'/transfers' FROM stock_transfers WHERE "
    "lower(document_number) LIKE ? "
    "LIMIT 50";
} // namespace

std::vector<GlobalSearchResult> globalSearch(Database &db, const QString &query)
{
    const QString text = query.trimmed();
    if (text.isEmpty())
        return {};
    const QString pattern = QLatin1Char('%') + text.toLower() + QLatin1Char('%');
    const SqlValues binds(7, SqlValue(pattern));
    std::vector<GlobalSearchResult> hits;
    for (const ResultRow &row : db.select(QString::fromUtf8(kSearchQuery), binds)) {
        hits.push_back(GlobalSearchResult{row.text(u"type"), row.text(u"title"), row.text(u"subtitle"),
                                          row.text(u"route")});
    }
    return hits;
}

GlobalSearchModel::GlobalSearchModel(QObject *parent) : QAbstractListModel(parent) {}

void GlobalSearchModel::setQuery(const QString &query)
{
    if (query == query_)
        return;
    query_ = query;
    emit queryChanged();

    const quint64 generation = ++generation_;
    ProviderContainer *container = ProviderContainer::current();
    if (query.trimmed().isEmpty() || !container || !container->databasePointer()) {
        setHits({});
        if (searching_) {
            searching_ = false;
            emit searchingChanged();
        }
        return;
    }
    if (!searching_) {
        searching_ = true;
        emit searchingChanged();
    }
    container->database()
        .run([query](AppDatabase &db) { return globalSearch(db, query); })
        .then(this, [this, generation](QFuture<std::vector<GlobalSearchResult>> done) {
            if (generation != generation_)
                return;
            std::vector<GlobalSearchResult> hits;
            try {
                hits = done.result();
            } catch (const std::exception &e) {
                qCWarning(lcSearch, "search failed: %s", e.what());
            }
            setHits(std::move(hits));
            searching_ = false;
            emit searchingChanged();
        });
}

void GlobalSearchModel::setHits(std::vector<GlobalSearchResult> hits)
{
    if (hits == hits_)
        return;
    const bool countChanges = hits.size() != hits_.size();
    beginResetModel();
    hits_ = std::move(hits);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

int GlobalSearchModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant GlobalSearchModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const GlobalSearchResult &hit = hits_[static_cast<size_t>(index.row())];
    switch (role) {
    case TypeRole: return hit.type;
    case Qt::DisplayRole:
    case TitleRole: return hit.title;
    case SubtitleRole: return hit.subtitle;
    case RouteRole: return hit.route;
    case DetailRole: {
        ProviderContainer *container = ProviderContainer::current();
        const QString language = container ? container->theme()->language() : QStringLiteral("pt");
        return translateAppText(language, hit.type + QStringLiteral(" · ") + hit.subtitle);
    }
    }
    return {};
}

QHash<int, QByteArray> GlobalSearchModel::roleNames() const
{
    return {{TypeRole, "type"}, {TitleRole, "title"}, {SubtitleRole, "subtitle"}, {RouteRole, "route"},
            {DetailRole, "detail"}};
}

QString GlobalSearchModel::routeAt(int row) const
{
    if (row < 0 || row >= count())
        return {};
    return hits_[static_cast<size_t>(row)].route;
}

} // namespace korvane
