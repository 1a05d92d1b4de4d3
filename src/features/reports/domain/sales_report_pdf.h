#pragma once

#include "core/utils/timestamp.h"
#include "features/debts/domain/debt_records.h"
#include "features/reports/domain/report_records.h"
#include "features/reports/domain/report_service.h"

#include <QByteArray>
#include <QString>
#include <QTimeZone>

#include <vector>

namespace korvane {

// Rows of the report a table holds before the next one starts on a new page.
inline constexpr int kSalesReportPdfRowsPerTable = 28;

struct SalesReportPdfInput {
    std::vector<SalesReportRow> rows; // grouped by day
    QString tradeName;
    Timestamp from;
    Timestamp to;
    QString currencyCode;
    DebtSummary debts;
    SalesKpis kpis;
    QString locale;
    QTimeZone zone;
    QByteArray watermark; // PNG or JPEG bytes
};

// The sales report as an A4 landscape PDF: the shop's name, title and period
// on every page, the eight figures, the rows in tables of at most
// kSalesReportPdfRowsPerTable, a footer, and the logo faintly behind each
// page. Throws std::runtime_error when the watermark is not an image or the
// document cannot be written. Safe off the user-interface thread.
QByteArray buildSalesReportPdf(const SalesReportPdfInput &input, const ReportProgress &progress = {});

} // namespace korvane
