#pragma once

#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QString>

namespace korvane {

class AppDatabase;

// Payments on a customer's account, made from the customer's details.
class CustomerCreditService {
public:
    explicit CustomerCreditService(AppDatabase &db, UuidGenerator &uuids = UuidGenerator::instance(),
                                   const Clock &clock = Clock::system());

    // Lowers the customer's balance by amountMinor and settles their open
    // debts with it, oldest sale first, one payment movement per debt; what
    // no debt takes is one movement without a sale. deviceId is the
    // computer recording it. More than the balance is refused.
    Result<void> recordPayment(qint64 amountMinor, const QString &customerId, const QString &deviceId);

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
