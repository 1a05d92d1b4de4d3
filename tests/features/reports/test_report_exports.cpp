/*
 * Checks the two sales exports, CSV text and xlsx workbook, against fixed values for one small
 * two-day report. The export tests build that report anew, pass its rows or none to the static
 * ReportService functions together with period, language, currency and zone, and compare the
 * result directly or after reading it back from a temporary folder. The rows have already been
 * through salesReportRowsByDay, which adds a row for the day without sales. One test has
 * LibreOffice convert the CSV and is skipped where that program is absent.
 */
#include "features/reports/domain/report_days.h"
#include "features/reports/domain/report_service.h"
#include "features/reports/domain/sales_report_text.h"
#include "features/reports/xlsx_reader.h"
#include "support/fixtures.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace korvane;

namespace {

const QTimeZone kMaputo(QByteArrayLiteral("Africa/Maputo"));

Timestamp at(int day, int hour, int minute = 0)
{
    return Timestamp::fromDateTime(QDateTime(QDate(2026, 3, day), QTime(hour, minute), kMaputo));
}

// 6 and 7 March: two lines on the 6th (one at 01:05 local, still the 5th in
// UTC), nothing on the 7th.
struct Report {
    Timestamp from = reportDayStartUtc(QDate(2026, 3, 6), kMaputo);
    // The end is exclusive: the local midnight that starts 8 March, 22:00 UTC on the 7th. The
    // exports still print 07/03/2026 as the last day.
    Timestamp to = reportDayEndUtc(QDate(2026, 3, 7), kMaputo);
    // The first product name holds the separator and quotes, the second begins like a formula, so
    // both quoting and the formula guard show in the output. With the placeholder for the 7th
    // there are three rows.
    std::vector<SalesReportRow> rows = salesReportRowsByDay(
        {{QStringLiteral("Sal; \"fino\""), 1500, QStringLiteral("FT 1"), QStringLiteral("paid"), at(6, 1, 5), 123456},
         {QStringLiteral("=HYPERLINK(\"x\")"), 2000, QStringLiteral("FT 2"), QStringLiteral("unpaid"), at(6, 9, 30),
          5000}},
        from, to, kMaputo);
};

} // namespace

