#pragma once

#include "core/database/sql_value.h"
#include "core/database/table.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"
#include "features/debts/domain/debt_records.h"

#include <QString>

#include <vector>

namespace korvane {

class AppDatabase;

// The one reader and writer of customer debts. A debt is no stored row but
// the live account movements that carry one sale's id.
class DebtService {
public:
    explicit DebtService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock);

    // The company's credit sales with something credited, newest sale first.
    // Storage errors are thrown.
    std::vector<CustomerDebt> debts(const QString &companyId);
    // The open debts (something left to pay) due in [from, until), in the
    // order of debts(); what debts() gives, filtered, read in one query.
    std::vector<CustomerDebt> openDebtsDueBetween(const QString &companyId, Timestamp from, Timestamp until);
    DebtSummary summary(const QString &companyId);
    // The lines of every sale with a live credit movement of the company,
    // each once, in storage order.
    std::vector<DebtItem> debtItems(const QString &companyId);

    // A payment of amountMinor against the debt as the caller holds it: a
    // payment movement, the customer's balance and the sale's paid amount.
    Result<void> recordPayment(qint64 amountMinor, const CustomerDebt &debt, const QString &deviceId);
    // Hides a settled debt by soft-deleting every live movement of its sale.
    Result<void> removeSettled(const CustomerDebt &debt);

    // Inside the caller's transaction: raises the sale's paid amount by
    // amountMinor (within 0 and its total) and sets its status to match.
    static void raiseSalePaid(AppDatabase &db, const ResultRow &sale, const QString &saleId, qint64 amountMinor,
                              Timestamp now);

    static DebtSummary summarize(const std::vector<CustomerDebt> &debts);

    static inline const QString kAmountMessage = QStringLiteral("Informe um valor válido até ao saldo da dívida.");
    static inline const QString kPaymentStorageMessage = QStringLiteral("Não foi possível liquidar a dívida.");
    static inline const QString kClosedSaleMessage =
        QStringLiteral("Esta venda foi cancelada ou devolvida; a dívida não pode ser paga.");
    static inline const QString kOpenDebtMessage = QStringLiteral("Apenas dívidas liquidadas podem ser removidas.");
    static inline const QString kRemoveStorageMessage = QStringLiteral("Não foi possível remover a dívida.");

private:
    DebtSummary _summary(const QString &companyId);
    std::vector<CustomerDebt> _select(const QString &companyId, const QString &having, const SqlValues &binds);

    AppDatabase &db_;
    UuidGenerator &uuids_;
    const Clock &clock_;
};

} // namespace korvane
