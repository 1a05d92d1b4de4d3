/*
 * Builds receipts, reads their PDFs back as text, page data and QR codes, and checks how printing
 * reports its outcome. Each test starts from shopReceipt(), changes what it needs and passes it to
 * buildReceiptPdf() or to SystemReceiptPrinter. The printer tests put a FakeDialog behind the
 * printer, which records what it was handed and then prints, cancels or throws as told. No real
 * printer or dialog takes part.
 */
#include "core/printing/receipt_pdf.h"
#include "core/printing/system_receipt_printer.h"
#include "core/scanner/image_barcode_reader.h"
#include "support/fixtures.h"
#include "support/pdf_probe.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QtTest>

#include <stdexcept>

using namespace korvane;
using korvane::test::Pdf;
using korvane::test::pageCount;

namespace {

// A receipt whose figures agree, so the printed values can be checked by hand. Quantities are in
// thousandths and money in minor units: 2000 at 5000 is 2 × 50,00 = 100,00, and 1500 at 8000 is
// 1,5 × 80,00 = 120,00, together the 220,00 total.
Receipt shopReceipt()
{
    Receipt r;
    r.title = QStringLiteral("Loja Teste");
    r.number = QStringLiteral("VEN-2026-000001-AB12");
    r.date = Timestamp::fromSeconds(1772712429); // 2026-03-05 14:07:09 in Maputo
    r.lines = {{QStringLiteral("Arroz 1kg (UN)"), 2000, 5000, 10000},
               {QStringLiteral("Açúcar (KG)"), 1500, 8000, 12000}};
    r.subtotalMinor = 22000;
    r.discountMinor = 0;
    r.totalMinor = 22000;
    // Change is a negative payment: 200,00 + 50,00 - 30,00 comes to the 220,00 total. Cash appears
    // twice on purpose, for the check that equal methods are not merged.
    r.payments = {{QStringLiteral("cash"), 20000}, {QStringLiteral("cash"), 5000}, {QStringLiteral("change:cash"), -3000}};
    r.taxId = QStringLiteral("400123456");
    r.footer = QStringLiteral("Obrigado pela preferência!");
    return r;
}

// Takes the place of the system print dialog. The answer is fixed at construction, and the public
// fields keep the arguments of the last printPdf() call for the test to compare.
class FakeDialog : public PrintDialog {
public:
    enum class Answer { print, cancel, fail };
    explicit FakeDialog(Answer answer) : answer_(answer) {}

    bool hasPrinter() const override { return true; }

    // The arguments are stored before the answer is looked at, so they are there even after a
    // cancel or a throw. True means printed and false means the user closed the dialog; an error
    // of the print system arrives as an exception.
    bool printPdf(const QString &jobName, const QPageLayout &layout, const QByteArray &pdf) override
    {
        this->jobName = jobName;
        this->layout = layout;
        this->pdf = pdf;
        if (answer_ == Answer::fail)
            throw std::runtime_error("no printer service");
        return answer_ == Answer::print;
    }

    QString jobName;
    QPageLayout layout;
    QByteArray pdf;

private:
    Answer answer_;
};

} // namespace

