#pragma once

#include "core/utils/timestamp.h"
#include "features/reports/domain/overview_products.h"
#include "features/reports/domain/report_records.h"

#include <QByteArray>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <vector>

namespace korvane {

class AppDatabase;

// Told how many of the rows an export has written, and of how many.
using ReportProgress = std::function<void(qint64 done, qint64 total)>;

// The read-only queries behind the sales report and the dashboard. Windows
// are half-open, [start, end), in whole UTC seconds. Every figure counts the
// same sales (countedSales()). Plain synchronous reads: run them as database
// jobs. Long windows are read in time slices on connections of their own at
// once; storage errors are thrown.
class ReportService {
public:
    explicit ReportService(AppDatabase &db);

    // The lines of the window's counted sales, oldest sale first, then by
    // sale id and line id.
    std::vector<SalesReportRow> sales(const QString &companyId, Timestamp start, Timestamp end);
    // The first `limit` of those lines, read without the rest.
    std::vector<SalesReportRow> firstSales(const QString &companyId, Timestamp start, Timestamp end, int limit);
    // The first `count` rows of salesReportRowsByDay over sales(), the days
    // read in `zone`, read without the window's other lines.
    std::vector<SalesReportRow> firstRowsByDay(const QString &companyId, Timestamp start, Timestamp end,
                                               const QTimeZone &zone, int count);
    // The number of distinct document numbers among those lines.
    qint64 documentCount(const QString &companyId, Timestamp start, Timestamp end);
    SalesKpis salesKpis(const QString &companyId, Timestamp start, Timestamp end);
    // Every balance of the company's live products in an existing warehouse,
    // zeros included, by product name (byte order).
    std::vector<StockReportRow> stock(const QString &companyId);
    // The number of stock() rows, counted without reading them.
    qint64 stockCount(const QString &companyId);
    // Five of the company's live products by the quantity sold in the window,
    // most sold first (least sold first with `least`; unsold products count
    // 0), ties by name ignoring ASCII case.
    std::vector<ProductSalesRanking> productRanking(const QString &companyId, Timestamp start, Timestamp end,
                                                    bool least = false);
    // Both rankings of productRanking from one reading of the sale lines.
    ProductRankings productRankings(const QString &companyId, Timestamp start, Timestamp end);
    PeriodOperationalTotals operationalTotals(const QString &companyId, Timestamp start, Timestamp end);
    // At most 24 buckets of whole days over the window.
    RevenueSeries revenueSeries(const QString &companyId, Timestamp start, Timestamp end);

    // The sales every figure counts, as a condition on the alias "s": live
    // rows (not deleted) of a sale that stands, paid or on credit. Cancelled,
    // refunded and partially refunded sales and drafts do not count.
    static const QString &countedSales();

    // The report as CSV text: the period row, an empty row, the headers and
    // one row per report row; ";" between fields, CR LF between rows, a
    // byte-order mark first. Dates are read in `zone`.
    static QString salesCsv(const std::vector<SalesReportRow> &rows, const QString &currencyCode, Timestamp from,
                            const QString &locale, Timestamp to, const QTimeZone &zone,
                            const ReportProgress &progress = {});
    // The report as an XLSX workbook of one sheet. Throws std::runtime_error
    // when the workbook cannot be written.
    static QByteArray salesXlsx(const std::vector<SalesReportRow> &rows, const QString &currencyCode, Timestamp from,
                                const QString &locale, Timestamp to, const QTimeZone &zone,
                                const ReportProgress &progress = {});
    // One CSV field: quoted when it must be, and kept from being read as a
    // formula when it begins with "=", "+", "-" or "@".
    static QString csvField(const QString &text);

private:
    std::vector<SalesReportRow> salesRows(const QString &companyId, Timestamp start, Timestamp end,
                                          std::optional<int> limit);
    ProductRankings rank(const QString &companyId, const OverviewProducts::Snapshot &products, Timestamp start,
                         Timestamp end);

    AppDatabase &db_;
};

} // namespace korvane
