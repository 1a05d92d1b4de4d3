/*
 * Checks the label PDFs by reading them back instead of inspecting the drawing calls. Most tests
 * turn a ProductLabelsInput from labels() into PDF bytes with buildProductLabels() and wrap them
 * in Pdf, which gives the page text, the pdfinfo output or a rendered image. Rendered pages go
 * through decode(), so a barcode counts only if ZXing finds it in the pixels. The remaining tests
 * call the pure helpers for price text, symbology and check digits directly, with no PDF involved.
 * The tests share no state, so they can run in any order.
 */
#include "core/printing/label_pdf.h"
#include "support/pdf_probe.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

// This has to stand before the ZXing include: it makes result.text() a UTF-8 std::string, which
// QString::fromStdString() in decode() expects.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <stdexcept>
#include <utility>

using namespace korvane;
using korvane::test::Pdf;
using korvane::test::pageCount;

namespace {

// One barcode found by decode(): its text and ZXing's own name for its format, such as "EAN-13" or
// "Code128", which the test data must spell the same way.
struct Decoded {
    QString text;
    QString format;
};

// Every barcode on the page as a scanner reads a print of it.
QList<Decoded> decode(const QImage &page)
{
    // ImageFormat::Lum means one byte per pixel, hence the conversion. The view only points into
    // the pixels of gray, so gray must live until the reading is done. QImage pads its rows to
    // four bytes, so the row stride is passed along with the width.
    const QImage gray = page.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    QList<Decoded> found;
    for (const auto &result : ZXing::ReadBarcodes(view, hints))
        if (result.isValid())
            found.append({QString::fromStdString(result.text()), QString::fromStdString(ZXing::ToString(result.format()))});
    return found;
}

// pdfinfo's "Page size: 141.732 x 85.0394 pts", as two numbers.
QSizeF pageSize(const Pdf &pdf)
{
    const auto match = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(pdf.info());
    return {match.captured(1).toDouble(), match.captured(2).toDouble()};
}

// Width and height are in millimetres and the price is in minor units: 2500 is printed as "25,00
// MT". The defaults give one 50 x 30 label.
ProductLabelsInput labels(const QString &code, int copies = 1, qreal width = 50, qreal height = 30)
{
    return {code, copies, QStringLiteral("Arroz Tio Lucas 5kg"), 2500, width, height};
}

} // namespace

