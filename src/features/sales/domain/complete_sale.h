#pragma once

#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/utils/uuid.h"
#include "features/inventory/domain/inventory_ledger.h"

#include <QString>

#include <optional>
#include <vector>

namespace korvane {

class AppDatabase;

// One line of a sale.
struct SaleLineInput {
    QString productId;
    QString description;   // stored on the sale item
    qint64 quantityMilli = 0; // at least 1
    qint64 unitPriceMinor = 0; // not negative
    qint64 unitCostMinor = 0;
    qint64 discountMinor = 0;
    qint64 taxMinor = 0;
};

// One payment: "cash", "card", "transfer", "mpesa", "emola", "mkesh", "credit" or "other".
struct PaymentInput {
    QString method;
    qint64 amountMinor = 0;
    std::optional<QString> reference;
};

// The arguments of CompleteSale::call.
struct CompleteSaleInput {
    QString companyId;
    std::optional<QString> customerId; // required for a credit sale
    QString deviceId;
    QString documentNumber; // taken by the caller beforehand
    std::vector<SaleLineInput> lines;
    std::vector<PaymentInput> payments;
    QString userId;
    QString warehouseId;
    std::optional<QString> cashSessionId; // receives cash and change movements
    std::optional<Timestamp> creditDueAt; // required for a credit sale
    bool deliverNow = true;
};

// The sums of a sale in minor units, computed before anything is written.
struct SaleTotals {
    std::vector<qint64> lineTotals;
    qint64 subtotal = 0;
    qint64 discount = 0;
    qint64 tax = 0;
    qint64 total = 0;
    qint64 cost = 0;
    qint64 tendered = 0;
    qint64 cashTendered = 0;
    qint64 credit = 0;
    qint64 change = 0;
    qint64 paid = 0;

    // None when an amount does not fit in 64 bits.
    static std::optional<SaleTotals> compute(const std::vector<SaleLineInput> &lines,
                                             const std::vector<PaymentInput> &payments);
};

// Records a sale: the document, its items, the stock leaving through the
// ledger, change, payments, cash movements, the outbox row and, on credit,
// the customer's debt; all in one transaction or nothing.
class CompleteSale {
public:
    CompleteSale(AppDatabase &db, UuidGenerator &uuids, InventoryLedger &ledger, const Clock &clock);

    // The new sale's id.
    Result<QString> call(const CompleteSaleInput &input);
    Result<QString> operator()(const CompleteSaleInput &input) { return call(input); }

    static inline const QString kLinesMessage = QStringLiteral("Adicione itens válidos à venda.");
    static inline const QString kPaymentMessage =
        QStringLiteral("O pagamento deve cobrir o total; troco só pode ser devolvido em dinheiro e vendas a "
                       "crédito exigem cliente e data de vencimento.");
    static inline const QString kTooLargeMessage =
        QStringLiteral("Os valores desta venda são demasiado grandes para serem registados.");
    static inline const QString kStorageMessage = QStringLiteral("Não foi possível finalizar a venda.");

private:
    QString _write(const CompleteSaleInput &input, const SaleTotals &totals, const QString &saleId, Timestamp now);
    // The sale row, its items and the stock leaving.
    void _writeDocument(const CompleteSaleInput &input, const SaleTotals &totals, const QString &saleId,
                        const QString &status, Timestamp now);
    // Change, payments and the till's cash movements.
    void _writePayments(const CompleteSaleInput &input, const SaleTotals &totals, const QString &saleId, Timestamp now);
    void _queueForSync(const CompleteSaleInput &input, const SaleTotals &totals, const QString &saleId,
                       const QString &status, Timestamp now);
    void _recordCredit(const CompleteSaleInput &input, const SaleTotals &totals, const QString &saleId, Timestamp now);

    AppDatabase &db_;
    UuidGenerator &uuids_;
    InventoryLedger &ledger_;
    const Clock &clock_;
};

} // namespace korvane
