/*
 * Renders sales reports to PDF and checks them by reading the text back. The report() helper
 * builds an input with fixed money figures and a chosen spread of sales. The tests pass it to
 * buildSalesReportPdf, and pages() runs the bytes through the external pdftotext tool to get one
 * string per page. Checks on headers, totals and row counts then work on that text, with rowsOn()
 * counting table rows. Nothing is compared as an image, so layout is covered only through text and
 * page breaks.
 */
#include "features/reports/domain/report_days.h"
#include "features/reports/domain/sales_report_pdf.h"
#include "support/fixtures.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

using namespace korvane;

namespace {

const QTimeZone kMaputo(QByteArrayLiteral("Africa/Maputo"));

QByteArray logo()
{
    // The picture is encoded as a real PNG in memory, so the watermark can be decoded without a
    // file on disk.
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Rows of `days` days from 1 March 2026, `perDay` sales on each of `saleDays`.
SalesReportPdfInput report(int days, const QList<int> &saleDays, int perDay = 1)
{
    // Money is in minor units, so 1234500 prints as 12.345,00. The first two figures give a profit
    // of 12.345,00 - 9.876,00 = 2.469,00, a margin of 20.0%, and the first divided by 7 sales
    // gives 1.763,57. The first test looks for these strings, so changing a number here means
    // changing them too.
    SalesReportPdfInput input;
    input.tradeName = QStringLiteral("Mercearia Esperança");
    input.from = reportDayStartUtc(QDate(2026, 3, 1), kMaputo);
    input.to = reportDayEndUtc(QDate(2026, 3, days), kMaputo);
    input.currencyCode = QStringLiteral("MZN");
    input.locale = QStringLiteral("pt_MZ");
    input.zone = kMaputo;
    input.watermark = logo();
    input.debts.paidMinor = 150000;
    input.debts.outstandingMinor = 72550;
    input.kpis = {1234500, 987600, 7};
    std::vector<SalesReportRow> rows;
    int n = 0;
    for (int day : saleDays) {
        for (int i = 0; i < perDay; ++i) {
            // The minute wraps at 60, so QTime stays valid for a large perDay, at the price of
            // repeated times.
            const Timestamp at = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, day), QTime(9, i % 60), kMaputo));
            rows.push_back({QStringLiteral("Açúcar castanho"), 1500, QStringLiteral("FT %1").arg(++n),
                            QStringLiteral("paid"), at, 4500});
        }
    }
    // Grouping by day also fills in days without sales, which is why three sale days in a 30-day
    // period give 30 rows.
    input.rows = salesReportRowsByDay(rows, input.from, input.to, kMaputo);
    return input;
}

