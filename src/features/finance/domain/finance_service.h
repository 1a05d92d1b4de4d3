#pragma once

#include "core/utils/timestamp.h"

#include <QString>
#include <QTimeZone>

#include <vector>

namespace korvane {

class AppDatabase;

// What came in and went out in a period, in minor units.
struct FinanceSummary {
    qint64 revenueMinor = 0;
    qint64 returnsMinor = 0;
    qint64 costMinor = 0;
    qint64 expensesMinor = 0;
    qint64 receivableMinor = 0;   // what the period's sales left unpaid
    qint64 debtPaymentsMinor = 0; // paid in the period on sales made before it

    qint64 grossProfitMinor() const { return revenueMinor - returnsMinor - costMinor; }
    qint64 gainsMinor() const
    {
        return revenueMinor + debtPaymentsMinor - returnsMinor - costMinor - expensesMinor - receivableMinor;
    }

    friend bool operator==(const FinanceSummary &, const FinanceSummary &) = default;
};

// One line of income: a sale, or a payment on a sale made before the period.
struct IncomeEntry {
    Timestamp at;
    QString documentNumber;
    qint64 amountMinor = 0;
    bool isDebtPayment = false;
    // Names the line across reads: its sale's or its payment's id.
    QString key;

    friend bool operator==(const IncomeEntry &, const IncomeEntry &) = default;
};

// A period's summary and income list, read together.
struct FinanceFigures {
    FinanceSummary summary;
    std::vector<IncomeEntry> income;
};

enum class FinancePeriod { Today, Week, Month, Year };

// A half-open window [start, end).
struct FinanceRange {
    Timestamp start;
    Timestamp end;
};

// Read-only sums over every row of the database for the finance screen.
// Storage errors are thrown.
class FinanceService {
public:
    explicit FinanceService(AppDatabase &db) : db_(db) {}

    FinanceSummary summary(Timestamp start, Timestamp end);
    // The newest kIncomeLimit entries of the period, newest first.
    std::vector<IncomeEntry> income(Timestamp start, Timestamp end);
    // Both at once: the sums on connections of their own while the list is
    // read on this one.
    FinanceFigures figures(Timestamp start, Timestamp end);

    // The period's window in the shop's days: each ends at the start of
    // tomorrow; the week covers today and the six days before it.
    static FinanceRange range(FinancePeriod period, Timestamp now, const QTimeZone &zone);

    // The income query, for lists that follow the database: columns at,
    // document, amount, debt and a unique key; bound with start, end, start.
    static const QString &incomeSql();

    static constexpr int kIncomeLimit = 300;

private:
    // The summary; with income, the list read meanwhile.
    FinanceSummary _read(Timestamp start, Timestamp end, std::vector<IncomeEntry> *income);

    AppDatabase &db_;
};

} // namespace korvane
