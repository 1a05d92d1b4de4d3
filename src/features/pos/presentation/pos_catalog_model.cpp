/*
 * Reads the shop first and only then opens a live query of its products, because the query needs
 * the shop's id and the prices need its currency label and locale. A new search, a filter change
 * or a further page alters the inputs of that query and replaces the stream through watchProducts.
 * Its callback keeps the answer in listed_, and rebuildProducts turns that into rows. A change of
 * favourites with the filter off only redraws the rows already held. pageAnswered_ stays false
 * from a restart until the answer comes, which holds loadMore back.
 */
#include "features/pos/presentation/pos_catalog_model.h"

#include "core/controls/shell_services.h"
#include "core/network/async.h"
#include "core/shop/shop_context.h"
#include "core/utils/money.h"
#include "features/products/domain/product_catalog.h"


namespace korvane {

PosCatalogModel::PosCatalogModel(QObject *parent)
    : PageViewModel(parent), products_({"productId", "name", "priceText", "imagePath"}, "productId")
{
    products_.addFlagRole("favorite");
    // Each edit starts the wait again: "a", "ab" and "abc" typed 100 ms apart give one query, for
    // "abc", 250 ms after the last of them.
    searchTimer_.setSingleShot(true);
    searchTimer_.setInterval(250);
    connect(&searchTimer_, &QTimer::timeout, this, [this] { applySearchNow(pendingSearch_); });
}

PosCatalogModel::~PosCatalogModel() = default;

void PosCatalogModel::servicesReady()
{
    if (!db()) {
        state_ = Failed;
        emit stateChanged();
        return;
    }
    loadCompany();
}

QString PosCatalogModel::currencyLabelOf(const QString &currencyCode)
{
    return currencyCode == u"MZN" ? QStringLiteral("MT") : currencyCode;
}

QString PosCatalogModel::formatPrice(qint64 minor) const
{
    return formatMoneyMinor(minor, locale_, currencyLabel_);
}

// A copy from the page last read. A product outside that page gives nullopt even if the shop sells
// it.
std::optional<Product> PosCatalogModel::listed(const QString &productId) const
{
    const auto it = listedById_.constFind(productId);
    return it == listedById_.cend() ? std::nullopt : std::optional<Product>(*it);
}

void PosCatalogModel::loadCompany()
{
    if (!db())
        return;
    state_ = Loading;
    emit stateChanged();
    async::onOwner(db()->run([](AppDatabase &db) { return readCompany(db); }),
        this, [this](QFuture<std::optional<Company>> done) {
            try {
                const auto company = done.result();
                // Returning here skips the signal at the end; Loading was already announced before
                // the read.
                if (!company) {
                    // Shown as loading until a shop exists.
                    return;
                }
                // Id, label and locale must be set before watchProducts: it refuses an empty id,
                // and its rows are priced with the other two.
                companyId_ = company->id;
                currencyLabel_ = currencyLabelOf(company->currencyCode);
                locale_ = company->locale;
                state_ = Ready;
                watchProducts();
            } catch (const std::exception &) {
                state_ = Failed;
            }
            emit stateChanged();
        });
}

void PosCatalogModel::reload()
{
    loadCompany();
}

void PosCatalogModel::watchProducts()
{
    if (!db() || companyId_.isEmpty())
        return;
    productStream_.reset();
    // The limit counts from the start of the list, not from the last page: after one loadMore the
    // query asks for 200 products, the first 100 among them.
    ProductPageQuery query{companyId_, searchText_, limit_, std::nullopt};
    // Favourites are asked of the database, so one that sorts after the
    // page read is still found.
    if (favoritesOnly_)
        query.onlyIds = favorites_;
    productStream_ = ProductCatalog(*db(), AlertRefresher::none(), uuids(), clock()).watchPage(query, this,
                                                    [this](const std::vector<Product> &products) {
                                                        // Every answer is the whole list up to the limit, so
                                                        // it replaces the former one and nothing is
                                                        // appended.
                                                        listed_ = products;
                                                        productsLoaded_ = true;
                                                        pageAnswered_ = true;
                                                        rebuildProducts();
                                                    });
}

void PosCatalogModel::rebuildProducts()
{
    // One list of names shared by all rows and calls; the values below must keep this order.
    static const auto names = std::make_shared<const QStringList>(
        QStringList{QStringLiteral("productId"), QStringLiteral("name"), QStringLiteral("priceText"),
                    QStringLiteral("imagePath"), QStringLiteral("favorite")});
    std::vector<ResultRow> rows;
    rows.reserve(listed_.size());
    // Emptied together with the rows, so listed() does not find a product that has left the list.
    listedById_.clear();
    for (const Product &product : listed_) {
        listedById_.insert(product.id, product);
        const bool favorite = favorites_.contains(product.id);
        rows.emplace_back(names, std::vector<SqlValue>{product.id, product.name, formatPrice(product.saleMinor),
                                                       product.imagePath.value_or(QString()), favorite});
    }
    products_.setRows(std::move(rows));
    emit productsChanged();
}

void PosCatalogModel::setGridMode(bool on)
{
    if (gridMode_ == on)
        return;
    gridMode_ = on;
    emit gridModeChanged();
}

void PosCatalogModel::setFavoritesOnly(bool on)
{
    if (favoritesOnly_ == on)
        return;
    favoritesOnly_ = on;
    emit favoritesOnlyChanged();
    restartPages();
}

void PosCatalogModel::setFavorites(const QStringList &ids)
{
    // The order counts too: the same ids in another order are a change.
    if (favorites_ == ids)
        return;
    favorites_ = ids;
    emit favoritesChanged();
    // Only the favourites shown: the list itself changes.
    if (favoritesOnly_)
        restartPages();
    else
        rebuildProducts();
}

void PosCatalogModel::setSearchInput(const QString &text)
{
    pendingSearch_ = text;
    searchTimer_.start();
}

void PosCatalogModel::applySearchNow(const QString &text)
{
    // Ends a pending wait, or text typed just before would replace a scanned code 250 ms later.
    searchTimer_.stop();
    pendingSearch_ = text;
    // The same text again keeps the pages already read instead of going back to the first.
    if (text == searchText_)
        return;
    searchText_ = text;
    emit searchTextChanged();
    restartPages();
}

void PosCatalogModel::restartPages()
{
    limit_ = kPageSize;
    // The rows shown are the old query's: until the new page comes, nothing
    // more is read, or a list scrolled to its end would ask for a second page.
    pageAnswered_ = false;
    emit productsChanged();
    watchProducts();
}

void PosCatalogModel::loadMore()
{
    // A short page ends the reading: 130 products against a limit of 200. With exactly 100
    // products one more read of 200 is made, and its 100 rows end it.
    if (state_ != Ready || !canLoadMore())
        return;
    limit_ += kPageSize;
    pageAnswered_ = false;
    emit productsChanged();
    watchProducts();
}

} // namespace korvane

#include "moc_pos_catalog_model.cpp"
