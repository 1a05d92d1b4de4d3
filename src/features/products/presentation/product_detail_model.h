#pragma once

#include "core/controls/page_view_model.h"

#include "core/controls/database_handle.h"
#include "core/controls/error_dialog.h"
#include "core/controls/file_save_service.h"
#include "core/database/stream_list_model.h"
#include "core/security/services/session_providers.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace korvane {

// The product detail page: the product with its barcodes, its stock in every
// warehouse (followed live), its movements, purchases, sales and history,
// and the changes made from it: the stock in a warehouse, a barcode's expiry,
// the picture, archiving. A product id that matches nothing is NotFound.
class ProductDetailModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString productId READ productId WRITE setProductId NOTIFY productIdChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString name READ name NOTIFY productChanged)
    Q_PROPERTY(QString salePriceText READ salePriceText NOTIFY productChanged)
    Q_PROPERTY(QString costText READ costText NOTIFY productChanged)
    Q_PROPERTY(QString barcodesText READ barcodesText NOTIFY productChanged)
    Q_PROPERTY(QString totalQuantityText READ totalQuantityText NOTIFY productChanged)
    Q_PROPERTY(QString imagePath READ imagePath NOTIFY productChanged)
    // Each barcode: barcodeId, barcode, quantityText, expiryText, expiryIso ("" without one).
    Q_PROPERTY(korvane::StreamListModel *barcodes READ barcodes CONSTANT)
    // Each serial number: serialId, serial, subtitle.
    Q_PROPERTY(korvane::StreamListModel *serials READ serials CONSTANT)
    // Each warehouse: warehouseId, name, quantityText, quantityMilli.
    Q_PROPERTY(korvane::StreamListModel *stock READ stock CONSTANT)
    // Each movement, newest first: movementId, typeLabel, movementType, reason, quantityText, incoming.
    Q_PROPERTY(korvane::StreamListModel *movements READ movements CONSTANT)
    // Each line, newest first: lineKey, documentNumber, timeText, detailText.
    Q_PROPERTY(korvane::StreamListModel *purchases READ purchases CONSTANT)
    Q_PROPERTY(korvane::StreamListModel *sales READ sales CONSTANT)
    // Each audit row, newest first: auditId, action, timeText.
    Q_PROPERTY(korvane::StreamListModel *history READ history CONSTANT)

public:
    enum State { Loading, Ready, NotFound, Failed };
    Q_ENUM(State)

    static constexpr int kMovementPage = 50;

    explicit ProductDetailModel(QObject *parent = nullptr);
    ~ProductDetailModel() override;
    QString productId() const { return productId_; }
    void setProductId(const QString &id);

    State state() const { return state_; }
    QString name() const;
    QString salePriceText() const { return salePriceText_; }
    QString costText() const { return costText_; }
    QString barcodesText() const { return barcodesText_; }
    QString totalQuantityText() const { return totalQuantityText_; }
    QString imagePath() const;
    StreamListModel *barcodes() { return &barcodes_; }
    StreamListModel *serials() { return &serials_; }
    StreamListModel *stock() { return &stock_; }
    StreamListModel *movements() { return &movements_; }
    StreamListModel *purchases() { return &purchases_; }
    StreamListModel *sales() { return &sales_; }
    StreamListModel *history() { return &history_; }

    // Reads the product and its tabs again.
    Q_INVOKABLE void reload();
    // The movements list neared its end.
    Q_INVOKABLE void loadMoreMovements();
    // "Aplicar ajuste": the stock wanted in a warehouse, from the quantity
    // the dialog started with; the move is computed from the balance at the
    // moment of writing.
    Q_INVOKABLE void setQuantity(const QString &warehouseId, qint64 shownMilli, const QString &quantity,
                                 const QString &reason);
    // A barcode's expiry: the day as "yyyy-MM-dd".
    Q_INVOKABLE void setBarcodeExpiry(const QString &barcodeId, const QString &day);
    // "Imagem": the open dialog, then the picture is stored.
    Q_INVOKABLE void attachImage(const QString &title, const QStringList &nameFilters);
    // After the page's confirmation.
    Q_INVOKABLE void archive();

signals:
    void productIdChanged();
    void stateChanged();
    void productChanged();
    // The product was archived: the page leaves.
    void archived();
    // A change was stored (tests).
    void changed();

protected:
    void servicesReady() override;

private:
    struct Loaded;
    void apply(const Loaded &loaded);
    void watchStock();
    void attach(const QString &path);
    QString productId_;
    State state_ = Loading;
    std::optional<Product> product_;
    QString currency_ = QStringLiteral("MT");
    QString salePriceText_;
    QString costText_;
    QString barcodesText_;
    QString totalQuantityText_;
    int movementLimit_ = kMovementPage;
    StreamListModel barcodes_;
    StreamListModel serials_;
    StreamListModel stock_;
    StreamListModel movements_;
    StreamListModel purchases_;
    StreamListModel sales_;
    StreamListModel history_;
    StreamHandle stockStream_;
};

} // namespace korvane
