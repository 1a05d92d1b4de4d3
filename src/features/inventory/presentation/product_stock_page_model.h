#pragma once

#include "core/database/stream_list_model.h"
#include "core/controls/stock_page_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// One product's stock: the product, its stock over all warehouses, its
// latest 100 movements, and (with inventory.adjust) an adjustment in one
// active warehouse or a stock entry by barcode into the primary warehouse.
// Changes record the signed-in user.
class ProductStockPageModel : public korvane::StockPageModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString productId READ productId WRITE setProductId NOTIFY productIdChanged)
    // The product: productId, name, imagePath, unit, companyId, deviceId,
    // allowNegative; no row for an id that names no product.
    Q_PROPERTY(korvane::StreamListModel *product READ product CONSTANT)
    // Its stock over all warehouses, as text; empty until known.
    Q_PROPERTY(QString stock READ stock NOTIFY stockChanged)
    // Each movement: movementId, movementType, quantityMilli, reason,
    // createdAt, warehouse, then when (text), quantity (signed text), incoming.
    Q_PROPERTY(korvane::StreamListModel *movements READ movements CONSTANT)
    // The active warehouses an adjustment may reach: warehouseId, name.
    Q_PROPERTY(korvane::StreamListModel *warehouses READ warehouses CONSTANT)

public:
    explicit ProductStockPageModel(QObject *parent = nullptr);

    QString productId() const { return productId_; }
    void setProductId(const QString &productId);
    StreamListModel *product() { return &product_; }
    QString stock() const { return stock_; }
    StreamListModel *movements() { return &movements_; }
    StreamListModel *warehouses() { return &warehouses_; }

    // Reads the active warehouses, then emits adjustReady.
    Q_INVOKABLE void prepareAdjust();
    // operation: "add", "remove" or "set".
    Q_INVOKABLE void adjust(const QString &warehouseId, const QString &operation, const QString &quantity,
                            const QString &reason);
    // expiry: "yyyy-MM-dd" as the date picker gives it, or empty.
    Q_INVOKABLE void addEntry(const QString &code, const QString &quantity, const QString &expiry);

    static inline const QString kNoActiveWarehouseMessage = QStringLiteral("Ative um armazém primeiro.");
    static inline const QString kAdjustedMessage = QStringLiteral("Stock atualizado com movimento auditável.");
    static inline const QString kEntryAddedMessage = QStringLiteral("Entrada adicionada.");

signals:
    void productIdChanged();
    void stockChanged();
    void adjustReady();
    void adjusted();
    void entryAdded();

protected:
    void started() override;

private:
    QString productId_;
    StreamListModel product_;
    StreamListModel stockRow_;
    QString stock_;
    StreamListModel movements_;
    StreamListModel warehouses_;
};

} // namespace korvane
