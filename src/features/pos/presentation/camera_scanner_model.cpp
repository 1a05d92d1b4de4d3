/*
 * Turns camera frames or a picture file into a single barcode for the page. Both routes meet in
 * detected(), where session_ decides whether a code is accepted; once one is, the camera stops and
 * later pictures are refused. The live view needs a video sink, the camera backend and a settled
 * camera choice, which can arrive in different orders, so each arrival tries to start it again.
 * Settings and picture decoding run as background jobs whose results come back to the model.
 */
#include "features/pos/presentation/camera_scanner_model.h"

#include "core/database/app_settings_store.h"
#include "core/network/async.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"

#include <QFuture>
#include <QImageReader>

#include <optional>

namespace korvane {

namespace {

CameraScannerModel::CameraSourceFactory &sourceFactory()
{
    // Built on the first call, so a factory can be set without depending on the order in which
    // static objects are initialised.
    static CameraScannerModel::CameraSourceFactory factory;
    return factory;
}

QString cameraSettingKey()
{
    return QString::fromLatin1(CameraScannerModel::kCameraSetting);
}

} // namespace

void CameraScannerModel::setCameraSourceFactory(CameraSourceFactory factory)
{
    // Read in the constructor, so it affects only models made afterwards.
    sourceFactory() = std::move(factory);
}

CameraScannerModel::CameraScannerModel(QObject *parent)
    : PageViewModel(parent), backend_(CameraLibrary::shared().backend())
{
    if (sourceFactory())
        source_ = sourceFactory()();
    else if (backend_)
        source_ = backend_->cameraSource();
    if (source_)
        cameras_ = source_->cameras();
    connect(&reader_, &CameraFrameReader::codeRead, this, [this](const QString &code) { detected({code}); });
}

void CameraScannerModel::servicesReady()
{
    // A camera in the list implies a source_, which is used just below. With none, cameraIndex_
    // stays -1 and showChosenCamera() does nothing.
    if (cameras_.isEmpty())
        return;
    const QByteArray preferred = source_->defaultCamera();
    cameraIndex_ = 0;
    for (int i = 0; i < cameras_.size(); ++i)
        if (cameras_[i].id == preferred)
            cameraIndex_ = i;
    if (!db()) {
        cameraKnown_ = true;
        return;
    }
    async::onOwner(db()->run([](AppDatabase &db) { return readAppSettingField(db, cameraSettingKey(), QStringLiteral("id")); }),
        this, [this](QFuture<std::optional<QString>> done) {
            QByteArray remembered;
            try {
                remembered = done.result().value_or(QString()).toUtf8();
            } catch (const std::exception &e) {
                qCWarning(lcScanner) << "remembered camera not read:" << e.what();
            }
            // A remembered camera that is no longer connected matches nothing, so the default
            // picked above stays.
            for (int i = 0; i < cameras_.size(); ++i)
                if (!remembered.isEmpty() && cameras_[i].id == remembered)
                    cameraIndex_ = i;
            // Set even when the read failed, or the live view would keep waiting for a choice.
            cameraKnown_ = true;
            emit changed();
            showChosenCamera();
        });
}

CameraScannerModel::~CameraScannerModel()
{
    if (source_)
        source_->stop();
}

QStringList CameraScannerModel::cameras() const
{
    QStringList names;
    for (const CameraDevice &camera : cameras_)
        names << camera.description;
    return names;
}

void CameraScannerModel::chooseCamera(int index)
{
    if (index < 0 || index >= cameras_.size() || index == cameraIndex_)
        return;
    cameraIndex_ = index;
    cameraKnown_ = true;
    emit changed();
    showChosenCamera();
    if (!db())
        return;
    const QString id = QString::fromUtf8(cameras_[index].id);
    const Timestamp now = clock().nowUtc();
    async::onOwner(db()->run([id, now](AppDatabase &db) { writeAppSettingField(db, cameraSettingKey(), QStringLiteral("id"), id, now); }),
        this, [](QFuture<void> done) {
            try {
                done.waitForFinished();
            } catch (const std::exception &e) {
                // The camera is shown all the same; only the choice is not kept.
                qCWarning(lcScanner) << "camera choice not stored:" << e.what();
            }
        });
}

void CameraScannerModel::setVideoSink(QObject *sink)
{
    if (sink_ == sink)
        return;
    sink_ = sink;
    reader_.setVideoSink(sink);
    emit changed();
    showChosenCamera();
}

void CameraScannerModel::showChosenCamera()
{
    // The call that finds everything in place starts the camera. Waiting for cameraKnown_ keeps
    // the default camera from coming on just before the remembered one. A cameraIndex_ of 0 or
    // more also means source_ exists.
    if (!sink_ || !backend_ || !cameraKnown_ || cameraIndex_ < 0 || session_.handled())
        return;
    source_->start(cameras_[cameraIndex_].id, backend_->videoSink(sink_));
}

void CameraScannerModel::readImage(const QUrl &file)
{
    if (busy() || session_.handled())
        return;
    setBusy(true);
    message_.clear();
    emit changed();
    const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
    // The pool job captures only a copy of the path, so it does not touch the model from another
    // thread. A URL that is not a local file gives an empty path and ends as unreadable.
    async::onOwner(async::onPool([path]() -> std::optional<QStringList> {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QImage image = path.isEmpty() ? QImage() : reader.read();
        if (image.isNull())
            return std::nullopt;
        return readBarcodesFromImage(image);
    }), this, [this](QFuture<std::optional<QStringList>> done) {
        setBusy(false);
        std::optional<QStringList> codes;
        try {
            codes = done.result();
        } catch (const std::exception &) {
            codes.reset();
        }
        if (!codes) {
            message_ = kUnreadableMessage;
            emit changed();
            return;
        }
        emit changed();
        detected(*codes);
        // detected() consults the session before it returns, so no message appears either when the
        // camera gave a code while the picture was being read.
        if (!session_.handled()) {
            message_ = kNoCodeMessage;
            emit changed();
        }
    });
}

void CameraScannerModel::detected(const QStringList &barcodes)
{
    if (const auto code = session_.onDetection(barcodes)) {
        // The page is closing: the camera goes off at once.
        if (source_)
            source_->stop();
        // Sent before codeRead, so bindings on handled are told before the page acts on the code.
        emit changed();
        emit codeRead(*code);
    }
}

} // namespace korvane

#include "moc_camera_scanner_model.cpp"
