#pragma once

#include "core/controls/page_view_model.h"
#include "core/database/stream_list_model.h"

namespace korvane {

// The purchases screen: the latest goods receipts, receiving goods without
// an order and adding a supplier by name.
class PurchasesPageModel : public PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    // Each receipt: id, document_number, supplier_name, subtitle, total.
    Q_PROPERTY(korvane::StreamListModel *purchases READ purchases CONSTANT)
    // The receive dialog's choices: suppliers (id, name) and products
    // (id, name, costMinor, cost, decimals, unitCode).
    Q_PROPERTY(korvane::StreamListModel *suppliers READ suppliers CONSTANT)
    Q_PROPERTY(korvane::StreamListModel *products READ products CONSTANT)

public:
    explicit PurchasesPageModel(QObject *parent = nullptr);

    StreamListModel *purchases() { return &purchases_; }
    StreamListModel *suppliers() { return &suppliers_; }
    StreamListModel *products() { return &products_; }

    // Reads the suppliers and the first products, then emits receiveReady;
    // with no supplier or no product it says so instead.
    Q_INVOKABLE void prepareReceive();
    // The products whose name holds the text, for the dialog's list.
    Q_INVOKABLE void searchProducts(const QString &text);
    // Receives the typed quantity at the typed unit cost into the primary
    // warehouse; an empty cost is a cost of 0.
    Q_INVOKABLE void receive(const QString &supplierId, const QString &productId, const QString &typedQuantity,
                             const QString &typedCost);
    // A supplier by name alone; a blank name writes nothing.
    Q_INVOKABLE void addSupplier(const QString &name);

    static inline const QString kNothingToReceiveMessage =
        QStringLiteral("Cadastre pelo menos um fornecedor e um produto.");

signals:
    void receiveReady();
    void received();

protected:
    void databaseReady() override;

private:
    StreamListModel purchases_;
    StreamListModel suppliers_;
    StreamListModel products_;
};

// The product rows of a purchase dialog, read by name.
std::vector<ResultRow> purchaseProductRows(AppDatabase &db, const QString &companyId, const QString &nameContains,
                                           bool withDeleted);
// The supplier rows of a purchase dialog.
std::vector<ResultRow> purchaseSupplierRows(AppDatabase &db, const QString &companyId);
// Columns and computed roles of those product rows.
void describePurchaseProducts(StreamListModel &model);

} // namespace korvane
