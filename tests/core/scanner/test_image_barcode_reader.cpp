/*
 * Checks that barcodes drawn in memory are read back by readBarcodesFromImage, and that
 * CameraScanSession turns a run of detections or frames into a single code. The pictures come from
 * ZXing's own writer, so the expected text is known and no image files are needed. The session
 * tests depend on call order, because one session keeps its handled state from call to call.
 */
#include "core/scanner/image_barcode_reader.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QPainter>
#include <QtTest>

using namespace korvane;

namespace {

// A printed barcode as a camera would see it: black bars on white paper.
QImage drawBarcode(ZXing::BarcodeFormat format, const std::string &text, int width, int height)
{
    // The margin leaves white around the bars, which a reader needs to tell where a code starts
    // and ends. The picture then takes its size from the matrix, not from the width and height
    // asked for.
    const ZXing::BitMatrix bits = ZXing::MultiFormatWriter(format).setMargin(10).encode(text, width, height);
    QImage image(bits.width(), bits.height(), QImage::Format_RGB32);
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x)
            image.setPixel(x, y, bits.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

QImage paper(int width, int height)
{
    // A new QImage holds uninitialised pixels, so the fill is what makes it blank.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

} // namespace

class TestImageBarcodeReader : public QObject {
    Q_OBJECT

private slots:
    void readsPrintedCodes_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("text");
        // The EAN texts include their check digit: the weighted sum of 590123412345 is 83, so 7
        // follows to bring it to 90.
        QTest::newRow("EAN-13") << int(ZXing::BarcodeFormat::EAN13) << QStringLiteral("5901234123457");
        QTest::newRow("EAN-8") << int(ZXing::BarcodeFormat::EAN8) << QStringLiteral("96385074");
        QTest::newRow("Code 128") << int(ZXing::BarcodeFormat::Code128) << QStringLiteral("SKU-00042");
        QTest::newRow("QR") << int(ZXing::BarcodeFormat::QRCode) << QStringLiteral("7891000315507");
    }
    void readsPrintedCodes()
    {
        QFETCH(int, format);
        QFETCH(QString, text);
        const bool square = format == int(ZXing::BarcodeFormat::QRCode);
        const QImage image = drawBarcode(ZXing::BarcodeFormat(format), text.toStdString(), square ? 200 : 400,
                                         square ? 200 : 120);
        QCOMPARE(readBarcodesFromImage(image), QStringList{text});
        // A colour camera frame, scaled down, reads the same.
        QCOMPARE(readBarcodesFromImage(image.convertToFormat(QImage::Format_ARGB32).scaledToWidth(
                     image.width() * 3 / 4, Qt::SmoothTransformation)),
                 QStringList{text});
    }

    void nothingInAnEmptyOrBlankPicture()
    {
        QVERIFY(readBarcodesFromImage(QImage()).isEmpty());
        QVERIFY(readBarcodesFromImage(paper(320, 240)).isEmpty());
    }

    void cameraSessionTakesTheFirstCodeOnce()
    {
        CameraScanSession session;
        QVERIFY(!session.onDetection({}));
        // The first entry decides: its text is empty, so the 1234 behind it is not taken and the
        // session stays open for the next detection.
        QVERIFY(!session.onDetection({QString(), QStringLiteral("1234")})); // first has no text
        QVERIFY(!session.handled());
        QCOMPARE(session.onDetection({QStringLiteral("AAAA"), QStringLiteral("BBBB")}).value_or(QString()),
                 QStringLiteral("AAAA"));
        QVERIFY(session.handled());
        QVERIFY(!session.onDetection({QStringLiteral("CCCC")}));
    }

    void cameraSessionReadsFrames()
    {
        // Two codes in one frame give one code; a blank frame before it gives none.
        CameraScanSession session;
        QVERIFY(!session.onFrame(paper(400, 300)));
        QImage frame = paper(900, 300);
        QPainter painter(&frame);
        painter.drawImage(20, 80, drawBarcode(ZXing::BarcodeFormat::EAN13, "5901234123457", 400, 120));
        painter.drawImage(480, 80, drawBarcode(ZXing::BarcodeFormat::EAN13, "4006381333931", 400, 120));
        painter.end();
        // The order of the two codes is not assumed; the session's answer is compared with
        // whichever one the reader lists first.
        const QStringList seen = readBarcodesFromImage(frame);
        QCOMPARE(seen.size(), 2);
        const auto code = session.onFrame(frame);
        QVERIFY(code);
        QCOMPARE(*code, seen.first());
        QVERIFY(!session.onFrame(frame));
    }
};

QTEST_MAIN(TestImageBarcodeReader)
#include "test_image_barcode_reader.moc"
