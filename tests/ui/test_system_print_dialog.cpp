// What the system print dialog does with the receipt's PDF once the user has
// chosen: a PDF file gets the bytes as they are; a printer gets each page
// drawn, readable to the last QR code.
#include "core/controls/system_print_dialog.h"
#include "core/printing/receipt_pdf.h"
#include "core/scanner/image_barcode_reader.h"
#include "support/fixtures.h"

#include <QFile>
#include <QImage>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace korvane;

namespace {

// A receipt long enough for two A4 pages.
Receipt longReceipt()
{
    Receipt receipt;
    receipt.title = QStringLiteral("Loja Teste");
    receipt.number = QStringLiteral("VEN-2026-000042-AB12");
    receipt.date = Timestamp::fromSeconds(1772712429);
    for (int i = 0; i < 60; ++i)
        receipt.lines.push_back({QStringLiteral("Produto %1").arg(i), 1000, 1000, 1000});
    // Sixty lines of 1000 add up to 60000, which the subtotal, total and single cash payment
    // repeat. The line count also decides the page count of 2 expected below.
    receipt.subtotalMinor = receipt.totalMinor = 60000;
    receipt.payments = {{QStringLiteral("cash"), 60000}};
    receipt.footer = QStringLiteral("Obrigado pela preferência!");
    return receipt;
}

QString run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    // A tool that is missing, runs past 30 seconds or exits non-zero gives an empty string, so
    // callers see no output instead of an error.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

int pageCount(const QString &path)
{
    // With no match, captured(1) is empty and toInt() gives 0, so a failed pdfinfo run shows up as
    // a wrong page count.
    return QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
        .match(run(QStringLiteral("pdfinfo"), {path}))
        .captured(1)
        .toInt();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class SystemPrintDialogTest : public QObject {
    Q_OBJECT

private slots:
    void printingToAFileKeepsTheBytes()
    {
        const test::TempFolder folder;
        const QByteArray pdf = buildReceiptPdf(longReceipt());
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(folder.file(QStringLiteral("recibo.pdf")));
        SystemPrintDialog::deliver(printer, pdf);
        // Byte equality tells a plain copy of the document from one painted again through the
        // printer.
        QCOMPARE(readAll(folder.file(QStringLiteral("recibo.pdf"))), pdf);
    }

    void pagesAreDrawnOneByOne()
    {
        const test::TempFolder folder;
        const QString path = folder.file(QStringLiteral("drawn.pdf"));
        {
            // The inner scope ends the writer's life, so the file is closed before pdfinfo and
            // pdftoppm open it.
            QPdfWriter device(path);
            device.setPageLayout(receiptPageLayout());
            // Margins come after the layout because setPageLayout() brings its own and would
            // replace them.
            device.setPageMargins(QMarginsF(0, 0, 0, 0));
            device.setResolution(150);
            SystemPrintDialog::drawPdfPages(buildReceiptPdf(longReceipt()), device);
        }
        QCOMPARE(pageCount(path), 2);
        // The QR code closing the receipt is still readable on paper.
        const QString picture = folder.file(QStringLiteral("page"));
        // Only page 2 is rasterised, at 200 dpi. With -singlefile no page number is added to the
        // name, so the output is exactly page.png, the path read next.
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-png"),
                                         QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"),
                                         QStringLiteral("2"), QStringLiteral("-singlefile"), path, picture});
        // Comparing the whole list demands exactly one code on the page, carrying the receipt's
        // number.
        QCOMPARE(readBarcodesFromImage(QImage(picture + QStringLiteral(".png"))),
                 QStringList{QStringLiteral("VEN-2026-000042-AB12")});
    }

    void unreadableDocumentFails()
    {
        const test::TempFolder folder;
        QPdfWriter device(folder.file(QStringLiteral("never.pdf")));
        // Passes for std::runtime_error or a type derived from it; returning normally fails the
        // test.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 SystemPrintDialog::drawPdfPages(QByteArray("not a pdf"), device));
    }
};

QTEST_MAIN(SystemPrintDialogTest)
#include "test_system_print_dialog.moc"
