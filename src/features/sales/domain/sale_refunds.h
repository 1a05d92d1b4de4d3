#pragma once

#include "core/database/app_database.h"
#include "core/utils/timestamp.h"
#include "core/utils/uuid.h"
#include "features/cash/domain/cash_session_service.h"

#include <QString>

#include <optional>
#include <vector>

namespace korvane {

// Money of one method: what it can still give back, or what goes back by it.
struct RefundShare {
    QString method; // "cash", "card", "mpesa" ...
    qint64 amountMinor = 0;

    friend bool operator==(const RefundShare &, const RefundShare &) = default;
};

// How an amount of a sale goes back: first off what the customer still
// owes for the sale, then as money by the sale's own methods.
struct RefundPlan {
    qint64 debtCutMinor = 0;
    std::vector<RefundShare> shares; // in the order of the sale's payments
    qint64 cashMinor() const;
};

// The sale's money as a return or reversal finds it, read inside its
// transaction so earlier returns and debt payments are counted.
struct SaleMoney {
    qint64 owedMinor = 0;       // live account movements of the sale, at least 0
    qint64 paidOnDebtMinor = 0; // paid later against the debt; recorded without a method
    // What each method can still give back, in the order the sale was paid;
    // cash also holds what was paid against the debt.
    std::vector<RefundShare> pools;

    static SaleMoney read(AppDatabase &db, const Sale &sale);
    // Whatever the pools cannot hold goes back as cash.
    RefundPlan plan(qint64 amountMinor) const;
};

// The method a stored payment code belongs to: "refund_card" is "card",
// "change:cash" and "refund_cash" are "cash"; "refund:<m>" (mirror rows) none.
std::optional<QString> paymentFamily(const QString &method);

// Writes the money side of a return or reversal inside its transaction.
class SaleRefundWriter {
public:
    SaleRefundWriter(AppDatabase &db, UuidGenerator &uuids, const Sale &sale, QString deviceId, QString userId,
                     Timestamp now);

    // Takes amount off what the customer owes for the sale: an account
    // movement on the sale and the customer's balance.
    void cutDebt(qint64 amountMinor, const QString &notes);
    // A payment row of the sale (or of saleId) with method and amount as given.
    void payment(const QString &saleId, const QString &method, qint64 amountMinor, const QString &reference);
    // Cash leaving the till: one negative movement in this computer's open
    // session of the sale's warehouse, when one is open. What no till took
    // (the amount without an open session, else 0), so the user is told.
    qint64 cashOut(qint64 amountMinor, const QString &reason, const QString &referenceId);

private:
    AppDatabase &db_;
    UuidGenerator &uuids_;
    const Sale &sale_;
    QString deviceId_;
    QString userId_;
    Timestamp now_;
};

} // namespace korvane
