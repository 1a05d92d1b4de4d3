#include "features/products/presentation/product_picture_provider.h"

#include "features/products/domain/product_image_service.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QQuickTextureFactory>
#include <QRunnable>
#include <QThreadPool>
#include <QUrl>

#include <cmath>

namespace korvane {

namespace {

class PictureResponse : public QQuickImageResponse, public QRunnable {
public:
    PictureResponse(QString id, QSize requestedSize) : id_(std::move(id)), requestedSize_(requestedSize)
    {
        setAutoDelete(false);
    }

    void run() override
    {
        QString reason;
        image_ = ProductPictureProvider::render(id_, requestedSize_, &reason);
        // A failed load would log a warning per card on every scroll; the
        // view knows the one-pixel answer as its broken-picture icon.
        if (image_.isNull()) {
            image_ = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
            image_.fill(Qt::transparent);
        }
        emit finished();
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return image_.isNull() ? nullptr : QQuickTextureFactory::textureFactoryForImage(image_);
    }
    QString errorString() const override { return {}; }

private:
    QString id_;
    QSize requestedSize_;
    QImage image_;
};

} // namespace

QQuickImageResponse *ProductPictureProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    auto *response = new PictureResponse(id, requestedSize);
    QThreadPool::globalInstance()->start(response);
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
