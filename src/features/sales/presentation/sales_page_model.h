#pragma once

#include "core/controls/page_view_model.h"

#include "core/controls/database_handle.h"
#include "core/database/stream_list_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// The sales list: every sale of the shop, newest first, a page at a time,
// following the database.
class SalesPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    // Each sale: saleId, documentNumber, status, createdAt (local time), total
    // (money text), pending (goods still to hand over) and delivery (its
    // Portuguese label).
    Q_PROPERTY(korvane::StreamListModel *sales READ sales CONSTANT)

public:
    static constexpr int kPageSize = 50;

    explicit SalesPageModel(QObject *parent = nullptr);
    ~SalesPageModel() override;

    StreamListModel *sales() { return &sales_; }

    // Reads again after a failure.
    Q_INVOKABLE void retry();
    // The label of a sale's status in the language; a code without one as stored.
    Q_INVOKABLE QString statusLabel(const QString &status, const QString &language) const;

signals:

protected:
    void servicesReady() override;

private:
    void start();

    bool watching_ = false;
    StreamListModel sales_;
};

// The delivery label of a sale or item from its sums: "Entrega pendente",
// "Parcialmente entregue" or "Entregue".
QString saleDeliveryLabel(qint64 pendingMilli, qint64 deliveredMilli);

} // namespace korvane
