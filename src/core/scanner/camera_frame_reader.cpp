/*
 * Passes camera frames one at a time to a pool task that reads barcodes, and emits the code the
 * scan session accepts. The reading_ flag is set when a frame is taken and cleared when its result
 * comes back; frames arriving in between are only counted.
 */
#include "core/scanner/camera_frame_reader.h"

#include "core/network/async.h"
#include "core/scanner/camera_library.h"

#include <QFuture>

#include <functional>

namespace korvane {

QImage frameLuminance(const QVideoFrame &frame)
{
    CameraBackend *backend = CameraLibrary::shared().backend();
    return backend ? backend->luminance(frame)() : QImage();
}

CameraFrameReader::CameraFrameReader(QObject *parent, CameraBackend *backend) : QObject(parent), backend_(backend) {}

CameraBackend *CameraFrameReader::backend()
{
    if (!backend_)
        backend_ = CameraLibrary::shared().backend();
    return backend_;
}

void CameraFrameReader::setVideoSink(QObject *sink)
{
    if (sink_ == sink)
        return;
    // The old sink is let go first, so frames of two sinks are not mixed.
    disconnect(frames_);
    sink_ = sink;
    if (sink && backend())
        frames_ = backend_->followFrames(sink, this, [this](const QVideoFrame &frame) { offerFrame(frame); });
}

void CameraFrameReader::offerFrame(const QVideoFrame &frame)
{
    // Once the session has its code, later frames are neither read nor counted as dropped.
    if (session_.handled())
        return;
    if (reading_) {
        ++framesDropped_;
        return;
    }
    reading_ = true;
    // Without the library a frame reads as nothing, as one it cannot read
    // does. The frame shares its buffer: keeping it costs nothing.
    std::function<QImage()> image = backend() ? backend_->luminance(frame) : [] { return QImage(); };
    // image() is called inside the pool task, so the costly conversion also stays off this
    // object's thread.
    async::onOwner(async::onPool([image = std::move(image)] { return readBarcodesFromImage(image()); }),
        this, [this](QFuture<QStringList> done) {
            // Cleared before result(), which rethrows a failed read; otherwise one bad frame would
            // block all later ones.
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
