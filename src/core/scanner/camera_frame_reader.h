#pragma once

#include "core/scanner/image_barcode_reader.h"

#include <QImage>
#include <QObject>
#include <QPointer>

class QVideoFrame;

namespace korvane {

class CameraBackend;

// The brightness of one camera frame, which is all the barcode reader looks
// at: the Y plane of YUV layouts as it is, RGB layouts as an image, JPEG
// decoded. Null for a layout it cannot read, or without the camera library.
QImage frameLuminance(const QVideoFrame &frame);

// Reads the frames of a live camera view for barcodes away from the screen's
// thread and gives the first code once. While one frame is being read the
// newer ones are dropped, not queued: the view never waits on the reader and
// the reader always works on a recent picture.
class CameraFrameReader : public QObject {
    Q_OBJECT

public:
    // backend: the camera library's; null takes the program's when needed.
    explicit CameraFrameReader(QObject *parent = nullptr, CameraBackend *backend = nullptr);

    // Follows the frames of sink, the one the live view shows (a video
    // sink); null stops.
    void setVideoSink(QObject *sink);
    // One frame of the view. Call on the object's thread.
    void offerFrame(const QVideoFrame &frame);

    bool handled() const { return session_.handled(); }
    bool reading() const { return reading_; }
    int framesRead() const { return framesRead_; }
    int framesDropped() const { return framesDropped_; }

signals:
    void codeRead(const QString &code);

private:
    CameraBackend *backend();

    CameraBackend *backend_ = nullptr;
    CameraScanSession session_;
    QPointer<QObject> sink_;
    QMetaObject::Connection frames_;
    bool reading_ = false;
    int framesRead_ = 0;
    int framesDropped_ = 0;
};

} // namespace korvane
