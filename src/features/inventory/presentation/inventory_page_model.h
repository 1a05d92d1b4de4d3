#pragma once

#include "core/database/stream_list_model.h"
#include "core/controls/stock_page_model.h"

#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// The stock overview: every live product with its stock over all warehouses,
// filtered by name or barcode 250 ms after the typing stops, the total of
// what is listed, and the quick adjustment (inventory.adjust).
class InventoryPageModel : public korvane::StockPageModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    // The search the list shows, trimmed.
    Q_PROPERTY(QString appliedSearch READ appliedSearch NOTIFY appliedSearchChanged)
    // Each product: productId, name, unit, quantityMilli, then quantity (text).
    Q_PROPERTY(korvane::StreamListModel *products READ products CONSTANT)
    // The total of the products listed, as text; empty until known.
    Q_PROPERTY(QString total READ total NOTIFY totalChanged)
    // The warehouses an adjustment may reach: warehouseId, name.
    Q_PROPERTY(korvane::StreamListModel *warehouses READ warehouses CONSTANT)

public:
    explicit InventoryPageModel(QObject *parent = nullptr);

    QString search() const { return search_; }
    void setSearch(const QString &search);
    QString appliedSearch() const { return applied_; }
    StreamListModel *products() { return &products_; }
    QString total() const { return total_; }
    StreamListModel *warehouses() { return &warehouses_; }

    // Reads the warehouses, then emits adjustReady, or explains what is missing.
    Q_INVOKABLE void prepareAdjust();
    Q_INVOKABLE void adjust(const QString &productId, const QString &warehouseId, bool remove,
                            const QString &quantity, const QString &reason);

    static inline const QString kNothingToAdjustMessage = QStringLiteral("Cadastre um produto e um armazém primeiro.");

signals:
    void searchChanged();
    void appliedSearchChanged();
    void totalChanged();
    void adjustReady();
    void adjusted();

protected:
    void started() override;

private:
    void apply();

    QString search_;
    QString applied_;
    bool watching_ = false;
    QTimer debounce_;
    StreamListModel products_;
    StreamListModel totals_;
    QString total_;
    StreamListModel warehouses_;
};

} // namespace korvane
