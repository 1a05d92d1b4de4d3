#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"

#include <QString>

namespace korvane {

// Copies a picture the user picked into the application's picture folder and
// points the product at it.
class ProductImageService {
public:
    // documentsDir: the application documents directory; empty means the
    // platform's documents location.
    explicit ProductImageService(AppDatabase &db, QString documentsDir = {}, const Clock &clock = Clock::system());

    static constexpr qint64 kMaxBytes = 12 * 1024 * 1024;

    // The stored picture's full path.
    Result<QString> attach(const Product &product, const QString &path);

    // The extension of the picture's file name, lower case; empty when the
    // name has none. Dots in folder names do not count.
    static QString extensionOf(const QString &path);

private:
    AppDatabase &db_;
    QString documentsDir_;
    const Clock &clock_;
};

} // namespace korvane