class TestReportExports : public QObject {
    Q_OBJECT

private slots:
    void csvField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "Arroz" << "Arroz";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("separator") << "a;b" << "\"a;b\"";
        QTest::newRow("quotes doubled") << "5\" tubo" << "\"5\"\" tubo\"";
        QTest::newRow("line feed") << "a\nb" << "\"a\nb\"";
        QTest::newRow("carriage return") << "a\rb" << "\"a\rb\"";
        QTest::newRow("leading space") << " a" << "\" a\"";
        QTest::newRow("trailing space") << "a " << "\"a \"";
        QTest::newRow("formula =") << "=1+1" << "'=1+1";
        QTest::newRow("formula +") << "+258 84" << "'+258 84";
        QTest::newRow("formula -") << "-cmd" << "'-cmd";
        QTest::newRow("formula @") << "@SUM(A1)" << "'@SUM(A1)";
        // The guard goes in before the quotes: the text becomes '=A1;B1 first, and its separator
        // then has the whole field quoted.
        QTest::newRow("formula with separator") << "=A1;B1" << "\"'=A1;B1\"";
        // A leading minus alone does not bring the apostrophe: -cmd gets one, while -1,5 is a
        // number and stays as it is.
        QTest::newRow("negative number stays") << "-1,5" << "-1,5";
    }

    void csvField()
    {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(ReportService::csvField(text), field);
    }

    void csvHoldsPeriodHeadersAndCells()
    {
        const Report r;
        const QString csv = ReportService::salesCsv(r.rows, QStringLiteral("MZN"), r.from, QStringLiteral("pt_MZ"),
                                                    r.to, kMaputo);
        // Quantities are in thousandths and money in hundredths, so 1500 becomes 1,5 and 123456
        // becomes 1.234,56. The last line has no line ending, and the day without sales shows its
        // date without a time.
        const QString expected = QStringLiteral(
            "\uFEFFPeríodo;06/03/2026;07/03/2026\r\n"
            "\r\n"
            "Data e Hora;Documento;Produto;Estado;Qtde.;Total\r\n"
            "06/03/2026 01:05;FT 1;\"Sal; \"\"fino\"\"\";Pago;1,5;1.234,56 MT\r\n"
            "06/03/2026 09:30;FT 2;\"'=HYPERLINK(\"\"x\"\")\";Não pago;2;50,00 MT\r\n"
            "07/03/2026;;Sem movimentos;;0;0,00 MT");
        QCOMPARE(csv, expected);
        QCOMPARE(csv.toUtf8().left(3), QByteArray("\xEF\xBB\xBF"));
        // The returned text already holds the byte order mark, so whoever writes the bytes must
        // not add another.
        QCOMPARE(csv.toUtf8().count("\xEF\xBB\xBF"), 1);
    }

    void csvInEnglishAndOtherCurrency()
    {
        const Report r;
        const QString csv = ReportService::salesCsv(r.rows, QStringLiteral("USD"), r.from, QStringLiteral("en"), r.to,
                                                    kMaputo);
        const QStringList lines = csv.split(QStringLiteral("\r\n"));
        // Period, blank line, headers, two sales and the placeholder make six; a line ending after
        // the last row would give a seventh, empty entry.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], QStringLiteral("\uFEFFPeriod;06/03/2026;07/03/2026"));
        QCOMPARE(lines[2], QStringLiteral("Date and time;Document;Product;Status;Qty.;Total"));
        // The amount comes from SalesReportText itself, so this shows that the export uses that
        // text, not how the text looks.
        QVERIFY2(lines[3].endsWith(QStringLiteral(";Paid;1.5;") + formatMoneyText(123456)), qPrintable(lines[3]));
        QVERIFY(lines[4].contains(QStringLiteral(";Unpaid;2;")));
        QVERIFY(lines[5].startsWith(QStringLiteral("07/03/2026;;No activity;;0;")));
        QVERIFY(lines[3].contains(QStringLiteral("USD")));
    }

    void emptyReportHasPeriodAndHeadersOnly()
    {
        const Report r;
        const QString csv = ReportService::salesCsv({}, QStringLiteral("MZN"), r.from, QStringLiteral("pt"), r.to, kMaputo);
        // The two empty days get no placeholder here, because the export leaves that filling to
        // its caller. Period, blank line and headers remain.
        QCOMPARE(csv.split(QStringLiteral("\r\n")).size(), 3);
        test::TempFolder folder;
        const QString path = folder.file(QStringLiteral("empty.xlsx"));
        writeFile(path, ReportService::salesXlsx({}, QStringLiteral("MZN"), r.from, QStringLiteral("pt"), r.to, kMaputo));
        const auto sheet = test::readXlsx(path);
        QCOMPARE(sheet.at(QStringLiteral("F3")), QStringLiteral("Total"));
        // Dropping the single column letter leaves the row number, as in F3 to 3.
        for (const QString &ref : sheet.cells.keys())
            QVERIFY2(ref.mid(1).toInt() <= 3, qPrintable(ref));
    }

    void workbookReadsBackEqual()
    {
        const Report r;
        test::TempFolder folder;
        const QString path = folder.file(QStringLiteral("report.xlsx"));
        qint64 lastDone = 0, lastTotal = 0;
        writeFile(path, ReportService::salesXlsx(r.rows, QStringLiteral("MZN"), r.from, QStringLiteral("pt_MZ"), r.to,
                                                 kMaputo, [&](qint64 done, qint64 total) {
                                                     lastDone = done;
                                                     lastTotal = total;
                                                 }));
        // The last progress call must report all three rows, the placeholder included.
        QCOMPARE(lastDone, 3);
        QCOMPARE(lastTotal, 3);
        const auto sheet = test::readXlsx(path);
        QCOMPARE(sheet.sheetCount, 1);
        QCOMPARE(sheet.name, QStringLiteral("Vendas"));
        // Empty texts are blank cells, which the file leaves out.
        const QMap<QString, QString> expected{
            {"A1", "Período"}, {"B1", "06/03/2026"}, {"C1", "07/03/2026"},
            {"A3", "Data e Hora"}, {"B3", "Documento"}, {"C3", "Produto"}, {"D3", "Estado"}, {"E3", "Qtde."},
            {"F3", "Total"},
            {"A4", "06/03/2026 01:05"}, {"B4", "FT 1"}, {"C4", "Sal; \"fino\""}, {"D4", "Pago"}, {"E4", "1.5"},
            {"F4", "1234.56"},
            {"A5", "06/03/2026 09:30"}, {"B5", "FT 2"}, {"C5", "=HYPERLINK(\"x\")"}, {"D5", "Não pago"}, {"E5", "2"},
            {"F5", "50"},
            {"A6", "07/03/2026 00:00"}, {"D6", "Sem movimentos"}, {"E6", "0"}, {"F6", "0"},
        };
        // Comparing the whole map also fails on an extra cell. Unlike the CSV, the workbook keeps
        // the formula-like name without an apostrophe, holds plain numbers such as 1.5, and has
        // the no-sales text in column D, not C.
        QCOMPARE(sheet.cells, expected);
        QCOMPARE(sheet.formats.value(QStringLiteral("E4")), QStringLiteral("0.###"));
        QCOMPARE(sheet.formats.value(QStringLiteral("F6")), QStringLiteral("#,##0.00 \"MT\""));
        QVERIFY(!sheet.formats.contains(QStringLiteral("F3")));
        // Keys are zero-based columns, so 0 is A. A width missing from the sheet reads as 0 and
        // fails, since the narrowest expected one is 12.
        const QMap<int, double> widths{{0, 22}, {1, 24}, {2, 36}, {3, 16}, {4, 12}, {5, 20}};
        for (auto it = widths.begin(); it != widths.end(); ++it)
            QVERIFY2(qAbs(sheet.widths.value(it.key()) - it.value()) < 1.0, qPrintable(QString::number(it.key())));

        writeFile(path, ReportService::salesXlsx(r.rows, QStringLiteral("USD"), r.from, QStringLiteral("en"), r.to, kMaputo));
        const auto english = test::readXlsx(path);
        QCOMPARE(english.name, QStringLiteral("Sales"));
        QCOMPARE(english.at(QStringLiteral("D6")), QStringLiteral("No activity"));
        QCOMPARE(english.formats.value(QStringLiteral("F4")), QStringLiteral("#,##0.00 \"USD\""));
    }

    // LibreOffice reads the CSV as UTF-8 with ";" into the six columns.
    void csvOpensInLibreOffice()
    {
        const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (office.isEmpty())
            QSKIP("LibreOffice is not installed");
        const Report r;
        test::TempFolder folder;
        const QString csvPath = folder.file(QStringLiteral("report.csv"));
        writeFile(csvPath, ReportService::salesCsv(r.rows, QStringLiteral("MZN"), r.from, QStringLiteral("pt_MZ"), r.to,
                                                   kMaputo)
                               .toUtf8());
        QProcess process;
        process.setWorkingDirectory(folder.path());
        // A profile inside the temporary folder keeps this run apart from the user's own settings
        // and from an instance that is already open.
        process.start(office, {QStringLiteral("-env:UserInstallation=file://") + folder.file(QStringLiteral("profile")),
                               QStringLiteral("--headless"), QStringLiteral("--infilter=CSV:59,34,76,1"),
                               QStringLiteral("--convert-to"), QStringLiteral("xlsx"), QStringLiteral("--outdir"),
                               folder.file(QStringLiteral("out")), csvPath});
        QVERIFY(process.waitForFinished(120000));
        const auto sheet = test::readXlsx(folder.file(QStringLiteral("out/report.xlsx")));
        QCOMPARE(sheet.at(QStringLiteral("A1")), QStringLiteral("Período"));
        QCOMPARE(sheet.at(QStringLiteral("A3")), QStringLiteral("Data e Hora"));
        QCOMPARE(sheet.at(QStringLiteral("F3")), QStringLiteral("Total"));
        QCOMPARE(sheet.at(QStringLiteral("B4")), QStringLiteral("FT 1"));
        QCOMPARE(sheet.at(QStringLiteral("C4")), QStringLiteral("Sal; \"fino\""));
        QCOMPARE(sheet.at(QStringLiteral("D4")), QStringLiteral("Pago"));
        QCOMPARE(sheet.at(QStringLiteral("F4")), QStringLiteral("1.234,56 MT"));
        // The guarded formula stays text.
        QVERIFY(sheet.at(QStringLiteral("C5")).contains(QStringLiteral("HYPERLINK")));
        QCOMPARE(sheet.at(QStringLiteral("C6")), QStringLiteral("Sem movimentos"));
        // A seventh column would mean that the separator inside the quoted product name had split
        // the field.
        QVERIFY(!sheet.cells.contains(QStringLiteral("G4")));
    }

private:
    static QString formatMoneyText(qint64 minor)
    {
        return SalesReportText(QStringLiteral("en"), QStringLiteral("USD"), kMaputo).money(minor);
    }

    // QVERIFY returns only from this helper, so after a failed open the calling test still goes
    // on. The file is closed, and so flushed, when the QFile goes out of scope, before the caller
    // reads it.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
};

QTEST_GUILESS_MAIN(TestReportExports)
#include "test_report_exports.moc"
