#include "core/scanner/camera_frame_reader.h"

#include "core/network/async.h"

#include <QFuture>
#include <QVideoFrameFormat>

#include <cstring>

namespace korvane {

namespace {

// A copy of one 8-bit plane, so the frame can be unmapped at once.
QImage grayPlane(const uchar *bits, int bytesPerLine, int width, int height, int step)
{
    QImage gray(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        const uchar *from = bits + qsizetype(y) * bytesPerLine;
        uchar *to = gray.scanLine(y);
        if (step == 1) {
            std::memcpy(to, from, size_t(width));
        } else {
            for (int x = 0; x < width; ++x)
                to[x] = from[x * step];
        }
    }
    return gray;
}

// Brightness from four-byte pixels, given where red, green and blue sit.
QImage grayFromQuads(const uchar *bits, int bytesPerLine, int width, int height, int r, int g, int b)
{
    QImage gray(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        const uchar *from = bits + qsizetype(y) * bytesPerLine;
        uchar *to = gray.scanLine(y);
        for (int x = 0; x < width; ++x, from += 4)
            to[x] = uchar((from[r] * 77 + from[g] * 150 + from[b] * 29) >> 8);
    }
    return gray;
}

} // namespace

QImage frameLuminance(const QVideoFrame &source)
{
    QVideoFrame frame = source;
    if (!frame.isValid() || !frame.map(QVideoFrame::ReadOnly))
        return {};
    const int width = frame.width();
    const int height = frame.height();
    QImage image;
    switch (frame.pixelFormat()) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YUV422P:
    case QVideoFrameFormat::Format_YV12:
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
    case QVideoFrameFormat::Format_IMC1:
    case QVideoFrameFormat::Format_IMC2:
    case QVideoFrameFormat::Format_IMC3:
    case QVideoFrameFormat::Format_IMC4:
    case QVideoFrameFormat::Format_Y8:
        image = grayPlane(frame.bits(0), frame.bytesPerLine(0), width, height, 1);
        break;
    case QVideoFrameFormat::Format_YUYV:
        image = grayPlane(frame.bits(0), frame.bytesPerLine(0), width, height, 2);
        break;
    case QVideoFrameFormat::Format_UYVY:
        image = grayPlane(frame.bits(0) + 1, frame.bytesPerLine(0), width, height, 2);
        break;
    case QVideoFrameFormat::Format_AYUV:
    case QVideoFrameFormat::Format_AYUV_Premultiplied:
        image = grayPlane(frame.bits(0) + 1, frame.bytesPerLine(0), width, height, 4);
        break;
    // Four-byte RGB layouts name their bytes in memory order.
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
    case QVideoFrameFormat::Format_XRGB8888:
        image = grayFromQuads(frame.bits(0), frame.bytesPerLine(0), width, height, 1, 2, 3);
        break;
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
    case QVideoFrameFormat::Format_BGRX8888:
        image = grayFromQuads(frame.bits(0), frame.bytesPerLine(0), width, height, 2, 1, 0);
        break;
    case QVideoFrameFormat::Format_ABGR8888:
    case QVideoFrameFormat::Format_XBGR8888:
        image = grayFromQuads(frame.bits(0), frame.bytesPerLine(0), width, height, 3, 2, 1);
        break;
    case QVideoFrameFormat::Format_RGBA8888:
    case QVideoFrameFormat::Format_RGBX8888:
        image = grayFromQuads(frame.bits(0), frame.bytesPerLine(0), width, height, 0, 1, 2);
        break;
    case QVideoFrameFormat::Format_Jpeg:
        image = QImage::fromData(QByteArrayView(frame.bits(0), frame.mappedBytes(0)));
        break;
    default: {
        const QImage::Format format = QVideoFrameFormat::imageFormatFromPixelFormat(frame.pixelFormat());
        if (format != QImage::Format_Invalid)
            image = QImage(frame.bits(0), width, height, frame.bytesPerLine(0), format).copy();
        break;
    }
    }
    frame.unmap();
    return image;
}

CameraFrameReader::CameraFrameReader(QObject *parent) : QObject(parent) {}

void CameraFrameReader::setVideoSink(QVideoSink *sink)
{
    if (sink_ == sink)
        return;
    disconnect(frames_);
    sink_ = sink;
    if (sink)
        frames_ = connect(sink, &QVideoSink::videoFrameChanged, this, &CameraFrameReader::offerFrame);
}

void CameraFrameReader::offerFrame(const QVideoFrame &frame)
{
    if (session_.handled())
        return;
    if (reading_) {
        ++framesDropped_;
        return;
    }
    reading_ = true;
    // The frame shares its buffer: copying it here costs nothing.
    async::onOwner(async::onPool([frame] { return readBarcodesFromImage(frameLuminance(frame)); }),
        this, [this](QFuture<QStringList> done) {
            reading_ = false;
            ++framesRead_;
            QStringList codes;
            try {
                codes = done.result();
            } catch (const std::exception &) {
                return;
            }
            if (const auto code = session_.onDetection(codes))
                emit codeRead(*code);
        });
}

} // namespace korvane
