#include "features/pos/presentation/camera_scanner_model.h"

#include <QFuture>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace korvane {

CameraScannerModel::CameraScannerModel(QObject *parent) : QObject(parent) {}

void CameraScannerModel::readImage(const QUrl &file)
{
    if (busy_ || session_.handled())
        return;
    busy_ = true;
    message_.clear();
    emit changed();
    const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
    QtConcurrent::run([path]() -> std::optional<QStringList> {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QImage image = path.isEmpty() ? QImage() : reader.read();
        if (image.isNull())
            return std::nullopt;
        return readBarcodesFromImage(image);
    }).then(this, [this](QFuture<std::optional<QStringList>> done) {
        busy_ = false;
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
        if (!session_.handled()) {
            message_ = kNoCodeMessage;
            emit changed();
        }
    });
}

void CameraScannerModel::detected(const QStringList &barcodes)
{
    if (const auto code = session_.onDetection(barcodes)) {
        emit changed();
        emit codeRead(*code);
    }
}

} // namespace korvane
