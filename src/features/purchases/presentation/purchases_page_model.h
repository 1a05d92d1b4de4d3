#pragma once

#include "core/controls/page_view_model.h"
#include "core/database/stream_list_model.h"

#include <functional>

namespace korvane {

// What the purchase dialogs offer besides the product, which they pick with
// the searching product picker: the suppliers (id, name).
class PurchaseChoicesModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(korvane::StreamListModel *suppliers READ suppliers CONSTANT)

public:
    explicit PurchaseChoicesModel(QObject *parent = nullptr);

    StreamListModel *suppliers() { return &suppliers_; }

    static inline const QString kCreatePermission = QStringLiteral("purchases.create");
    static inline const QString kChooseSupplierMessage = QStringLiteral("Escolha um fornecedor.");
    static inline const QString kChooseProductMessage = QStringLiteral("Escolha um produto.");
    static inline const QString kQuantityMessage = QStringLiteral("Informe uma quantidade maior que zero.");

protected:
    // Reads the suppliers and whether there is a product to pick, then calls
    // ready; with no supplier or no product it shows emptyMessage instead.
    void prepareChoices(const QString &emptyMessage, std::function<void()> ready);
    // Why a form's supplier and product cannot be taken; empty when both are chosen.
    static QString missingChoice(const QString &supplierId, const QString &productId);

    StreamListModel suppliers_;
};

// The purchases screen: the latest goods receipts, receiving goods without
// an order and adding a supplier by name.
class PurchasesPageModel : public korvane::PurchaseChoicesModel {
    Q_OBJECT
    QML_ELEMENT

    // Each receipt: id, document_number, supplier_name, subtitle, total.
    Q_PROPERTY(korvane::StreamListModel *purchases READ purchases CONSTANT)

public:
    explicit PurchasesPageModel(QObject *parent = nullptr);

    StreamListModel *purchases() { return &purchases_; }

    // The dialog's choices, then receiveReady.
    Q_INVOKABLE void prepareReceive();
    // Receives the typed quantity at the typed unit cost into the primary
    // warehouse; an empty cost is a cost of 0. Answered by formRefused (the
    // form keeps what was typed) or formDone.
    Q_INVOKABLE void receive(const QString &supplierId, const QString &productId, const QString &typedQuantity,
                             const QString &typedCost);
    // A supplier by name alone; a blank name is refused. Answered as receive.
    Q_INVOKABLE void addSupplier(const QString &name);

    static inline const QString kNothingToReceiveMessage =
        QStringLiteral("Cadastre pelo menos um fornecedor e um produto.");

signals:
    void receiveReady();
    void received();

protected:
    void servicesReady() override;

private:
    StreamListModel purchases_;
};

} // namespace korvane
