#pragma once

#include "core/controls/page_view_model.h"

#include "core/controls/database_handle.h"
#include "core/controls/document_output.h"
#include "core/controls/error_dialog.h"
#include "core/database/stream_list_model.h"
#include "core/security/services/session_providers.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace korvane {

// The products page: the shop's live products a page at a time, growing as
// the list is scrolled, narrowed by a search on name or barcode and by the
// favourites the point of sale keeps; archiving, and the quick creation of a
// category or brand from the page's menu. The page hands it the database,
// the alerts and the viewer's permissions.
class ProductsPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool exporting READ exporting NOTIFY exportingChanged)
    // Loading until the shop is read; Failed when it could not be.
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    // Each product: productId, name, priceText, favorite, imagePath.
    Q_PROPERTY(korvane::StreamListModel *products READ products CONSTANT)
    Q_PROPERTY(QString searchText READ searchText NOTIFY queryChanged)
    Q_PROPERTY(int pageLimit READ pageLimit NOTIFY queryChanged)
    // The last page was full: scrolling near its end reads one more.
    Q_PROPERTY(bool canLoadMore READ canLoadMore NOTIFY queryChanged)
    Q_PROPERTY(bool favoritesOnly READ favoritesOnly WRITE setFavoritesOnly NOTIFY queryChanged)
    Q_PROPERTY(bool gridMode READ gridMode WRITE setGridMode NOTIFY gridModeChanged)
    Q_PROPERTY(QString companyId READ companyId NOTIFY stateChanged)

public:
    enum State { Loading, Ready, Failed };
    Q_ENUM(State)

    static constexpr int kPageSize = 50;
    static constexpr int kSearchDelayMs = 250;

    explicit ProductsPageModel(QObject *parent = nullptr);
    ~ProductsPageModel() override;
    bool exporting() const { return exporting_; }

    State state() const { return state_; }
    StreamListModel *products() { return &products_; }
    QString searchText() const { return searchText_; }
    int pageLimit() const { return limit_; }
    bool canLoadMore() const { return loaded_ >= limit_; }
    bool favoritesOnly() const { return favoritesOnly_; }
    void setFavoritesOnly(bool on);
    bool gridMode() const { return gridMode_; }
    void setGridMode(bool on);
    QString companyId() const { return companyId_; }
    const QStringList &favorites() const { return favorites_; }

    // Each edit of the search field; the list follows once typing pauses.
    Q_INVOKABLE void setSearchInput(const QString &text);
    // The list neared its end: one page more when the last one was full.
    Q_INVOKABLE void loadMore();
    // Reads the shop again (the error pane's retry).
    Q_INVOKABLE void reload();
    Q_INVOKABLE void toggleFavorite(const QString &productId);
    // After the page's confirmation.
    Q_INVOKABLE void archive(const QString &productId);
    // The menu's "Cadastrar categoria" / "Cadastrar marca": kind is
    // "category" or "brand"; a blank name does nothing.
    Q_INVOKABLE void quickCreate(const QString &kind, const QString &name);
    // The menu's "Exportar XLSX": the live catalog as a workbook, saved where
    // the user chooses.
    Q_INVOKABLE void exportProducts(const QString &dialogTitle);

signals:
    void stateChanged();
    void queryChanged();
    void gridModeChanged();
    void exportingChanged();
    // The workbook was saved at path (tests).
    void exported(const QString &path);
    // The list shows a new page of rows (tests).
    void pageShown();

protected:
    void servicesReady() override;

private:
    void start();
    void watchPage();
    void applySearch();
    bool exporting_ = false;
    State state_ = Loading;
    QString companyId_;
    QString currency_ = QStringLiteral("MT");
    StreamListModel products_;
    StreamHandle page_;
    QTimer searchTimer_;
    QString pendingSearch_;
    QString searchText_;
    int limit_ = kPageSize;
    int loaded_ = 0;
    bool favoritesOnly_ = false;
    bool gridMode_ = false;
    QStringList favorites_;
    bool indexPrepared_ = false;
};

} // namespace korvane
