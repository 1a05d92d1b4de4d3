/*
 * Lists the cameras through Qt Multimedia and shows one of them in a caller's video sink. The
 * capture session is kept for the object's whole life, while a QCamera exists only from start to
 * stop.
 */
#include "core/scanner/camera_source.h"

#include "core/utils/log_categories.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>

namespace korvane {

MultimediaCameraSource::MultimediaCameraSource() : session_(std::make_unique<QMediaCaptureSession>()) {}

MultimediaCameraSource::~MultimediaCameraSource()
{
    stop();
}

QList<CameraDevice> MultimediaCameraSource::cameras()
{
    QList<CameraDevice> found;
    for (const QCameraDevice &device : QMediaDevices::videoInputs())
        found.append({device.id(), device.description()});
    return found;
}

QByteArray MultimediaCameraSource::defaultCamera()
{
    return QMediaDevices::defaultVideoInput().id();
}

void MultimediaCameraSource::start(const QByteArray &id, QVideoSink *sink)
{
    // Runs before the search, so an unknown id still ends the previous camera and leaves none
    // running.
    stop();
    for (const QCameraDevice &device : QMediaDevices::videoInputs()) {
        if (device.id() != id)
            continue;
        camera_ = std::make_unique<QCamera>(device);
        // Using the camera as context ends the connection with it; errors go to the log only.
        QObject::connect(camera_.get(), &QCamera::errorOccurred, camera_.get(),
                         [](QCamera::Error, const QString &text) { qCWarning(lcScanner) << "camera:" << text; });
        session_->setCamera(camera_.get());
        session_->setVideoSink(sink);
        camera_->start();
        return;
    }
}

void MultimediaCameraSource::stop()
{
    if (!camera_)
        return;
    camera_->stop();
    // Detached before the reset, so the session does not refer to a destroyed camera.
    session_->setCamera(nullptr);
    session_->setVideoSink(nullptr);
    camera_.reset();
}

} // namespace korvane
