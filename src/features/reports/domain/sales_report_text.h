#pragma once

#include "core/utils/timestamp.h"
#include "features/reports/domain/report_records.h"

#include <QString>
#include <QStringList>
#include <QTimeZone>

namespace korvane {

// Every text and cell of the sales report in one language and currency, so
// the screen's table, the CSV, the workbook and the PDF read alike. English
// when the language code begins with "en", Portuguese otherwise. Dates and
// times are the shop's local ones (zone).
class SalesReportText {
public:
    SalesReportText(const QString &locale, const QString &currencyCode, const QTimeZone &zone);

    bool english() const { return english_; }
    const QString &locale() const { return locale_; }
    QString title() const;
    QString period() const;
    QString footer() const;
    QStringList headers() const;
    // "MT" for the metical, else the currency code.
    QString currencySymbol() const;

    // The six cells of a row, in column order.
    QStringList cells(const SalesReportRow &row) const;
    QString status(const SalesReportRow &row) const;
    QString quantity(qint64 milli) const;
    QString money(qint64 minor) const;
    // "07/03/2026" and "07/03/2026 09:05".
    QString date(Timestamp at) const;
    QString date(const QDateTime &local) const;
    QString dateTime(Timestamp at) const;
    // The period's first and last included day of the window [from, to).
    QString firstDay(Timestamp from) const { return date(from); }
    QString lastDay(Timestamp to) const;

    static QString currencySymbol(const QString &currencyCode);

private:
    QString tr(const char *portuguese, const char *english) const;

    QString locale_;
    QString currencyCode_;
    QTimeZone zone_;
    bool english_ = false;
};

} // namespace korvane
