#pragma once

#include "core/database/stream_list_model.h"
#include "core/controls/stock_page_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// The warehouses screen: the company's live warehouses with the stock each
// holds, their changes through WarehouseService (each needs inventory.adjust),
// and the locations of one warehouse.
class WarehousesPageModel : public korvane::StockPageModel {
    Q_OBJECT
    QML_ELEMENT

    // Each warehouse: warehouseId, name, code, active, primary (the one the
    // point of sale, the till and purchases use), productCount, stock.
    Q_PROPERTY(korvane::StreamListModel *warehouses READ warehouses CONSTANT)
    // Active warehouses listed: the shop works with one, so more asks the
    // owner to choose (a file an older version left that way).
    Q_PROPERTY(int activeCount READ activeCount NOTIFY activeCountChanged)
    // The locations of the warehouse shown: locationId, code, detail.
    Q_PROPERTY(korvane::StreamListModel *locations READ locations CONSTANT)

public:
    explicit WarehousesPageModel(QObject *parent = nullptr);

    StreamListModel *warehouses() { return &warehouses_; }
    int activeCount() const { return activeCount_; }
    StreamListModel *locations() { return &locations_; }

    Q_INVOKABLE void createWarehouse(const QString &name, const QString &code);
    Q_INVOKABLE void activate(const QString &warehouseId);
    Q_INVOKABLE void deactivate(const QString &warehouseId);
    Q_INVOKABLE void updateWarehouse(const QString &warehouseId, const QString &name, const QString &code);
    Q_INVOKABLE void deleteWarehouse(const QString &warehouseId);
    // Follows the locations of this warehouse.
    Q_INVOKABLE void showLocations(const QString &warehouseId);
    Q_INVOKABLE void addLocation(const QString &warehouseId, const QString &code, const QString &aisle,
                                 const QString &shelf, const QString &position);

    static inline const QString kSaveFailedMessage = QStringLiteral("Não foi possível guardar o armazém.");

signals:
    void activeCountChanged();

protected:
    void started() override;

private:
    void countActive();

    StreamListModel warehouses_;
    StreamListModel locations_;
    int activeCount_ = 0;
};

} // namespace korvane
