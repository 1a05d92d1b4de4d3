#pragma once

#include "core/utils/timestamp.h"

#include <QString>
#include <QtGlobal>

#include <vector>

namespace korvane {

// One line of the sales report. A day without sales is one placeholder row:
// empty document number, product and status, zeros, and the day's first
// instant as its time.
struct SalesReportRow {
    QString product;       // the line's description as sold
    qint64 quantityMilli = 0;
    QString documentNumber;
    QString paymentStatus; // "paid" when the sale's paid amount covers its total, else "unpaid"
    Timestamp createdAt;   // the sale's time
    qint64 totalMinor = 0; // the line's total

    bool isPlaceholder() const { return documentNumber.isEmpty(); }
    friend bool operator==(const SalesReportRow &, const SalesReportRow &) = default;
};

// One stock balance of one product in one warehouse.
struct StockReportRow {
    QString productName;
    qint64 quantityMilli = 0;
    friend bool operator==(const StockReportRow &, const StockReportRow &) = default;
};

// The totals of the counted sales of a window.
struct SalesKpis {
    qint64 revenueMinor = 0;
    qint64 costMinor = 0;
    qint64 saleCount = 0;
    // Returns made in the window on counted sales.
    qint64 returnsMinor = 0;

    qint64 grossProfitMinor() const { return revenueMinor - returnsMinor - costMinor; }
    // Revenue per sale, truncated toward zero; 0 without sales.
    qint64 averageSaleMinor() const { return saleCount == 0 ? 0 : revenueMinor / saleCount; }
    // Gross profit / revenue as a fraction; 0 without revenue.
    double margin() const;
    friend bool operator==(const SalesKpis &, const SalesKpis &) = default;
};

struct ProductSalesRanking {
    QString productName;
    qint64 quantityMilli = 0;
    qint64 revenueMinor = 0;
    friend bool operator==(const ProductSalesRanking &, const ProductSalesRanking &) = default;
};

// Both ends of the ranking, from one reading of the window's sale lines.
struct ProductRankings {
    std::vector<ProductSalesRanking> best;
    std::vector<ProductSalesRanking> least;
};

// Money through the cash drawers and goods through the stock in a window;
// every figure is a magnitude.
struct PeriodOperationalTotals {
    qint64 cashInMinor = 0;
    qint64 cashOutMinor = 0;
    qint64 stockInMilli = 0;
    qint64 stockOutMilli = 0;

    qint64 cashBalanceMinor() const { return cashInMinor - cashOutMinor; }
    friend bool operator==(const PeriodOperationalTotals &, const PeriodOperationalTotals &) = default;
};

// Revenue per run of bucketDays whole days from the window's start, oldest first.
struct RevenueSeries {
    std::vector<qint64> values;
    int bucketDays = 1;
    friend bool operator==(const RevenueSeries &, const RevenueSeries &) = default;
};

} // namespace korvane
