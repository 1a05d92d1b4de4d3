#pragma once

#include "core/database/stream_list_model.h"
#include "core/controls/stock_page_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// The lots (batches) and how near their expiry is, those without expiry
// first, then the soonest; and registering a lot by hand (no stock moves).
class LotsPageModel : public korvane::StockPageModel {
    Q_OBJECT
    QML_ELEMENT

    // Each lot: lotId, batchNumber, expiresAt, productName, warehouse, then
    // hasExpiry, daysLeft (whole days to the expiry, truncated toward zero),
    // expiry (the date as text).
    Q_PROPERTY(korvane::StreamListModel *lots READ lots CONSTANT)
    // The warehouses a lot may belong to: warehouseId, name.
    Q_PROPERTY(korvane::StreamListModel *warehouses READ warehouses CONSTANT)

public:
    explicit LotsPageModel(QObject *parent = nullptr);

    StreamListModel *lots() { return &lots_; }
    StreamListModel *warehouses() { return &warehouses_; }

    // Reads the warehouses, then emits newLotReady when there is one.
    Q_INVOKABLE void prepareNewLot();
    // expiry: "AAAA-MM-DD" as typed, or blank.
    Q_INVOKABLE void createLot(const QString &productId, const QString &warehouseId, const QString &batch,
                               const QString &expiry);

signals:
    void newLotReady();
    void lotCreated();

protected:
    void started() override;

private:
    StreamListModel lots_;
    StreamListModel warehouses_;
};

} // namespace korvane
