#include "features/products/presentation/product_picture_provider.h"

#include "features/products/domain/product_image_service.h"

#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QQuickTextureFactory>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <cmath>
#include <memory>

namespace korvane {

namespace {

class PictureResponse;

// The engine owns a response and may delete it while its picture is still
// being drawn (a page left, a list scrolled past, the window closed), so the
// drawing job holds only this and hands the picture over under its lock.
struct PictureHandoff {
    QMutex lock;
    PictureResponse *response = nullptr;
    std::atomic_bool cancelled = false;
};

class PictureResponse : public QQuickImageResponse {
public:
    PictureResponse() : handoff_(std::make_shared<PictureHandoff>()) { handoff_->response = this; }

    ~PictureResponse() override
    {
        const QMutexLocker locker(&handoff_->lock);
        handoff_->response = nullptr;
    }

    const std::shared_ptr<PictureHandoff> &handoff() const { return handoff_; }

    // Called by the job, under the handoff's lock, while this still lives.
    void deliver(QImage image)
    {
        image_ = std::move(image);
        emit finished();
    }

    // The engine still waits for finished() after a cancel; the job skips
    // the drawing and answers at once.
    void cancel() override { handoff_->cancelled = true; }

    QQuickTextureFactory *textureFactory() const override
    {
        return image_.isNull() ? nullptr : QQuickTextureFactory::textureFactoryForImage(image_);
    }
    QString errorString() const override { return {}; }

private:
    std::shared_ptr<PictureHandoff> handoff_;
    QImage image_;
};

} // namespace

QQuickImageResponse *ProductPictureProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    auto *response = new PictureResponse;
    QThreadPool::globalInstance()->start([handoff = response->handoff(), id, requestedSize] {
        QImage image;
        if (!handoff->cancelled) {
            QString reason;
            image = render(id, requestedSize, &reason);
        }
        // A failed load would log a warning per card on every scroll; the
        // view knows the one-pixel answer as its broken-picture icon.
        if (image.isNull()) {
            image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
        }
        const QMutexLocker locker(&handoff->lock);
        if (handoff->response)
            handoff->response->deliver(std::move(image));
    });
    return response;
}

QImage ProductPictureProvider::render(const QString &id, const QSize &requestedSize, QString *error)
{
    const QStringList parts = id.split(QLatin1Char('/'));
    if (parts.size() < 3) {
        *error = QStringLiteral("Bad picture id");
        return {};
    }
    const bool cover = parts[0] != QLatin1String("contain");
    const qreal radius = std::max(0.0, parts[1].toDouble());
    const QString imagePath = QUrl::fromPercentEncoding(parts.mid(2).join(QLatin1Char('/')).toUtf8());

    const ProductPicture picture = ProductImageService::resolve(imagePath);
    if (picture.kind != ProductPicture::Kind::picture) {
        *error = QStringLiteral("No picture at %1").arg(imagePath);
        return {};
    }
    const QString file = picture.source.isLocalFile() ? picture.source.toLocalFile()
                                                      : QLatin1Char(':') + picture.source.path();
    QImageReader reader(file);
    reader.setAutoTransform(true);
    QSize original = reader.size();
    if (!original.isValid()) {
        *error = reader.errorString();
        return {};
    }
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        original.transpose();
    const QSize box = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : original;

    // Cover fills the box and crops; contain fits inside and leaves the rest clear.
    const qreal sx = qreal(box.width()) / original.width();
    const qreal sy = qreal(box.height()) / original.height();
    const qreal scale = cover ? std::max(sx, sy) : std::min(sx, sy);
    const QSize drawn(std::max(1, int(std::lround(original.width() * scale))),
                      std::max(1, int(std::lround(original.height() * scale))));
    // Decoding at the shown size keeps a 12 MB photo cheap in a list; a
    // transposed picture is decoded whole and scaled after.
    if (!(reader.transformation() & QImageIOHandler::TransformationRotate90))
        reader.setScaledSize(drawn);
    QImage decoded = reader.read();
    if (decoded.isNull()) {
        *error = reader.errorString();
        return {};
    }
    if (decoded.size() != drawn)
        decoded = decoded.scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    QImage out(box, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath corners;
    corners.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(box)), radius, radius);
    painter.setClipPath(corners);
    painter.drawImage(QPointF((box.width() - drawn.width()) / 2.0, (box.height() - drawn.height()) / 2.0), decoded);
    painter.end();
    return out;
}

} // namespace korvane
