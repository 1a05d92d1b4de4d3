#pragma once

#include "core/database/stream_list_model.h"
#include "core/controls/stock_page_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// The transfers screen: the company's transfers, latest first, a new
// one-line transfer between two of its warehouses (the active one and the
// depots), and its dispatch and receipt (each needs inventory.adjust).
class TransfersPageModel : public korvane::StockPageModel {
    Q_OBJECT
    QML_ELEMENT

    // Each transfer: transferId, documentNumber, status, source, destination, createdBy.
    Q_PROPERTY(korvane::StreamListModel *transfers READ transfers CONSTANT)
    // The warehouses a new transfer may join: warehouseId, name.
    Q_PROPERTY(korvane::StreamListModel *warehouses READ warehouses CONSTANT)

public:
    explicit TransfersPageModel(QObject *parent = nullptr);

    StreamListModel *transfers() { return &transfers_; }
    StreamListModel *warehouses() { return &warehouses_; }

    // Reads the warehouses, then emits newTransferReady, or explains why a
    // transfer cannot be made yet.
    Q_INVOKABLE void prepareNewTransfer();
    Q_INVOKABLE void createTransfer(const QString &sourceId, const QString &destinationId, const QString &productId,
                                    const QString &quantity);
    Q_INVOKABLE void dispatch(const QString &transferId);
    Q_INVOKABLE void receive(const QString &transferId);

    static inline const QString kNeedsTwoMessage = QStringLiteral("Cadastre dois armazéns e um produto primeiro.");

signals:
    void newTransferReady();
    void transferCreated();

protected:
    void started() override;

private:
    void advance(const QString &transferId, bool dispatching);

    StreamListModel transfers_;
    StreamListModel warehouses_;
};

} // namespace korvane
