#pragma once

#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QString>

#include <vector>

namespace korvane {

class AppDatabase;

// A customer's account movements as their details show them: how many there
// are, and the newest few.
struct CustomerMovements {
    struct Line {
        QString type; // a stored movement code
        qint64 amountMinor = 0;
    };
    int count = 0;
    std::vector<Line> latest; // newest first
};

// Payments on a customer's account, made from the customer's details.
class CustomerCreditService {
public:
    explicit CustomerCreditService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock);

    // Lowers the customer's balance by amountMinor and settles their open
    // debts with it, oldest sale first, one payment movement per debt; what
    // no debt takes is one movement without a sale. deviceId is the
    // computer recording it. More than the balance is refused.
    Result<void> recordPayment(qint64 amountMinor, const QString &customerId, const QString &deviceId);

    // Every movement of the customer counts, deleted ones too; latest holds
    // at most limit of them, newest first (by time, then id).
    CustomerMovements movements(const QString &customerId, int limit);

    static inline const QString kAmountMessage = QStringLiteral("Informe um valor positivo.");
    static inline const QString kOverBalanceCode = QStringLiteral("contacts.payment_over_balance");
    static inline const QString kOverBalanceMessage =
        QStringLiteral("O valor excede o saldo do cliente (%1). Verifique o saldo.");
    static inline const QString kStorageMessage =
        QStringLiteral("Não foi possível registrar o pagamento. Verifique o saldo.");

private:
    AppDatabase &db_;
    UuidGenerator &uuids_;
    const Clock &clock_;
};

} // namespace korvane
