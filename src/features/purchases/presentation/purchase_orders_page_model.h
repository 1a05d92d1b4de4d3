#pragma once

#include "features/purchases/presentation/purchases_page_model.h"

#include <QStringList>

namespace korvane {

// The purchase orders screen: the orders newest first with what each still
// awaits, creating an order, sending a draft and receiving a sent order in
// one or more parts.
class PurchaseOrdersPageModel : public korvane::PurchaseChoicesModel {
    Q_OBJECT
    QML_ELEMENT

    // Each order: id, document_number, supplier_name, status, statusText,
    // total, awaitingText, canSend, canReceive.
    Q_PROPERTY(korvane::StreamListModel *orders READ orders CONSTANT)
    // The lines of the order being received: itemId, productName, ordered,
    // received, awaited, awaitedTyped (what the quantity field starts with).
    Q_PROPERTY(korvane::StreamListModel *receiveLines READ receiveLines CONSTANT)
    Q_PROPERTY(QString receivingNumber READ receivingNumber NOTIFY receiveOrderReady)

public:
    explicit PurchaseOrdersPageModel(QObject *parent = nullptr);

    StreamListModel *orders() { return &orders_; }
    StreamListModel *receiveLines() { return &receiveLines_; }
    QString receivingNumber() const { return receivingNumber_; }

    Q_INVOKABLE void prepareCreate();
    // One line of whole units at the product's current cost. Answered by
    // formRefused (the form keeps what was typed) or formDone.
    Q_INVOKABLE void create(const QString &supplierId, const QString &productId, const QString &typedQuantity);
    Q_INVOKABLE void send(const QString &orderId);
    // Reads what the order still awaits per line, then emits receiveOrderReady.
    Q_INVOKABLE void prepareReceive(const QString &orderId);
    // The typed quantities that arrived now, one per line of receiveLines;
    // an empty field leaves its line for a later receipt. Answered as create.
    Q_INVOKABLE void receive(const QStringList &typedQuantities);

    static inline const QString kNothingToOrderMessage = QStringLiteral("Cadastre fornecedor e produto primeiro.");
    static inline const QString kReceivedMessage = QStringLiteral("Pedido recebido e stock atualizado.");
    static inline const QString kAwaitingTemplate = QStringLiteral("%1 de %2 linhas por receber");

signals:
    void createReady();
    void receiveOrderReady();

protected:
    void servicesReady() override;

private:
    StreamListModel orders_;
    StreamListModel receiveLines_;
    QString receivingOrderId_;
    QString receivingNumber_;
};

} // namespace korvane
