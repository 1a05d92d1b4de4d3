#include "core/scanner/camera_frame_reader.h"

#include "support/video_frames.h"

#include <QSignalSpy>
#include <QVideoSink>
#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

struct Label {
    const char *name;
    int symbology;
    QByteArray text;
};

const Label kLabels[] = {
    {"EAN-13", BARCODE_EANX, "5901234123457"},
    {"Code 128", BARCODE_CODE128, "SKU-00042"},
    {"QR", BARCODE_QRCODE, "7891000315507"},
};

const QVideoFrameFormat::PixelFormat kLayouts[] = {QVideoFrameFormat::Format_NV12, QVideoFrameFormat::Format_YUYV,
                                                   QVideoFrameFormat::Format_XRGB8888,
                                                   QVideoFrameFormat::Format_BGRA8888};

const char *layoutName(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_NV12:
        return "NV12";
    case QVideoFrameFormat::Format_YUYV:
        return "YUYV";
    case QVideoFrameFormat::Format_XRGB8888:
        return "XRGB";
    default:
        return "BGRA";
    }
}

} // namespace

class TestCameraFrameReader : public QObject {
    Q_OBJECT

private slots:
    // Frames reach the reader the way the live view's frames do: through its sink.
    void liveFramesGiveExactlyOneCode_data()
    {
        QTest::addColumn<int>("symbology");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("layout");
        for (const Label &label : kLabels)
            for (const auto layout : kLayouts)
                QTest::addRow("%s %s", label.name, layoutName(layout))
                    << label.symbology << QString::fromLatin1(label.text) << int(layout);
    }
    void liveFramesGiveExactlyOneCode()
    {
        QFETCH(int, symbology);
        QFETCH(QString, text);
        QFETCH(int, layout);
        const auto format = QVideoFrameFormat::PixelFormat(layout);
        const QImage label = zintBarcode(symbology, text.toLatin1());
        QVERIFY(!label.isNull());

        QVideoSink sink;
        CameraFrameReader reader;
        reader.setVideoSink(&sink);
        QSignalSpy codes(&reader, &CameraFrameReader::codeRead);

        // The desk without a label: frames are read and give nothing.
        sink.setVideoFrame(videoFrame(cameraScene({}), format));
        QTRY_VERIFY(!reader.reading());
        QCOMPARE(reader.framesRead(), 1);
        QCOMPARE(codes.count(), 0);

        const QVideoFrame withCode = videoFrame(cameraScene(label), format);
        sink.setVideoFrame(withCode);
        QTRY_COMPARE(codes.count(), 1);
        QCOMPARE(codes.at(0).at(0).toString(), text);
        QVERIFY(reader.handled());

        // The page is closing: later frames, another code among them, give nothing more.
        const QImage other = zintBarcode(BARCODE_CODE128, "OTHER-1");
        for (int i = 0; i < 3; ++i)
            sink.setVideoFrame(videoFrame(cameraScene(other), format));
        QTest::qWait(200);
        QCOMPARE(codes.count(), 1);
        QCOMPARE(reader.framesRead(), 2);
    }

    // The screen's thread hands frames over and goes on: while one is read,
    // the next ones are dropped, never piled up behind it.
    void framesArrivingDuringAReadAreDropped()
    {
        QVideoSink sink;
        CameraFrameReader reader;
        reader.setVideoSink(&sink);
        QSignalSpy codes(&reader, &CameraFrameReader::codeRead);
        const QVideoFrame blank = videoFrame(cameraScene({}, {1280, 720}), QVideoFrameFormat::Format_NV12);
        const QVideoFrame code =
            videoFrame(cameraScene(zintBarcode(BARCODE_EANX, "5901234123457"), {1280, 720}), QVideoFrameFormat::Format_NV12);

        // Each a frame of its own, as a camera delivers them.
        QList<QVideoFrame> later;
        for (int i = 0; i < 29; ++i)
            later << videoFrame(cameraScene(i % 2 ? zintBarcode(BARCODE_EANX, "5901234123457") : QImage(), {1280, 720}),
                                QVideoFrameFormat::Format_NV12);
        // Thirty frames while the first is still being read (the answer can
        // only come through this thread's event loop, which does not run here).
        sink.setVideoFrame(blank);
        for (const QVideoFrame &frame : later)
            sink.setVideoFrame(frame);
        QVERIFY(reader.reading());
        QCOMPARE(reader.framesDropped(), 29);

        QTRY_VERIFY(!reader.reading());
        QCOMPARE(reader.framesRead(), 1);
        // Only the first, blank frame was read: the dropped codes are not read late.
        QTest::qWait(100);
        QCOMPARE(codes.count(), 0);

        sink.setVideoFrame(code);
        QTRY_COMPARE(codes.count(), 1);
        QCOMPARE(codes.at(0).at(0).toString(), QStringLiteral("5901234123457"));
    }

    void unreadableFramesGiveNothing()
    {
        QCOMPARE(frameLuminance(QVideoFrame()), QImage());
        CameraFrameReader reader;
        QSignalSpy codes(&reader, &CameraFrameReader::codeRead);
        reader.offerFrame(QVideoFrame());
        QTRY_VERIFY(!reader.reading());
        QCOMPARE(reader.framesRead(), 1);
        QCOMPARE(codes.count(), 0);
    }

    void sinkChangesAreFollowed()
    {
        QVideoSink first;
        QVideoSink second;
        CameraFrameReader reader;
        reader.setVideoSink(&first);
        reader.setVideoSink(&second);
        const QVideoFrame code =
            videoFrame(cameraScene(zintBarcode(BARCODE_QRCODE, "ABC-123")), QVideoFrameFormat::Format_NV12);
        first.setVideoFrame(code);
        QCOMPARE(reader.framesRead() + int(reader.reading()), 0);
        QSignalSpy codes(&reader, &CameraFrameReader::codeRead);
        second.setVideoFrame(code);
        QTRY_COMPARE(codes.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestCameraFrameReader)
#include "test_camera_frame_reader.moc"
