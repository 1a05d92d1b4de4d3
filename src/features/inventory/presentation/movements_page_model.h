#pragma once

#include "core/database/stream_list_model.h"
#include "core/controls/stock_page_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// The movements of a period, latest first, page by page up to the latest
// 500, each with the names it shows; the page hands it the period's range
// from MovementAnalyticsModel.
class MovementsPageModel : public korvane::StockPageModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(qint64 rangeStart READ rangeStart WRITE setRangeStart NOTIFY rangeChanged)
    Q_PROPERTY(qint64 rangeEnd READ rangeEnd WRITE setRangeEnd NOTIFY rangeChanged)
    // Each movement: movementId, productName, warehouse, userName, reason,
    // label (Portuguese), incoming, quantity ("+2 UN", "−2 UN"), balances
    // ("5 → 3 UN"), when (text).
    Q_PROPERTY(korvane::StreamListModel *movements READ movements CONSTANT)

public:
    explicit MovementsPageModel(QObject *parent = nullptr);

    qint64 rangeStart() const { return start_; }
    void setRangeStart(qint64 start);
    qint64 rangeEnd() const { return end_; }
    void setRangeEnd(qint64 end);
    StreamListModel *movements() { return &movements_; }

    // The label of a movement type on this page; a code it does not know as it is.
    static QString movementLabel(const QString &code);

    static constexpr int kPageSize = 50;

signals:
    void rangeChanged();

protected:
    void started() override;

private:
    void follow();

    qint64 start_ = 0;
    qint64 end_ = 0;
    StreamListModel movements_;
};

// The latest 100 stock entries with each product's barcode and stock now.
class RecentEntriesModel : public korvane::StockPageModel {
    Q_OBJECT
    QML_ELEMENT

    // Each entry: movementId, productName, barcode, unit, quantity, stock, when (texts).
    Q_PROPERTY(korvane::StreamListModel *entries READ entries CONSTANT)

public:
    explicit RecentEntriesModel(QObject *parent = nullptr);
    StreamListModel *entries() { return &entries_; }

protected:
    void started() override;

private:
    StreamListModel entries_;
};

} // namespace korvane
