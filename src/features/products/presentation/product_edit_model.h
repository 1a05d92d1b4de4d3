#pragma once

#include "core/controls/page_view_model.h"

#include "core/controls/database_handle.h"
#include "core/controls/error_dialog.h"
#include "core/controls/file_save_service.h"
#include "core/database/stream_list_model.h"
#include "core/security/services/session_providers.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace korvane {

// The product edit page: the product as loaded, its fields' starting texts
// (amounts through the money formatter, so they read back as they were),
// the choices it offers, its lots' expiry (stored at once), and saving:
// every field read by the catalog's form rules, one complete change to the
// catalog, then the picture picked here. A product id that matches nothing
// is NotFound.
class ProductEditModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString productId READ productId WRITE setProductId NOTIFY productIdChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    // The loaded values, under the keys save() takes: name, sku, barcode,
    // description, salePrice, costPrice, wholesalePrice, minimumPrice,
    // weight, minimumStock, maximumStock, quantity, location, shelf,
    // categoryId, brandId, unitId, productType, warehouseId, trackStock,
    // allowNegativeStock, active, trackLots, trackSerials.
    Q_PROPERTY(QVariantMap loaded READ loaded NOTIFY stateChanged)
    Q_PROPERTY(QString imagePath READ imagePath NOTIFY stateChanged)
    Q_PROPERTY(QString pickedImagePath READ pickedImagePath NOTIFY pickedImagePathChanged)
    // Each entry: value, label (units also code; the deleted entry a product
    // still names is offered too). The first row, every role empty, is
    // the choice of none: the page names it.
    Q_PROPERTY(korvane::StreamListModel *categories READ categories CONSTANT)
    Q_PROPERTY(korvane::StreamListModel *brands READ brands CONSTANT)
    Q_PROPERTY(korvane::StreamListModel *units READ units CONSTANT)
    Q_PROPERTY(korvane::StreamListModel *warehouses READ warehouses CONSTANT)
    // Each lot: lotId, batchNumber, expiryText ("" without one), expiryIso.
    Q_PROPERTY(korvane::StreamListModel *lots READ lots CONSTANT)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

public:
    enum State { Loading, Ready, NotFound, Failed };
    Q_ENUM(State)

    explicit ProductEditModel(QObject *parent = nullptr);
    ~ProductEditModel() override;
    QString productId() const { return productId_; }
    void setProductId(const QString &id);

    State state() const { return state_; }
    QVariantMap loaded() const { return loaded_; }
    QString imagePath() const;
    QString pickedImagePath() const { return picked_; }
    StreamListModel *categories() { return &categories_; }
    StreamListModel *brands() { return &brands_; }
    StreamListModel *units() { return &units_; }
    StreamListModel *warehouses() { return &warehouses_; }
    StreamListModel *lots() { return &lots_; }
    bool saving() const { return saving_; }

    Q_INVOKABLE void reload();
    // The quantity field's text for a warehouse: its balance as loaded.
    Q_INVOKABLE QString balanceText(const QString &warehouseId) const;
    Q_INVOKABLE void pickImage(const QString &title, const QStringList &nameFilters);
    // "Guardar alterações": form holds the page's values under the keys of loaded.
    Q_INVOKABLE void save(const QVariantMap &form);
    // A lot's expiry, stored at once: the day as "yyyy-MM-dd".
    Q_INVOKABLE void setLotExpiry(const QString &lotId, const QString &day);

signals:
    void productIdChanged();
    void stateChanged();
    void pickedImagePathChanged();
    void savingChanged();
    // Stored: the page opens the product.
    void saved();
    void lotExpiryStored(const QString &lotId);

protected:
    void servicesReady() override;

private:
    struct Data;
    void apply(const Data &data);
    void setSaving(bool saving);
    void fail(const AppFailure &failure);
    int precisionOf(const QString &unitId) const;
    QString productId_;
    State state_ = Loading;
    std::optional<Product> product_;
    std::vector<Unit> unitRows_;
    QHash<QString, qint64> balances_;
    QVariantMap loaded_;
    StreamListModel categories_;
    StreamListModel brands_;
    StreamListModel units_;
    StreamListModel warehouses_;
    StreamListModel lots_;
    QString picked_;
    bool saving_ = false;
};

} // namespace korvane
