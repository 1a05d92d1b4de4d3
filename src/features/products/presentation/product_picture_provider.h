#pragma once

#include <QQuickAsyncImageProvider>
#include <QString>

namespace korvane {

// Draws a product's picture for ProductImage: read off the window's thread at
// the size it is shown (a large photo is decoded small), fitted to the box by
// cover or contain, with rounded corners. The id is
// "<cover|contain>/<radius in pixels>/<image_path, percent-encoded>". A path
// that resolves to no readable picture gives a one-pixel clear image, never
// a failure, and the view shows its broken-picture icon.
class ProductPictureProvider : public QQuickAsyncImageProvider {
public:
    static inline const QString kName = QStringLiteral("productpicture");

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // The picture as it is shown, or a null image with the reason in error.
    static QImage render(const QString &id, const QSize &requestedSize, QString *error);
};

} // namespace korvane
