#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QVideoSink;

namespace korvane {

struct CameraDevice {
    QByteArray id;
    QString description;
};

// The cameras of this computer and the one live picture shown at a time.
class CameraSource {
public:
    virtual ~CameraSource() = default;

    virtual QList<CameraDevice> cameras() = 0;
    // The system's preferred camera; empty without one.
    virtual QByteArray defaultCamera() = 0;
    // Sends camera id's picture to sink, the live view's; replaces the one before.
    virtual void start(const QByteArray &id, QVideoSink *sink) = 0;
    virtual void stop() = 0;
};

} // namespace korvane
