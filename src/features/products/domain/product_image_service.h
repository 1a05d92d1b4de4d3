#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace korvane {

// What a product's picture view shows.
struct ProductPicture {
    enum class Kind {
        none,    // no picture: the placeholder
        picture, // source can be shown
        broken,  // a picture was set but cannot be shown: the broken-picture icon
    };
    Kind kind = Kind::none;
    QUrl source; // set for picture only

    friend bool operator==(const ProductPicture &, const ProductPicture &) = default;
};

// Copies a picture the user picked into the application's picture folder and
// points the product at it.
class ProductImageService {
public:
    // documentsDir: the application documents directory; empty means the
    // platform's documents location.
    ProductImageService(AppDatabase &db, QString documentsDir, const Clock &clock);

    static constexpr qint64 kMaxBytes = 12 * 1024 * 1024;

    // The stored picture's full path.
    Result<QString> attach(const Product &product, const QString &path);

    // What image_path shows: nothing when none or empty; "asset://<key>" is
    // the application's own picture at <key> among its resources (assetRoot
    // stands for where they live); anything else a file. A file or asset that
    // is missing or cannot be read as a picture is broken.
    static ProductPicture resolve(const std::optional<QString> &imagePath,
                                  const QString &assetRoot = QStringLiteral(":/"));

    static inline const QString kAssetScheme = QStringLiteral("asset://");

    // The extension of the picture's file name, lower case; empty when the
    // name has none. Dots in folder names do not count.
    static QString extensionOf(const QString &path);

private:
    AppDatabase &db_;
    QString documentsDir_;
    const Clock &clock_;
};

} // namespace korvane
