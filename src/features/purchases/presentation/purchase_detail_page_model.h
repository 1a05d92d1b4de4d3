#pragma once

#include "core/controls/page_view_model.h"
#include "core/database/stream_list_model.h"

namespace korvane {

// One goods receipt with its lines; both follow the database.
class PurchaseDetailPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString purchaseId READ purchaseId WRITE setPurchaseId NOTIFY purchaseIdChanged)
    // The receipt's row: documentNumber, statusText, total, paid,
    // supplierName, warehouseName, orderNumber, createdAt. loading until
    // read; empty when no purchase has the id.
    Q_PROPERTY(korvane::StreamListModel *purchase READ purchase CONSTANT)
    // Each line: id, productName, detail ("2,5 KG × 10,05 MT"), total.
    Q_PROPERTY(korvane::StreamListModel *lines READ lines CONSTANT)

public:
    explicit PurchaseDetailPageModel(QObject *parent = nullptr);

    QString purchaseId() const { return purchaseId_; }
    void setPurchaseId(const QString &id);
    StreamListModel *purchase() { return &purchase_; }
    StreamListModel *lines() { return &lines_; }

signals:
    void purchaseIdChanged();

protected:
    void servicesReady() override
    {
        if (db())
            start();
    }

private:
    void start();

    QString purchaseId_;
    StreamListModel purchase_;
    StreamListModel lines_;
};

} // namespace korvane
