#pragma once

#include "core/scanner/camera_source.h"

#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtPlugin>

#include <functional>
#include <memory>

class QVideoFrame;

namespace korvane {

// What the camera library gives: the one part of the program that links Qt
// Multimedia, and with it a dozen sound and codec libraries. It is loaded the
// first time a camera is wanted, so the program starts without them.
class CameraBackend {
public:
    virtual ~CameraBackend() = default;

    // The cameras Qt Multimedia finds.
    virtual std::unique_ptr<CameraSource> cameraSource() = 0;
    // view as a video sink; null when it is none.
    virtual QVideoSink *videoSink(QObject *view) = 0;
    // Calls onFrame, on context's thread, with each frame sink shows.
    virtual QMetaObject::Connection followFrames(QObject *sink, QObject *context,
                                                 std::function<void(const QVideoFrame &)> onFrame) = 0;
    // The brightness of frame, to be read later on any thread: the function
    // keeps the frame (sharing its buffer).
    virtual std::function<QImage()> luminance(const QVideoFrame &frame) = 0;
};

// Finds and loads the camera library once, from the program's own folder.
class CameraLibrary {
public:
    // The program's.
    static CameraLibrary &shared();

    // Where the library is looked for; forgets a failed attempt.
    void setSearchDirs(const QStringList &dirs);
    // Null when the library is missing or would not load; error() says why.
    CameraBackend *backend();
    QString error() const { return error_; }

private:
    QStringList dirs_;
    CameraBackend *backend_ = nullptr;
    bool tried_ = false;
    QString error_;
};

} // namespace korvane

#define KORVANE_CAMERA_BACKEND_IID "org.korvane.CameraBackend/1"
Q_DECLARE_INTERFACE(korvane::CameraBackend, KORVANE_CAMERA_BACKEND_IID)
