#pragma once

#include "core/controls/page_view_model.h"

#include "core/database/app_database.h"
#include "core/database/stream_list_model.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace korvane {

// The products side of the point of sale: the shop (its id, currency and
// locale), the live product list with its search, the favourites filter and
// the grid or list choice. The page hands it the shell's services it works with and
// binds the cart's favourites to it; it starts once the page is built.
class PosCatalogModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(korvane::StreamListModel *products READ products CONSTANT)
    Q_PROPERTY(bool productsLoaded READ productsLoaded NOTIFY productsChanged)
    Q_PROPERTY(bool canLoadMore READ canLoadMore NOTIFY productsChanged)
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool gridMode READ gridMode WRITE setGridMode NOTIFY gridModeChanged)
    Q_PROPERTY(bool favoritesOnly READ favoritesOnly WRITE setFavoritesOnly NOTIFY favoritesOnlyChanged)
    Q_PROPERTY(QStringList favorites READ favorites WRITE setFavorites NOTIFY favoritesChanged)

public:
    enum State { Loading, Ready, Failed };
    Q_ENUM(State)

    // The list reads this many products, and as many more each time it is
    // scrolled near its end: more than a large screen shows at once.
    static constexpr int kPageSize = 100;

    explicit PosCatalogModel(QObject *parent = nullptr);
    ~PosCatalogModel() override;

    State state() const { return state_; }
    StreamListModel *products() { return &products_; }
    bool productsLoaded() const { return productsLoaded_; }
    // The last page read was full: there may be more.
    bool canLoadMore() const { return pageAnswered_ && int(listed_.size()) >= limit_; }
    int pageLimit() const { return limit_; }
    QString searchText() const { return searchText_; }
    bool gridMode() const { return gridMode_; }
    void setGridMode(bool on);
    bool favoritesOnly() const { return favoritesOnly_; }
    void setFavoritesOnly(bool on);
    QStringList favorites() const { return favorites_; }
    void setFavorites(const QStringList &ids);

    // Empty until the shop is read.
    const QString &companyId() const { return companyId_; }
    // "MT" for "MZN", else the currency code itself.
    static QString currencyLabelOf(const QString &currencyCode);
    // Prices and totals of this screen: the shop's locale and currency label.
    QString formatPrice(qint64 minor) const;
    // A product of the list as it was last read.
    std::optional<Product> listed(const QString &productId) const;

    // Reads the shop again (the error pane's retry).
    Q_INVOKABLE void reload();
    // Each edit of the search field; the list follows 250 ms later.
    Q_INVOKABLE void setSearchInput(const QString &text);
    // A code from the camera: the list follows at once.
    Q_INVOKABLE void applySearchNow(const QString &text);
    // The list scrolled near its end: one more page.
    Q_INVOKABLE void loadMore();

signals:
    // Also when the shop's currency or locale was read.
    void stateChanged();
    void productsChanged();
    void searchTextChanged();
    void gridModeChanged();
    void favoritesOnlyChanged();
    void favoritesChanged();

protected:
    void servicesReady() override;

private:
    void loadCompany();
    void watchProducts();
    void rebuildProducts();
    // The first page of a new search or filter.
    void restartPages();

    State state_ = Loading;
    QString companyId_;
    QString currencyLabel_ = QStringLiteral("MT");
    QString locale_ = QStringLiteral("pt_MZ");
    StreamListModel products_;
    QHash<QString, Product> listedById_;
    std::vector<Product> listed_;
    QStringList favorites_;
    bool productsLoaded_ = false;
    int limit_ = kPageSize;
    bool pageAnswered_ = false; // the page of the current query and limit came
    bool gridMode_ = false;
    bool favoritesOnly_ = false;
    QString searchText_;
    QString pendingSearch_;
    QTimer searchTimer_;
    StreamHandle productStream_;
};

} // namespace korvane