class TestReceiptPdf : public QObject {
    Q_OBJECT

private slots:
    void textHoldsShopLinesTotalsPaymentsAndNumber()
    {
        const Pdf pdf(buildReceiptPdf(shopReceipt()));
        const QString text = pdf.text();
        for (const QString &expected :
             {QStringLiteral("Loja Teste"), QStringLiteral("NUIT 400123456"), QStringLiteral("Arroz 1kg (UN)"),
              QStringLiteral("2 × 50,00 MT"), QStringLiteral("100,00 MT"), QStringLiteral("Açúcar (KG)"),
              QStringLiteral("1,5 × 80,00 MT"), QStringLiteral("120,00 MT"), QStringLiteral("Subtotal"),
              QStringLiteral("Desconto"), QStringLiteral("0,00 MT"), QStringLiteral("TOTAL"),
              QStringLiteral("220,00 MT"), QStringLiteral("change:cash"), QStringLiteral("-30,00 MT"),
              QStringLiteral("VEN-2026-000001-AB12 - 2026-03-05 14:07:09.000"),
              QStringLiteral("Obrigado pela preferência!")})
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + text));
        // Two payments of one method stay two rows, in order.
        const qsizetype first = text.indexOf(QStringLiteral("200,00 MT"));
        // The search starts at the first payment because "50,00 MT" already occurs higher up, as
        // the unit price of the rice.
        const qsizetype second = text.indexOf(QStringLiteral("50,00 MT"), first);
        QVERIFY(first > 0 && second > first);
        // With the multiline option ^ matches at every line start, so only rows that begin with
        // "cash" count. The "change:cash" row is left out, which makes the expected number 2 and
        // not 3.
        QCOMPARE(text.count(QRegularExpression(QStringLiteral("^[ \\t]*cash[ \\t]"), QRegularExpression::MultilineOption)), 2);

        QCOMPARE(pageCount(pdf), 1);
        QVERIFY2(pdf.info().contains(QStringLiteral("pts (A4)")), qPrintable(pdf.info()));
    }

    void qrCodeDecodesToTheNumber()
    {
        const Pdf pdf(buildReceiptPdf(shopReceipt()));
        // Comparing the whole list also fails the test if the page yields a second code or none.
        QCOMPARE(readBarcodesFromImage(pdf.image(1)), QStringList{QStringLiteral("VEN-2026-000001-AB12")});
    }

    void withoutTaxIdThereIsNoNuitLine()
    {
        Receipt receipt = shopReceipt();
        receipt.taxId.reset();
        QVERIFY(!Pdf(buildReceiptPdf(receipt)).text().contains(QStringLiteral("NUIT")));
    }

    // The blocks after the lines follow the last line onto the next page.
    void longReceiptContinuesOnASecondPage()
    {
        Receipt receipt = shopReceipt();
        receipt.lines.clear();
        // Seventy rows are more than one A4 page holds. The totals stay those of shopReceipt(),
        // since only the place where the blocks land matters here.
        for (int i = 1; i <= 70; ++i)
            receipt.lines.push_back({QStringLiteral("Produto número %1 com uma descrição comprida").arg(i), 1000,
                                     100, 100});
        const Pdf pdf(buildReceiptPdf(receipt));
        QCOMPARE(pageCount(pdf), 2);
        // The space after the number matters: without it, "número 1" would also match products 10
        // to 19.
        QVERIFY(pdf.text(1).contains(QStringLiteral("Produto número 1 ")));
        const QString last = pdf.text(2);
        for (const QString &expected : {QStringLiteral("Produto número 70 "), QStringLiteral("TOTAL"),
                                        QStringLiteral("VEN-2026-000001-AB12 - "),
                                        QStringLiteral("Obrigado pela preferência!")})
            QVERIFY2(last.contains(expected), qPrintable(expected));
        QCOMPARE(readBarcodesFromImage(pdf.image(2)), QStringList{QStringLiteral("VEN-2026-000001-AB12")});
    }

    void printerHandsThePdfToTheDialogUnderTheNumber()
    {
        // The dialog is a local variable, so its recorded fields can still be read after the
        // temporary printer is gone.
        FakeDialog dialog(FakeDialog::Answer::print);
        const auto result = SystemReceiptPrinter(dialog).print(shopReceipt());
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value(), PrintOutcome::printed);
        QCOMPARE(dialog.jobName, QStringLiteral("VEN-2026-000001-AB12"));
        QVERIFY(dialog.pdf.startsWith("%PDF"));
        QCOMPARE(dialog.layout.pageSize().id(), QPageSize::A4);
        QCOMPARE(dialog.layout.margins(QPageLayout::Millimeter), QMarginsF(20, 20, 20, 20));
        QVERIFY(Pdf(dialog.pdf).text().contains(QStringLiteral("Loja Teste")));
    }

    // Closing the dialog without printing is no failure to show.
    void cancellingTheDialogIsNoFailure()
    {
        FakeDialog dialog(FakeDialog::Answer::cancel);
        const auto result = SystemReceiptPrinter(dialog).print(shopReceipt());
        // A cancel is a success that carries its own outcome, so callers must look at value() to
        // tell it from a finished print.
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value(), PrintOutcome::cancelled);
    }

    void printSystemErrorIsAFailureWithItsCause()
    {
        FakeDialog dialog(FakeDialog::Answer::fail);
        const auto result = SystemReceiptPrinter(dialog).print(shopReceipt());
        // The exception from the dialog must not escape print(). It comes back as a failure with a
        // Portuguese message for the user, while the text of the exception is kept apart as the
        // cause.
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), QStringLiteral("Não foi possível imprimir o recibo."));
        QCOMPARE(result.failure().causeText(), QStringLiteral("no printer service"));
    }
};

QTEST_MAIN(TestReceiptPdf)
#include "test_receipt_pdf.moc"
