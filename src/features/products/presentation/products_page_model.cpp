/*
 * Feeds the product list from a watched query built out of the search text, the row limit and the
 * favourites filter. start reads the company and the favourites first, since neither a watch nor
 * an export begins while companyId_ is empty. A change to the query's parts goes through
 * watchPage, which replaces the watch held in page_. Archiving, favourites, quick creation and
 * export run as database jobs, with their outcome handled in onOwner callbacks.
 */
#include "features/products/presentation/products_page_model.h"

#include "core/controls/permission_gate.h"
#include "core/errors/future_result.h"
#include "core/network/async.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"
#include "core/utils/money.h"
#include "features/categories/domain/category_brand_service.h"
#include "core/shop/shop_context.h"
#include "features/products/domain/product_catalog.h"
#include "features/products/domain/product_list_rows.h"
#include "features/products/domain/product_spreadsheet_service.h"

namespace korvane {

namespace {

const QString kCreate = QStringLiteral("products.create");
const QString kUpdate = QStringLiteral("products.update");
const QString kDelete = QStringLiteral("products.delete");

} // namespace

ProductsPageModel::ProductsPageModel(QObject *parent)
    : PageViewModel(parent),
      products_({QStringLiteral("productId"), QStringLiteral("name"), QStringLiteral("priceText"),
                 QStringLiteral("favorite"), QStringLiteral("imagePath")},
                QStringLiteral("productId"))
{
    // Single shot with a restart on every edit makes this a pause detector: the search runs
    // kSearchDelayMs after the last edit, not after the first.
    searchTimer_.setSingleShot(true);
    searchTimer_.setInterval(kSearchDelayMs);
    connect(&searchTimer_, &QTimer::timeout, this, &ProductsPageModel::applySearch);
}

ProductsPageModel::~ProductsPageModel() = default;

void ProductsPageModel::servicesReady()
{
    start();
}

void ProductsPageModel::exportProducts(const QString &dialogTitle)
{
    // companyId_ stays empty until start has read the shop, so an export asked for earlier does
    // nothing, and neither does a second one while the first is running.
    if (!db() || !documents() || exporting_ || companyId_.isEmpty())
        return;
    // Stays set over both stages, building the workbook and saving it, so every way out of the
    // callbacks has to clear it and emit the signal again.
    exporting_ = true;
    emit exportingChanged();
    const QString companyId = companyId_;
    // The job captures the company id and the two services instead of this, so it does not touch
    // the model's members from the database job.
    async::onOwner(db()->run([companyId, &uuids = uuids(), &clock = clock()](AppDatabase &db) { return ProductSpreadsheetService(db, uuids, clock).exportProducts(companyId); }),
        this, [this, dialogTitle, &clock = clock()](QFuture<Result<QByteArray>> done) {
            Result<QByteArray> bytes = futureResult(done, QStringLiteral("Não foi possível exportar os produtos."));
            // documents() was checked before the job started but is asked again here, because the
            // service may have gone while the workbook was being built.
            if (bytes.isFailure() || !documents()) {
                exporting_ = false;
                emit exportingChanged();
                if (bytes.isFailure() && alerts())
                    alerts()->showAppFailure(this, bytes.failure());
                return;
            }
            // The UTC time in milliseconds keeps the suggested names of successive exports apart,
            // as in produtos-1700000000000.xlsx.
            const QString name = QStringLiteral("produtos-")
                                 + QString::number(clock.nowUtc().millis()) + QStringLiteral(".xlsx");
            async::onOwner(documents()->fileSaveService()
                .save(bytes.value(), dialogTitle, name),
                this, [this](QFuture<Result<std::optional<QUrl>>> saved) {
                    exporting_ = false;
                    emit exportingChanged();
                    const Result<std::optional<QUrl>> outcome =
                        futureResult(saved, QStringLiteral("Não foi possível guardar o arquivo."));
                    if (outcome.isFailure()) {
                        if (alerts())
                            alerts()->showAppFailure(this, outcome.failure());
                        return;
                    }
                    if (!outcome.value())
                        return; // cancelled
                    const QUrl &where = *outcome.value();
                    const QString path = where.isLocalFile() ? where.toLocalFile() : where.toString();
                    emit exported(path);
                    if (alerts())
                        alerts()->showAppAlert(this, QStringLiteral("Produtos guardados em ") + path);
                });
        });
}

// Serves both the first opening and a reload. The search text, limit and favourites filter are not
// reset, so a retry returns to the same query.
void ProductsPageModel::start()
{
    if (!db())
        return;
    // The old watch is dropped before the shop is read again; watchPage puts a new one in its
    // place once the company is known.
    page_.reset();
    state_ = Loading;
    emit stateChanged();
    struct Opening {
        std::optional<Company> company;
        QStringList favorites;
    };
    async::onOwner(db()->run([](AppDatabase &db) { return Opening{readCompany(db), ShopContext(db).favoriteProducts()}; }),
        this, [this](QFuture<Opening> done) {
            try {
                const Opening opening = done.result();
                // Until a shop exists the page keeps loading.
                if (!opening.company)
                    return;
                companyId_ = opening.company->id;
                currency_ = currencySymbol(opening.company->currencyCode);
                favorites_ = opening.favorites;
                // The company, currency and favourites are set before this point because watchPage
                // uses them, and stateChanged follows at the end, so its handlers find them filled
                // in.
                state_ = Ready;
                watchPage();
            } catch (const std::exception &e) {
                qCWarning(lcCatalog) << "products page: the shop was not read:" << e.what();
                state_ = Failed;
            }
            emit stateChanged();
        });
}

void ProductsPageModel::reload()
{
    start();
}

// Starts the query again from the current members and replaces the previous watch. Pages are not
// fetched by offset: a second page asks for the first 100 rows, not for rows 51 to 100, so one
// watch covers the whole visible list.
void ProductsPageModel::watchPage()
{
    if (!db() || companyId_.isEmpty())
        return;
    ProductPageQuery query{companyId_, searchText_, limit_, std::nullopt};
    // Favourites are asked of the database, so one that sorts after the
    // loaded page is still found.
    if (favoritesOnly_)
        query.onlyIds = favorites_;
    AppDatabase *database = db();
    page_ = ProductCatalog(*database, AlertRefresher::none(), uuids(), clock()).watchPage(
        query, this,
        [this, database](const std::vector<Product> &rows) {
            // canLoadMore compares this count with limit_: 50 rows under a limit of 50 may have
            // more behind them, while 37 rows are the end of the list.
            loaded_ = int(rows.size());
            products_.setRows(productListRows(rows, currency_, favorites_));
            emit queryChanged();
            emit pageShown();
            if (!indexPrepared_) {
                // The first search then finds the index ready.
                indexPrepared_ = true;
                database->post([](AppDatabase &d) { ProductSearchIndex::prepare(d); });
            }
        },
        [this](const QString &error) {
            qCWarning(lcCatalog) << "products page: the list was not read:" << error;
            // A count of 0 makes canLoadMore false, so scrolling does not raise the limit after an
            // error. The page state is left as it is; the error goes to the list model.
            loaded_ = 0;
            products_.setError(error);
            emit queryChanged();
        });
}

void ProductsPageModel::setSearchInput(const QString &text)
{
    pendingSearch_ = text;
    // Starting a running timer restarts it: edits at 0, 100 and 200 ms lead to a single search at
    // about 450 ms.
    searchTimer_.start();
}

void ProductsPageModel::applySearch()
{
    searchText_ = pendingSearch_;
    // Back to one page; otherwise a list scrolled to 150 rows would make the new search ask for
    // 150 at once.
    limit_ = kPageSize;
    // The rows shown are the old search's: until the new page comes, nothing
    // more is read, or a list scrolled to its end would ask for a second page.
    loaded_ = 0;
    emit queryChanged();
    watchPage();
}

void ProductsPageModel::loadMore()
{
    if (state_ != Ready || !canLoadMore())
        return;
    // With 50 rows loaded the limit becomes 100, so canLoadMore turns false until the larger page
    // arrives. Repeated calls from the list's end therefore raise the limit one page at a time.
    limit_ += kPageSize;
    emit queryChanged();
    watchPage();
}

void ProductsPageModel::setFavoritesOnly(bool on)
{
    // Setting the same value again must not restart the watch or throw away the pages already
    // scrolled to.
    if (favoritesOnly_ == on)
        return;
    favoritesOnly_ = on;
    limit_ = kPageSize;
    loaded_ = 0;
    emit queryChanged();
    watchPage();
}

// Changes the layout flag alone; the query and the loaded rows are not touched.
void ProductsPageModel::setGridMode(bool on)
{
    if (gridMode_ == on)
        return;
    gridMode_ = on;
    emit gridModeChanged();
}

void ProductsPageModel::toggleFavorite(const QString &productId)
{
    if (!db())
        return;
    // Read and written in one job, so a mark made at the point of sale meanwhile stays.
    async::onOwner(db()->run([productId, now = clock().nowUtc()](AppDatabase &db) {
            return ShopContext(db).toggleFavoriteProduct(productId, now);
        }),
        this, [this](QFuture<QStringList> done) {
            try {
                // The job returns the whole list as stored, which replaces the local copy. If the
                // job throws, the old favourites stay and the list is not asked for again.
                favorites_ = done.result();
            } catch (const std::exception &e) {
                qCWarning(lcCatalog) << "products page: favourite not stored:" << e.what();
                return;
            }
            // The current watch holds the favourites it was started with, so the filter and the
            // marks on the rows need a new one.
            watchPage();
        });
}

void ProductsPageModel::archive(const QString &productId)
{
    if (!db() || !allowAction(permissions(), alerts(), this, kDelete))
        return;
    async::onOwner(db()->run([productId, &uuids = uuids(), &clock = clock()](AppDatabase &db) { return ProductCatalog(db, AlertRefresher::none(), uuids, clock).archive(productId); }),
        this, [this](QFuture<Result<void>> done) {
            // Replaced in the try block. An exception from the job is turned into a storage
            // failure, so refusals and exceptions are shown the same way.
            Result<void> result = Result<void>();
            try {
                result = done.result();
            } catch (...) {
                result = StorageFailure(ProductCatalog::kArchiveMessage, std::current_exception());
            }
            // Success shows nothing: the list drops the product by itself.
            if (result.isFailure() && alerts())
                alerts()->showAppFailure(this, result.failure());
        });
}

void ProductsPageModel::quickCreate(const QString &kind, const QString &name)
{
    if (!db() || name.trimmed().isEmpty() || !allowAction(permissions(), alerts(), this, kUpdate))
        return;
    // Anything other than "brand" is taken as a category.
    const TaxonomyKind which = kind == QLatin1String("brand") ? TaxonomyKind::brand : TaxonomyKind::category;
    async::onOwner(db()->run([which, name, &uuids = uuids(), &clock = clock()](AppDatabase &db) { return CategoryBrandService(db, uuids, clock).quickCreate(which, name); }),
        this, [this](QFuture<Result<std::optional<QString>>> done) {
            try {
                const auto result = done.result();
                // A failure returned by the service is shown to the user; success needs no answer
                // here, and an exception goes to the log below.
                if (result.isFailure() && alerts())
                    alerts()->showAppFailure(this, result.failure());
            } catch (const std::exception &e) {
                qCWarning(lcCatalog) << "products page: quick creation failed:" << e.what();
            }
        });
}

} // namespace korvane

#include "moc_products_page_model.cpp"
