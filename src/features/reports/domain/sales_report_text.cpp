/*
 * Turns report rows, amounts and instants into the strings a reader sees, in one language,
 * currency and time zone fixed at construction. The language is decided once, and tr then picks
 * the Portuguese or the English literal by it. A row's cells are put together from the date,
 * status, quantity and money methods, in the order in which headers names the columns.
 */
#include "features/reports/domain/sales_report_text.h"

#include "core/utils/money.h"
#include "features/reports/domain/report_days.h"

namespace korvane {

// The prefix test is case-sensitive: "en" and "en_GB" give English, while "EN" gives Portuguese.
SalesReportText::SalesReportText(const QString &locale, const QString &currencyCode, const QTimeZone &zone)
    : locale_(locale), currencyCode_(currencyCode), zone_(zone), english_(locale.startsWith(u"en"))
{
}

QString SalesReportText::tr(const char *portuguese, const char *english) const
{
    return QString::fromUtf8(english_ ? english : portuguese);
}

QString SalesReportText::title() const { return tr("Relatório de vendas", "Sales report"); }
QString SalesReportText::period() const { return tr("Período", "Period"); }
QString SalesReportText::footer() const
{
    return tr("Processado por computador - Korvane", "Computer processed - Korvane");
}

QStringList SalesReportText::headers() const
{
    if (english_)
        return {QStringLiteral("Date and time"), QStringLiteral("Document"), QStringLiteral("Product"), QStringLiteral("Status"), QStringLiteral("Qty."), QStringLiteral("Total")};
    return {QStringLiteral("Data e Hora"), QStringLiteral("Documento"), QStringLiteral("Produto"), QStringLiteral("Estado"), QStringLiteral("Qtde."), QStringLiteral("Total")};
}

QString SalesReportText::currencySymbol(const QString &currencyCode)
{
    return currencyCode == u"MZN" ? QStringLiteral("MT") : currencyCode;
}

QString SalesReportText::currencySymbol() const { return currencySymbol(currencyCode_); }

QString SalesReportText::status(const SalesReportRow &row) const
{
    if (row.isPlaceholder())
        return tr("Sem movimentos", "No activity");
    return row.paymentStatus == u"paid" ? tr("Pago", "Paid") : tr("Não pago", "Unpaid");
}

QString SalesReportText::quantity(qint64 milli) const
{
    QString text = formatQuantity(milli);
    // Only the separator changes for English: a text of "1,5" becomes "1.5".
    if (english_)
        text.replace(u',', u'.');
    return text;
}

QString SalesReportText::money(qint64 minor) const { return formatMoneyMinor(minor, locale_, currencySymbol()); }

QString SalesReportText::date(const QDateTime &local) const { return local.toString(u"dd/MM/yyyy"); }

QString SalesReportText::date(Timestamp at) const
{
    // The zone decides the day: 22:30 UTC on 6 March is already 07/03 in a zone two hours ahead.
    return date(QDateTime::fromMSecsSinceEpoch(at.millis(), zone_));
}

QString SalesReportText::dateTime(Timestamp at) const
{
    return QDateTime::fromMSecsSinceEpoch(at.millis(), zone_).toString(u"dd/MM/yyyy HH:mm");
}

QString SalesReportText::lastDay(Timestamp to) const { return date(reportInclusiveEnd(to, zone_)); }

QStringList SalesReportText::cells(const SalesReportRow &row) const
{
    // A placeholder has no sale behind it, so its date carries no time and "No activity" goes in
    // the product column, leaving the status column empty. It still returns six cells, which
    // callers index by position.
    if (row.isPlaceholder())
        return {date(row.createdAt), QString(), status(row), QString(), quantity(0), money(0)};
    return {dateTime(row.createdAt), row.documentNumber, row.product, status(row), quantity(row.quantityMilli),
            money(row.totalMinor)};
}

} // namespace korvane
