#pragma once

#include "core/database/stream_list_model.h"
#include "core/controls/stock_page_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// The stock counts list: the company's counts, latest first, and starting a
// new count of one warehouse.
class StockCountsPageModel : public korvane::StockPageModel {
    Q_OBJECT
    QML_ELEMENT

    // Each count: countId, documentNumber, status, warehouse.
    Q_PROPERTY(korvane::StreamListModel *counts READ counts CONSTANT)
    // The warehouses a count may take: warehouseId, name.
    Q_PROPERTY(korvane::StreamListModel *warehouses READ warehouses CONSTANT)

public:
    explicit StockCountsPageModel(QObject *parent = nullptr);

    StreamListModel *counts() { return &counts_; }
    StreamListModel *warehouses() { return &warehouses_; }

    // Reads the warehouses, then emits newCountReady when there is one.
    Q_INVOKABLE void prepareNewCount();
    // Takes the snapshot; emits countCreated with the new count's id.
    Q_INVOKABLE void createCount(const QString &warehouseId);

signals:
    void newCountReady();
    void countCreated(const QString &countId);

protected:
    void started() override;

private:
    StreamListModel counts_;
    StreamListModel warehouses_;
};

// One stock count: its lines, counting them and approving the count. Knows
// when the id names no count.
class StockCountDetailModel : public korvane::StockPageModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString countId READ countId WRITE setCountId NOTIFY countIdChanged)
    // The count: countId, documentNumber, status, warehouse, lineCount,
    // uncountedCount; no row for an id that names no count.
    Q_PROPERTY(korvane::StreamListModel *header READ header CONSTANT)
    // Each line: itemId, productName, unit, systemMilli, countedMilli, then
    // system, counted (texts), counted (bool), difference (text).
    Q_PROPERTY(korvane::StreamListModel *lines READ lines CONSTANT)

public:
    explicit StockCountDetailModel(QObject *parent = nullptr);

    QString countId() const { return countId_; }
    void setCountId(const QString &countId);
    StreamListModel *header() { return &header_; }
    StreamListModel *lines() { return &lines_; }

    // Records a line's counted quantity as typed; text that is not a
    // quantity is refused with a message and nothing is stored.
    Q_INVOKABLE void count(const QString &itemId, const QString &typed);
    // Posts the differences; emits approved on success.
    Q_INVOKABLE void approve();

signals:
    void countIdChanged();
    void counted();
    void approved();

protected:
    void started() override;

private:
    QString countId_;
    StreamListModel header_;
    StreamListModel lines_;
};

} // namespace korvane
