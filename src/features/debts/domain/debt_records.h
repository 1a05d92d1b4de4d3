#pragma once

#include "core/utils/timestamp.h"

#include <QString>

#include <optional>
#include <vector>

namespace korvane {

// What a customer still owes for one credit sale: the sum of the sale's live
// "credit_sale" and "payment" account movements.
struct CustomerDebt {
    QString saleId;
    QString documentNumber;
    QString customerId;
    QString customerName;
    Timestamp createdAt;             // the sale's creation
    std::optional<Timestamp> dueAt;  // latest due date of its credit movements
    qint64 originalMinor = 0;        // credited
    qint64 paidMinor = 0;            // paid back (positive)

    qint64 remainingMinor() const { return originalMinor - paidMinor; }
    bool isOpen() const { return remainingMinor() > 0; }
    // "Liquidada", "Não liquidada" or "Parcialmente liquidada".
    QString status() const;

    friend bool operator==(const CustomerDebt &, const CustomerDebt &) = default;
};

// One line of a credit sale.
struct DebtItem {
    QString saleId;
    QString productId;
    QString description;
    qint64 quantityMilli = 0;
    qint64 totalMinor = 0;

    friend bool operator==(const DebtItem &, const DebtItem &) = default;
};

// Totals over every listed debt of a company, settled ones included.
struct DebtSummary {
    qint64 totalMinor = 0;
    qint64 paidMinor = 0;
    qint64 outstandingMinor = 0;
    int openCount = 0;

    friend bool operator==(const DebtSummary &, const DebtSummary &) = default;
};

// One customer's debts and the products bought on them, one entry per product.
struct CustomerDebtProducts {
    QString customerId;
    QString customerName;
    qint64 balanceMinor = 0; // remaining amounts of the grouped debts
    std::vector<DebtItem> products;

    qint64 totalMinor() const;
};

// Regroups debts and their sale lines per customer: customers by balance,
// largest first; each customer's products merged by product id and ordered by
// total, largest first. Reads nothing from the database.
std::vector<CustomerDebtProducts> groupDebtProducts(const std::vector<CustomerDebt> &debts,
                                                    const std::vector<DebtItem> &items);

} // namespace korvane