class TestLabelPdf : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots, and a skip here skips them too, so a machine
    // without the poppler tools reports a skip and not a row of failures.
    void initTestCase()
    {
        for (const char *tool : {"pdftotext", "pdfinfo", "pdftoppm"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("poppler-utils is not installed");
    }

    void everyPageIsOneLabelOfTheChosenSize()
    {
        const Pdf pdf(buildProductLabels(labels(QStringLiteral("5601234567892"), 3)));
        QCOMPARE(pageCount(pdf), 3);
        // The label's own size, not rounded to whole points (142 x 85).
        for (const auto &[width, height] : {std::pair{50.0, 30.0}, {40.0, 25.0}, {60.0, 40.0}}) {
            // A point is 1/72 inch and an inch is 25.4 mm, so 50 mm is 50 * 72 / 25.4 = 141.732
            // pt. A page rounded to 142 pt would be 0.268 off and fail the 0.01 tolerance.
            const QSizeF size = pageSize(Pdf(buildProductLabels(labels(QStringLiteral("5601234567892"), 2, width, height))));
            QVERIFY2(qAbs(size.width() - width * 72 / 25.4) < 0.01 && qAbs(size.height() - height * 72 / 25.4) < 0.01,
                     qPrintable(QStringLiteral("%1 x %2 pt").arg(size.width()).arg(size.height())));
        }
        // Each copy is read on its own, so a page that came out blank or lacked the name, price or
        // code would be caught even with the right page count.
        for (int page = 1; page <= 3; ++page) {
            const QString text = pdf.text(page);
            QVERIFY2(text.contains(QStringLiteral("Arroz Tio Lucas 5kg")), qPrintable(text));
            QVERIFY(text.contains(QStringLiteral("25,00 MT")));
            QVERIFY(text.contains(QStringLiteral("5601234567892")));
        }
    }

    // Drawn, rendered and read back as a scanner would, at every size.
    void barcodesDecodeBackToTheCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("format");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("height");
        QTest::newRow("EAN-13 50x30") << "5601234567892" << "EAN-13" << 50.0 << 30.0;
        QTest::newRow("EAN-13 40x25") << "5601234567892" << "EAN-13" << 40.0 << 25.0;
        QTest::newRow("EAN-8 60x40") << "96385074" << "EAN-8" << 60.0 << 40.0;
        // Digits alone do not make an EAN: twelve is neither 8 nor 13, so the expected format is
        // Code 128.
        QTest::newRow("12 digits as Code 128") << "123456789012" << "Code128" << 50.0 << 30.0;
        QTest::newRow("letters as Code 128") << "ABC-778" << "Code128" << 40.0 << 25.0;
        QTest::newRow("long Code 128 on the small label") << "PRD-000123-AZ" << "Code128" << 40.0 << 25.0;
        // A wrong check digit: an EAN would hold another code, so the code goes in Code 128 as typed.
        QTest::newRow("13 digits, wrong check digit") << "5601234567891" << "Code128" << 50.0 << 30.0;
        QTest::newRow("8 digits, wrong check digit") << "96385075" << "Code128" << 40.0 << 25.0;
    }

    void barcodesDecodeBackToTheCode()
    {
        QFETCH(QString, code);
        QFETCH(QString, format);
        QFETCH(qreal, width);
        QFETCH(qreal, height);
        const Pdf pdf(buildProductLabels(labels(code, 1, width, height)));
        const QSizeF size = pageSize(pdf);
        QVERIFY(qAbs(size.width() - width * 72 / 25.4) <= 0.5);
        QVERIFY(qAbs(size.height() - height * 72 / 25.4) <= 0.5);
        // The page is rendered at 300 dots per inch, so the narrow bars of the small label keep
        // enough pixels to be told apart.
        const QList<Decoded> found = decode(pdf.image(1, 300));
        // The count is compared first because QCOMPARE leaves the test on a mismatch, and first()
        // must not be called on an empty list. It also fails if a second barcode is read anywhere
        // on the page.
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().text, code);
        QCOMPARE(found.first().format, format);
    }

    // A two-line name on the smallest label ran past both edges: its first
    // line and the code under the bars were cut. Nothing reaches the edges,
    // and the bars still scan.
    void contentStaysInsideTheMargins_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("height");
        QTest::newRow("40x25") << 40.0 << 25.0;
        QTest::newRow("50x30") << 50.0 << 30.0;
        QTest::newRow("60x40") << 60.0 << 40.0;
    }

    void contentStaysInsideTheMargins()
    {
        QFETCH(qreal, width);
        QFETCH(qreal, height);
        ProductLabelsInput in = labels(QStringLiteral("5601234567892"), 1, width, height);
        in.name = QStringLiteral("Pão de Açúcar Orgânico Integral com Sementes de Girassol");
        const QImage page = Pdf(buildProductLabels(in)).image(1, 300).convertToFormat(QImage::Format_Grayscale8);
        // The outer half of the 2 mm margins: letters overshoot their lines
        // a little, and printers leave the edge itself blank.
        const int band = int(1.0 / 25.4 * 300);
        // Counts the pixels darker than mid-grey in the rows from fromRow up to but not including
        // toRow, over the full page width. The band is 1 mm at 300 dots per inch, 11.8 pixels cut
        // to 11, so rows 0 to 10 and the last 11 must have none.
        const auto inkIn = [&](int fromRow, int toRow) {
            int ink = 0;
            for (int y = fromRow; y < toRow; ++y)
                for (int x = 0; x < page.width(); ++x)
                    ink += page.pixelColor(x, y).value() < 128;
            return ink;
        };
        QCOMPARE(inkIn(0, band), 0);
        QCOMPARE(inkIn(page.height() - band, page.height()), 0);
        const QList<Decoded> found = decode(page);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().text, QStringLiteral("5601234567892"));
    }

    void priceText_data()
    {
        QTest::addColumn<qint64>("minor");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << qint64(2500) << "25,00 MT";
        QTest::newRow("cents") << qint64(12345) << "123,45 MT";
        // Amounts under one unit keep the zero before the comma and are padded to two decimals: 7
        // becomes "0,07".
        QTest::newRow("below one") << qint64(7) << "0,07 MT";
        QTest::newRow("zero") << qint64(0) << "0,00 MT";
        QTest::newRow("no grouping") << qint64(123456789) << "1234567,89 MT";
    }

    void priceText()
    {
        QFETCH(qint64, minor);
        QFETCH(QString, text);
        QCOMPARE(productLabelPrice(minor), text);
    }

    void longNamesKeepTwoLines()
    {
        ProductLabelsInput in = labels(QStringLiteral("ABC-778"));
        // Long enough to need more than two lines on a 50 mm label. The first word must be printed
        // and the last one, "Sobra", must be dropped with the overflow.
        in.name = QStringLiteral("Primeira Linha Bastante Comprida Segunda Linha Também Comprida Terceira Sobra");
        const QString text = Pdf(buildProductLabels(in)).text(1);
        QVERIFY2(text.contains(QStringLiteral("Primeira")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("Sobra")), qPrintable(text));
    }

    void copiesOutsideTheRangeAreRefused()
    {
        // The accepted range is 1 to 500. The values 0 and 501 lie just outside it, and the
        // 500-page build after the loop shows that the upper limit itself is allowed.
        for (int copies : {0, -1, 501}) {
            try {
                buildProductLabels(labels(QStringLiteral("ABC-778"), copies));
                QFAIL("built");
            } catch (const std::invalid_argument &e) {
                // Only std::invalid_argument is caught, so another exception type fails the test,
                // and the message has to name the copies.
                QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("copies")));
            }
        }
        QCOMPARE(pageCount(Pdf(buildProductLabels(labels(QStringLiteral("ABC-778"), 500)))), 500);
    }

    void symbologyFollowsTheCode()
    {
        QCOMPARE(labelSymbology(QStringLiteral("5601234567892")), LabelSymbology::ean13);
        QCOMPARE(labelSymbology(QStringLiteral("96385074")), LabelSymbology::ean8);
        QCOMPARE(labelSymbology(QStringLiteral("123456789012")), LabelSymbology::code128);
        QCOMPARE(labelSymbology(QStringLiteral("960385074")), LabelSymbology::code128);
        QCOMPARE(labelSymbology(QStringLiteral("12345678901２3")), LabelSymbology::code128);
        QCOMPARE(labelSymbology(QStringLiteral("5601234567891")), LabelSymbology::code128);
    }

    void eanCheckDigits()
    {
        // An empty result means there is nothing to correct; otherwise it holds the digit that
        // should have been last. For 560123456789 the digits weighted 1, 3, 1, 3 and so on add up
        // to 118, and 2 brings that to 120, so a final 2 gives nothing and a final 1 gives 2.
        QCOMPARE(eanExpectedCheckDigit(QStringLiteral("5601234567892")), std::optional<int>());
        QCOMPARE(eanExpectedCheckDigit(QStringLiteral("5601234567891")), std::optional<int>(2));
        QCOMPARE(eanExpectedCheckDigit(QStringLiteral("4006381333930")), std::optional<int>(1));
        QCOMPARE(eanExpectedCheckDigit(QStringLiteral("96385074")), std::optional<int>());
        // EAN-8 weights start with 3: 9638507 gives 27 + 6 + 9 + 8 + 15 + 0 + 21 = 86, so the last
        // digit has to be 4.
        QCOMPARE(eanExpectedCheckDigit(QStringLiteral("96385070")), std::optional<int>(4));
        // Not an EAN at all: nothing to say.
        QCOMPARE(eanExpectedCheckDigit(QStringLiteral("123456789012")), std::optional<int>());
        QCOMPARE(eanExpectedCheckDigit(QStringLiteral("ABC-778")), std::optional<int>());
    }

    // A code no barcode can hold is refused by its own error type.
    void undrawableCodeIsItsOwnError()
    {
        QVERIFY_THROWS_EXCEPTION(LabelCodeError, buildProductLabels(labels(QStringLiteral("Café 漢字"))));
    }
};

QTEST_MAIN(TestLabelPdf)
#include "test_label_pdf.moc"
