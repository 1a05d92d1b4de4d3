#pragma once

#include "core/controls/page_view_model.h"

#include "core/controls/database_handle.h"
#include "core/database/app_database.h"
#include "core/scanner/camera_frame_reader.h"
#include "core/scanner/camera_library.h"
#include "core/scanner/camera_source.h"
#include "core/scanner/image_barcode_reader.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace korvane {

// The camera page's state: the live view of the chosen camera, read frame by
// frame, or, where the computer has no camera, a picture file read instead.
// Either way the page gives back at most one code. The database keeps the
// camera this computer chose; without one the default camera is shown.
// Without the camera library there is no live view, only the picture.
class CameraScannerModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool cameraAvailable READ cameraAvailable CONSTANT)
    // False when the camera library is missing or would not load.
    Q_PROPERTY(bool cameraSupport READ cameraSupport CONSTANT)
    // The cameras by name, and the one shown.
    Q_PROPERTY(QStringList cameras READ cameras CONSTANT)
    Q_PROPERTY(int cameraIndex READ cameraIndex WRITE chooseCamera NOTIFY changed)
    // The live view's video sink: its frames are the ones read.
    Q_PROPERTY(QObject *videoSink READ videoSink WRITE setVideoSink NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool handled READ handled NOTIFY changed)

public:
    // The remembered camera of this computer: {"id": "<device id>"}.
    static constexpr const char *kCameraSetting = "scanner.camera";

    // Where the cameras come from; tests put in their own (empty: the system's).
    using CameraSourceFactory = std::function<std::unique_ptr<CameraSource>()>;
    static void setCameraSourceFactory(CameraSourceFactory factory);

    explicit CameraScannerModel(QObject *parent = nullptr);
    ~CameraScannerModel() override;

    static inline const QString kNoCodeMessage = QStringLiteral("Nenhum código de barras encontrado na imagem.");
    static inline const QString kUnreadableMessage = QStringLiteral("Não foi possível abrir a imagem.");

    bool cameraAvailable() const { return !cameras_.isEmpty(); }
    bool cameraSupport() const { return backend_ != nullptr; }
    QStringList cameras() const;
    int cameraIndex() const { return cameraIndex_; }
    QObject *videoSink() const { return sink_; }
    QString message() const { return message_; }
    bool handled() const { return session_.handled(); }
    CameraFrameReader *frameReader() { return &reader_; }

    // Shows camera index and remembers it for this computer.
    void chooseCamera(int index);
    void setVideoSink(QObject *sink);

    // Reads the picture away from the screen's thread; codeRead follows when
    // it holds a code.
    Q_INVOKABLE void readImage(const QUrl &file);
    // One detection of a camera view: its barcodes' texts, first one first.
    Q_INVOKABLE void detected(const QStringList &barcodes);

signals:
    void changed();
    void codeRead(const QString &code);

protected:
    // Reads the remembered camera.
    void servicesReady() override;

private:
    void showChosenCamera();

    CameraBackend *backend_ = nullptr;
    std::unique_ptr<CameraSource> source_;
    QList<CameraDevice> cameras_;
    int cameraIndex_ = -1;
    bool cameraKnown_ = false; // the remembered choice has been read
    QPointer<QObject> sink_;
    CameraFrameReader reader_{nullptr, backend_};
    CameraScanSession session_;
    QString message_;
};

} // namespace korvane
