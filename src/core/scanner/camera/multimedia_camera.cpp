// The camera library: the cameras and their frames, through Qt Multimedia.
// The program loads it the first time a camera is wanted.
#include "core/scanner/camera_library.h"

#include <QCamera>
#include <QCameraDevice>
#include <QLoggingCategory>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <cstring>

namespace korvane {

namespace {

// The program's scanner category, named again: this library links none of it.
Q_LOGGING_CATEGORY(lcCamera, "korvane.scanner")

// A copy of one 8-bit plane, so the frame can be unmapped at once.
QImage grayPlane(const uchar *bits, int bytesPerLine, int width, int height, int step)
{
    // Copied row by row because the two strides can differ: QImage pads each row to a multiple of
    // four bytes, and the source has its own bytesPerLine.
    QImage gray(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        const uchar *from = bits + qsizetype(y) * bytesPerLine;
        uchar *to = gray.scanLine(y);
        if (step == 1) {
            std::memcpy(to, from, size_t(width));
        } else {
            // step is the distance between two brightness bytes: with step 2, pixels 0, 1 and 2
            // come from bytes 0, 2 and 4.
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
        // The weights 77, 150 and 29 add up to 256, so the shift by 8 brings the sum back to
        // 0..255: white stays 255, and pure red gives 255 * 77 / 256 = 76.
        for (int x = 0; x < width; ++x, from += 4)
            to[x] = uchar((from[r] * 77 + from[g] * 150 + from[b] * 29) >> 8);
    }
    return gray;
}

// Maps the frame into memory, picks the brightness according to the pixel layout and unmaps it
// again. The result is null when the frame is invalid, cannot be mapped or has a layout without a
// conversion.
QImage luminanceOf(const QVideoFrame &source)
{
    // map is not const, so it needs a frame of its own; the copy shares the pixel buffer.
    QVideoFrame frame = source;
    if (!frame.isValid() || !frame.map(QVideoFrame::ReadOnly))
        return {};
    const int width = frame.width();
    const int height = frame.height();
    QImage image;
    switch (frame.pixelFormat()) {
    // These layouts keep full-resolution brightness in plane 0, one byte a pixel; the colour
    // planes are not read.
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
    // Bytes run Y U Y V, so brightness is at every even position.
    case QVideoFrameFormat::Format_YUYV:
        image = grayPlane(frame.bits(0), frame.bytesPerLine(0), width, height, 2);
        break;
    // Bytes run U Y V Y: the same step, starting one byte later.
    case QVideoFrameFormat::Format_UYVY:
        image = grayPlane(frame.bits(0) + 1, frame.bytesPerLine(0), width, height, 2);
        break;
    // Four bytes a pixel, A Y U V, with brightness second.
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
    // The last three arguments are the offsets of red, green and blue. Here blue comes first in
    // memory, so red is at 2 and blue at 0.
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
    // Plane 0 holds a compressed file rather than rows, so its mapped byte count is used instead
    // of a stride. Data that does not decode gives a null image.
    case QVideoFrameFormat::Format_Jpeg:
        image = QImage::fromData(QByteArrayView(frame.bits(0), frame.mappedBytes(0)));
        break;
    default: {
        const QImage::Format format = QVideoFrameFormat::imageFormatFromPixelFormat(frame.pixelFormat());
        // The QImage made here only points into the mapped frame; copy() gives it its own pixels
        // before unmap takes that memory away.
        if (format != QImage::Format_Invalid)
            image = QImage(frame.bits(0), width, height, frame.bytesPerLine(0), format).copy();
        break;
    }
    }
    // Reached from every case of the switch, and by then the image no longer depends on the mapped
    // memory.
    frame.unmap();
    return image;
}


// Runs at most one camera at a time. The session lives as long as the source, while camera_ is set
// only between start and stop.
class MultimediaCameraSource : public CameraSource {
public:
    MultimediaCameraSource() : session_(std::make_unique<QMediaCaptureSession>()) {}
    ~MultimediaCameraSource() override { stop(); }

    QList<CameraDevice> cameras() override
    {
        QList<CameraDevice> found;
        for (const QCameraDevice &device : QMediaDevices::videoInputs())
            found.append({device.id(), device.description()});
        return found;
    }

    QByteArray defaultCamera() override { return QMediaDevices::defaultVideoInput().id(); }

    // An id that matches no connected camera leaves everything stopped, with no error reported.
    // The device list is asked for anew on each call.
    void start(const QByteArray &id, QVideoSink *sink) override
    {
        stop();
        for (const QCameraDevice &device : QMediaDevices::videoInputs()) {
            if (device.id() != id)
                continue;
            camera_ = std::make_unique<QCamera>(device);
            // The camera is also the connection's context, so the handler goes away with it.
            // Errors are only logged; the caller is not told.
            QObject::connect(camera_.get(), &QCamera::errorOccurred, camera_.get(),
                             [](QCamera::Error, const QString &text) { qCWarning(lcCamera) << "camera:" << text; });
            // Camera and sink are joined to the session before start, so the first frames already
            // have somewhere to go.
            session_->setCamera(camera_.get());
            session_->setVideoSink(sink);
            camera_->start();
            return;
        }
    }

    void stop() override
    {
        // Makes repeated calls harmless; start and the destructor call this without checking.
        if (!camera_)
            return;
        camera_->stop();
        // The session lets go of camera and sink before the camera is destroyed. The sink belongs
        // to the caller and is only detached.
        session_->setCamera(nullptr);
        session_->setVideoSink(nullptr);
        camera_.reset();
    }

private:
    std::unique_ptr<QMediaCaptureSession> session_;
    std::unique_ptr<QCamera> camera_;
};

} // namespace

// The plugin's root object, which CameraLibrary gets from QPluginLoader and casts to
// CameraBackend. The cast relies on the interface declared under the same IID in camera_library.h.
class MultimediaCameraBackend : public QObject, public CameraBackend {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KORVANE_CAMERA_BACKEND_IID)
    Q_INTERFACES(korvane::CameraBackend)

public:
    std::unique_ptr<CameraSource> cameraSource() override { return std::make_unique<MultimediaCameraSource>(); }

    QVideoSink *videoSink(QObject *view) override { return qobject_cast<QVideoSink *>(view); }

    QMetaObject::Connection followFrames(QObject *sink, QObject *context,
                                         std::function<void(const QVideoFrame &)> onFrame) override
    {
        auto *frames = qobject_cast<QVideoSink *>(sink);
        // An object that is not a video sink gives an empty connection, which tests as false.
        if (!frames)
            return {};
        return QObject::connect(frames, &QVideoSink::videoFrameChanged, context, std::move(onFrame));
    }

    std::function<QImage()> luminance(const QVideoFrame &frame) override
    {
        // The frame is captured by value, so mapping and conversion wait until the function is
        // called and run on the calling thread.
        return [frame] { return luminanceOf(frame); };
    }
};

} // namespace korvane

#include "multimedia_camera.moc"
