#pragma once

#include <QImage>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <zint.h>

#include <cstring>
#include <memory>

namespace korvane::test {

// A printed barcode drawn by zint: black modules on white, with a quiet zone.
inline QImage zintBarcode(int symbology, const QByteArray &data, int scale = 2)
{
    std::unique_ptr<zint_symbol, void (*)(zint_symbol *)> symbol(ZBarcode_Create(), ZBarcode_Delete);
    symbol->symbology = symbology;
    symbol->scale = float(scale);
    symbol->whitespace_width = 10;
    symbol->height = 40;
    symbol->show_hrt = 0;
    if (ZBarcode_Encode_and_Buffer(symbol.get(), reinterpret_cast<const unsigned char *>(data.constData()),
                                   int(data.size()), 0)
        >= ZINT_ERROR)
        return {};
    QImage image(symbol->bitmap_width, symbol->bitmap_height, QImage::Format_RGB32);
    const unsigned char *rgb = symbol->bitmap;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x, rgb += 3)
            image.setPixel(x, y, qRgb(rgb[0], rgb[1], rgb[2]));
    return image;
}

// What a webcam sees: a grey desk, and on it the label when there is one.
inline QImage cameraScene(const QImage &label, QSize size = {640, 480})
{
    QImage scene(size, QImage::Format_RGB32);
    scene.fill(QColor(96, 104, 112));
    QPainter painter(&scene);
    painter.fillRect(QRect(40, 60, size.width() - 80, size.height() - 120), QColor(226, 222, 214));
    if (!label.isNull())
        painter.drawImage((size.width() - label.width()) / 2, (size.height() - label.height()) / 2, label);
    return scene;
}

// A frame in a camera's layout carrying image: NV12 and YUYV with the
// image's brightness and no colour, XRGB8888 and BGRA8888 in colour.
inline QVideoFrame videoFrame(const QImage &image, QVideoFrameFormat::PixelFormat format)
{
    QVideoFrame frame(QVideoFrameFormat(image.size(), format));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const int w = image.width();
    const int h = image.height();
    switch (format) {
    case QVideoFrameFormat::Format_NV12:
        for (int y = 0; y < h; ++y)
            std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), gray.constScanLine(y), size_t(w));
        std::memset(frame.bits(1), 128, size_t(frame.mappedBytes(1)));
        break;
    case QVideoFrameFormat::Format_YUYV:
        for (int y = 0; y < h; ++y) {
            uchar *line = frame.bits(0) + y * frame.bytesPerLine(0);
            for (int x = 0; x < w; ++x) {
                line[2 * x] = gray.constScanLine(y)[x];
                line[2 * x + 1] = 128;
            }
        }
        break;
    case QVideoFrameFormat::Format_XRGB8888:
    case QVideoFrameFormat::Format_BGRA8888:
        // Bytes in memory order: X R G B, or B G R A.
        for (int y = 0; y < h; ++y) {
            uchar *line = frame.bits(0) + y * frame.bytesPerLine(0);
            for (int x = 0; x < w; ++x, line += 4) {
                const QRgb p = image.pixel(x, y);
                const bool xrgb = format == QVideoFrameFormat::Format_XRGB8888;
                line[0] = uchar(xrgb ? 255 : qBlue(p));
                line[1] = uchar(xrgb ? qRed(p) : qGreen(p));
                line[2] = uchar(xrgb ? qGreen(p) : qRed(p));
                line[3] = uchar(xrgb ? qBlue(p) : 255);
            }
        }
        break;
    default:
        return {};
    }
    frame.unmap();
    return frame;
}

} // namespace korvane::test

#include "core/scanner/camera_source.h"

#include <QPointer>

namespace korvane::test {

// Cameras of the test's own: the test pushes their frames into the live
// view's sink, the same way a camera's frames arrive.
class FakeCameraSource : public CameraSource {
public:
    struct State {
        QList<CameraDevice> cameras;
        QByteArray preferred;
        QList<QByteArray> started;
        QPointer<QVideoSink> sink;
        bool running = false;
    };

    explicit FakeCameraSource(std::shared_ptr<State> state) : state_(std::move(state)) {}
    QList<CameraDevice> cameras() override { return state_->cameras; }
    QByteArray defaultCamera() override { return state_->preferred; }
    void start(const QByteArray &id, QVideoSink *sink) override
    {
        state_->started << id;
        state_->sink = sink;
        state_->running = true;
    }
    void stop() override { state_->running = false; }

private:
    std::shared_ptr<State> state_;
};

} // namespace korvane::test
