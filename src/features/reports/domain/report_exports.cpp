/*
 * Renders sales report rows as CSV text or as the bytes of an Excel workbook. Both forms share one
 * layout: a line with the period and its first and last day, an empty line, the headings, then one
 * line per row, with the wording taken from SalesReportText for the locale. The CSV is built in
 * memory, while the workbook goes through a temporary file that is read back. Both report progress
 * through tell() after a row is written.
 */
#include "features/reports/domain/report_service.h"
#include "features/reports/domain/sales_report_text.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <stdexcept>

namespace korvane {

namespace {

// Progress is told every this many rows, and at the end.
constexpr qint64 kProgressStep = 2000;

void tell(const ReportProgress &progress, qint64 done, qint64 total)
{
    // An empty callback is allowed. With 4500 rows it hears 2000, 4000 and 4500; with no rows the
    // loops do not get here.
    if (progress && (done % kProgressStep == 0 || done == total))
        progress(done, total);
}

} // namespace

QString ReportService::csvField(const QString &text)
{
    QString field = text;
    // A spreadsheet runs a cell beginning with one of these as a formula; a
    // leading apostrophe keeps it text. Plain numbers (a negative quantity)
    // stay numbers.
    static const QRegularExpression number(QStringLiteral("^[-+]?[0-9][0-9.,]*$"));
    // The apostrophe goes in before the quoting below, so it ends up inside the quotes. The text
    // -5 matches the number pattern and stays as it is; -5+A1 does not and becomes '-5+A1.
    if (!field.isEmpty() && QStringView(u"=+-@").contains(field.front()) && !number.match(field).hasMatch())
        field.prepend(u'\'');
    // The semicolon is the field separator, so a comma needs no quotes.
    const bool quote = field.contains(u';') || field.contains(u'\n') || field.contains(u'\r')
                       || field.contains(u'"') || field.startsWith(u' ') || field.endsWith(u' ');
    if (!quote)
        return field;
    field.replace(u'"', QStringLiteral("\"\""));
    return u'"' + field + u'"';
}

QString ReportService::salesCsv(const std::vector<SalesReportRow> &rows, const QString &currencyCode, Timestamp from,
                                const QString &locale, Timestamp to, const QTimeZone &zone,
                                const ReportProgress &progress)
{
    const SalesReportText text(locale, currencyCode, zone);
    QString csv;
    csv.reserve(qsizetype(rows.size()) * 80 + 200);
    // The byte order mark lets a spreadsheet recognise the text as Unicode once it is saved as
    // UTF-8.
    csv += QChar(0xFEFF);
    const auto line = [&csv](const QStringList &fields) {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i > 0)
                csv += u';';
            csv += csvField(fields.at(i));
        }
    };
    line({text.period(), text.firstDay(from), text.lastDay(to)});
    csv += QStringLiteral("\r\n\r\n");
    line(text.headers());
    const qint64 total = qint64(rows.size());
    for (qint64 i = 0; i < total; ++i) {
        // The break comes before the row, so the text ends without one.
        csv += QStringLiteral("\r\n");
        line(text.cells(rows[size_t(i)]));
        tell(progress, i + 1, total);
    }
    return csv;
}

QByteArray ReportService::salesXlsx(const std::vector<SalesReportRow> &rows, const QString &currencyCode,
                                    Timestamp from, const QString &locale, Timestamp to, const QTimeZone &zone,
                                    const ReportProgress &progress)
{
    // The library writes to a file only: one in a private folder of our own.
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("no temporary folder for the workbook");
    const QByteArray path = QDir::toNativeSeparators(dir.filePath(QStringLiteral("report.xlsx"))).toLocal8Bit();

    const SalesReportText text(locale, currencyCode, zone);
    lxw_workbook *book = workbook_new(path.constData());
    if (!book)
        throw std::runtime_error("the workbook could not be made");
    // A new workbook has no sheet until one is added, so the one added is the only one.
    const QByteArray sheetName = (text.english() ? QStringLiteral("Sales") : QStringLiteral("Vendas")).toUtf8();
    lxw_worksheet *sheet = workbook_add_worksheet(book, sheetName.constData());

    lxw_format *quantityFormat = workbook_add_format(book);
    format_set_num_format(quantityFormat, "0.###");
    lxw_format *moneyFormat = workbook_add_format(book);
    // The symbol is quoted inside the pattern so that Excel shows it as plain text, not as format
    // codes.
    const QByteArray moneyPattern = ("#,##0.00 \"" + text.currencySymbol() + "\"").toUtf8();
    format_set_num_format(moneyFormat, moneyPattern.constData());

    const auto put = [sheet](lxw_row_t row, lxw_col_t col, const QString &value) {
        worksheet_write_string(sheet, row, col, value.toUtf8().constData(), nullptr);
    };
    put(0, 0, text.period());
    put(0, 1, text.firstDay(from));
    put(0, 2, text.lastDay(to));
    put(1, 0, QString());
    const QStringList headers = text.headers();
    for (int c = 0; c < headers.size(); ++c)
        put(2, lxw_col_t(c), headers.at(c));

    const qint64 total = qint64(rows.size());
    for (qint64 i = 0; i < total; ++i) {
        const SalesReportRow &row = rows[size_t(i)];
        // Rows count from 0: period 0, empty 1, headings 2, so the first sale line lands on 3.
        const auto r = lxw_row_t(3 + i);
        put(r, 0, text.dateTime(row.createdAt));
        put(r, 1, row.documentNumber);
        put(r, 2, row.product);
        put(r, 3, text.status(row));
        // Written as numbers so that the sheet can calculate with them: 1500 thousandths become
        // 1.5, and 1999 minor units below become 19.99.
        worksheet_write_number(sheet, r, 4, double(row.quantityMilli) / 1000.0, quantityFormat);
        worksheet_write_number(sheet, r, 5, double(row.totalMinor) / 100.0, moneyFormat);
        tell(progress, i + 1, total);
    }
    const double widths[] = {22, 24, 36, 16, 12, 20};
    for (int c = 0; c < 6; ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), widths[c], nullptr);

    // Closing writes the file and frees the book with its sheets and formats, so none of them may
    // be used after this.
    const lxw_error error = workbook_close(book);
    if (error != LXW_NO_ERROR)
        throw std::runtime_error(std::string("the workbook could not be written: ") + lxw_strerror(error));
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the written workbook could not be read");
    return file.readAll();
}

} // namespace korvane
