#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"
#include "features/purchases/domain/receive_purchase.h"

#include <QString>

#include <functional>
#include <vector>

namespace korvane {

// What arrived now of one line of an order.
struct OrderReceiptLine {
    QString orderItemId;
    qint64 quantityMilli = 0; // 0 leaves the line for a later receipt
};

// The goods receipts of the purchase pages, into the company's primary
// warehouse. Each receipt takes a "COM" number of its own (with this
// computer's piece) inside its transaction, so a receipt made on two
// computers, or an order received in parts, never repeats a number, and a
// refused receipt uses none up. An order's receipts point to it through
// purchase_order_id, which keeps the order's number as their reference.
class PurchaseReceipts {
public:
    PurchaseReceipts(AppDatabase &db, UuidGenerator &uuids, InventoryLedger &ledger, const Clock &clock);

    // A receipt without an order. The new purchase's id.
    Result<QString> receive(const Company &company, const QString &supplierId,
                            const std::vector<PurchaseLineInput> &lines, const QString &userId);

    // Receives part or all of what a sent order still awaits, at the order's
    // unit costs. The new purchase's id.
    Result<QString> receiveOrder(const Company &company, const QString &orderId,
                                 const std::vector<OrderReceiptLine> &lines, const QString &userId);

    // Adds a supplier by name alone. The new supplier's id.
    Result<QString> addSupplier(const Company &company, const QString &name);

    static inline const QString kNumberPrefix = QStringLiteral("COM");
    static inline const QString kDocumentType = QStringLiteral("purchase");
    static inline const QString kNoPrimaryWarehouseMessage =
        QStringLiteral("Defina um armazém principal nas configurações.");
    static inline const QString kOrderNotSentMessage =
        QStringLiteral("Envie o pedido ao fornecedor antes de receber a mercadoria.");
    static inline const QString kSupplierNameMessage = QStringLiteral("Informe o nome do fornecedor.");
    static inline const QString kSupplierNameLengthCode = QStringLiteral("purchases.supplier_name_length");
    static inline const QString kSupplierNameLengthTemplate =
        QStringLiteral("O nome do fornecedor pode ter até %1 caracteres.");
    static inline const QString kSupplierStorageMessage = QStringLiteral("Não foi possível guardar o fornecedor.");
    static constexpr int kSupplierNameMax = 160;

private:
    // Numbers and books a receipt in one transaction.
    Result<QString> _book(const Company &company, ReceivePurchaseInput input,
                          const std::function<void(ReceivePurchaseInput &)> &prepare);

    AppDatabase &db_;
    UuidGenerator &uuids_;
    ReceivePurchase receive_;
    const Clock &clock_;
};

} // namespace korvane