// The text of each page, through pdftotext.
QStringList pages(const QByteArray &pdf)
{
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("r.pdf"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(pdf);
    file.close();
    QProcess process;
    // The final "-" sends the text to standard output, and -layout keeps the columns of a row on
    // one line, which rowsOn() relies on.
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    process.waitForFinished(60000);
    // The typeface joins "fi" into one glyph.
    QStringList result =
        QString::fromUtf8(process.readAllStandardOutput()).replace(QChar(0xFB01), QStringLiteral("fi")).split(u'\f');
    // A form feed ends each page, so splitting leaves a blank piece after the last one. It is
    // dropped to keep the list size equal to the page count.
    if (!result.isEmpty() && result.last().trimmed().isEmpty())
        result.removeLast();
    return result;
}

// Data rows on a page: lines that begin with a row's date.
int rowsOn(const QString &page)
{
    // The date must be followed by an optional time and then "FT" for a sale or "Sem" for a day
    // without movements. The period line also holds dates but starts with a word, so it isn't
    // counted. Multiline mode lets ^ match at the start of each line.
    static const QRegularExpression row(QStringLiteral("^\\s*\\d\\d/\\d\\d/\\d{4}(\\s+\\d\\d:\\d\\d)?\\s+(FT|Sem)"),
                                        QRegularExpression::MultilineOption);
    int count = 0;
    auto it = row.globalMatch(page);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

} // namespace

class TestSalesReportPdf : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Skipping in initTestCase skips the whole class, so a machine without the tool reports a
        // skip instead of failures.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
    }

    void holdsHeaderFiguresAndRows()
    {
        // 30 days, sales on three: 27 placeholders and 3 rows.
        const SalesReportPdfInput input = report(30, {3, 14, 30});
        QCOMPARE(input.rows.size(), size_t(30));
        const QByteArray pdf = buildSalesReportPdf(input);
        // Kept for looking at when pictures are asked for.
        if (qEnvironmentVariableIsSet("KORVANE_SCREENSHOT_DIR")) {
            QFile out(qEnvironmentVariable("KORVANE_SCREENSHOT_DIR") + QStringLiteral("/sales-report.pdf"));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(pdf);
        }
        const QStringList text = pages(pdf);
        QVERIFY(text.size() >= 2);
        const QString all = text.join(u'\n');
        for (const QString &page : text) {
            QVERIFY(page.contains(QStringLiteral("Mercearia Esperança")));
            QVERIFY(page.contains(QStringLiteral("Relatório de vendas")));
            QVERIFY(page.contains(QStringLiteral("Período: 01/03/2026 a 30/03/2026")));
            QVERIFY(page.contains(QStringLiteral("Processado por computador - Korvane")));
            QVERIFY(rowsOn(page) <= kSalesReportPdfRowsPerTable);
        }
        int rows = 0;
        for (const QString &page : text)
            rows += rowsOn(page);
        // Summed over the pages, no row may be lost or printed twice at the table break.
        QCOMPARE(rows, 30);
        for (const char *figure : {"12.345,00 MT", "9.876,00 MT", "2.469,00 MT", "20.0%", "1.763,57 MT",
                                   "1.500,00 MT", "725,50 MT", "Número de vendas", "Saldo a receber"})
            QVERIFY2(all.contains(QString::fromUtf8(figure)), figure);
        QVERIFY(all.contains(QStringLiteral("Sem movimentos")));
        QVERIFY(all.contains(QStringLiteral("Açúcar castanho")));
        // The second table starts a page of its own.
        QVERIFY(text.last().contains(QStringLiteral("30/03/2026 09:00")));
    }

    void tablesBreakAfterTwentyEightRows()
    {
        // Both reports cover one day and differ by a single sale. The 29th row has to open one
        // more page and stand there alone.
        const QStringList exact = pages(buildSalesReportPdf(report(1, {1}, 28)));
        const QStringList oneMore = pages(buildSalesReportPdf(report(1, {1}, 29)));
        QCOMPARE(oneMore.size(), exact.size() + 1);
        QCOMPARE(rowsOn(oneMore.last()), 1);
        for (const QString &page : oneMore)
            QVERIFY(rowsOn(page) <= kSalesReportPdfRowsPerTable);
        // A one-day period reads as that day.
        QVERIFY(exact.first().contains(QStringLiteral("Período: Hoje (01/03/2026)")));
    }

    void emptyAndEnglish()
    {
        SalesReportPdfInput input = report(3, {});
        // The placeholder rows are removed too, so the report has no table rows at all. With zero
        // figures the margin must print as 0.0% although there are no sales to divide by.
        input.rows.clear();
        input.kpis = {};
        input.locale = QStringLiteral("en");
        const QString text = pages(buildSalesReportPdf(input)).join(u'\n');
        QVERIFY(text.contains(QStringLiteral("No sales were found in this period.")));
        QVERIFY(text.contains(QStringLiteral("Period: 01/03/2026 to 03/03/2026")));
        QVERIFY2(text.contains(QStringLiteral("Profit margin")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("0.0%")));
        QVERIFY(text.contains(QStringLiteral("Computer processed - Korvane")));
    }

    void badWatermarkFails()
    {
        SalesReportPdfInput input = report(1, {});
        // The bytes are not empty but can't be decoded as a picture, and the builder must throw
        // instead of leaving the watermark out.
        input.watermark = QByteArray("not an image");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, buildSalesReportPdf(input));
    }
};

QTEST_MAIN(TestSalesReportPdf)
#include "test_sales_report_pdf.moc"
