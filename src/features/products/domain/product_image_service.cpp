/*
 * Finds the picture to show for a product and stores a newly chosen one. A stored path is either
 * an asset, marked by kAssetScheme, or a file on disk; resolve turns both into a URL once the file
 * proves readable as an image. attach copies the chosen file into the product_images folder under
 * the product's id, then writes that path to the product's row. Inside it, fail throws so that a
 * single catch turns each failed step into the same StorageFailure.
 */
#include "features/products/domain/product_image_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>

#include <stdexcept>

namespace korvane {

namespace {
[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}
} // namespace

ProductImageService::ProductImageService(AppDatabase &db, QString documentsDir, const Clock &clock)
    : db_(db), documentsDir_(std::move(documentsDir)), clock_(clock)
{
}

ProductPicture ProductImageService::resolve(const std::optional<QString> &imagePath, const QString &assetRoot)
{
    if (!imagePath || imagePath->isEmpty())
        return {};
    QString file = *imagePath;
    QUrl source;
    if (file.startsWith(kAssetScheme)) {
        const QString key = file.mid(kAssetScheme.size());
        file = assetRoot + key;
        // A root that starts with ":" is a Qt resource, which files and URLs spell differently:
        // root ":/img/" with key "a.png" is opened as ":/img/a.png" but shown as "qrc:/img/a.png".
        source = assetRoot.startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + assetRoot + key)
                                                        : QUrl::fromLocalFile(file);
        if (key.isEmpty())
            return {ProductPicture::Kind::broken, {}};
    } else {
        source = QUrl::fromLocalFile(file);
    }
    // Reads the header only: enough to tell a picture from a damaged file.
    if (!QFileInfo(file).isFile() || !QImageReader(file).canRead())
        return {ProductPicture::Kind::broken, {}};
    return {ProductPicture::Kind::picture, source};
}

QString ProductImageService::extensionOf(const QString &path)
{
    // The dot is sought in the file name alone, so one in a folder's name does not count.
    // "a.b.PNG" gives "png"; a name without a dot gives an empty text.
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

Result<QString> ProductImageService::attach(const Product &product, const QString &path)
{
    const QFileInfo source(path);
    if (!source.isFile())
        return ValidationFailure(QStringLiteral("A imagem selecionada não existe."));
    // A file of exactly kMaxBytes still passes. Both refusals come before anything is written.
    if (source.size() > kMaxBytes)
        return ValidationFailure(QStringLiteral("A imagem deve ter no máximo 12 MB."));

    try {
        QString documents = documentsDir_;
        if (documents.isEmpty())
            documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (documents.isEmpty())
            fail(QStringLiteral("No documents directory"));
        const QString folder = documents + QStringLiteral("/product_images");
        if (!QDir().mkpath(folder))
            fail(QStringLiteral("Cannot create %1").arg(folder));

        const QString extension = extensionOf(path);
        QString destination = folder + QLatin1Char('/') + product.id;
        if (!extension.isEmpty())
            destination += QLatin1Char('.') + extension;

        // Picking the stored picture again must not delete it before the copy.
        if (QFileInfo(destination).canonicalFilePath() != source.canonicalFilePath()) {
            // Copy beside the target first so a failed copy keeps the old picture.
            const QString partial = destination + QStringLiteral(".part");
            // QFile::copy does not overwrite, so a partial file left by an interrupted attempt
            // would make the next copy fail.
            QFile::remove(partial);
            if (!QFile::copy(path, partial))
                fail(QStringLiteral("Cannot copy %1").arg(path));
            // QFile::rename does not overwrite either, so the old picture has to go first, and
            // goes only once the new copy is complete.
            QFile::remove(destination);
            if (!QFile::rename(partial, destination)) {
                QFile::remove(partial);
                fail(QStringLiteral("Cannot write %1").arg(destination));
            }
        }

        // The row is changed after the file is in place, so a failed copy leaves the old path
        // stored. This also runs when the stored picture was picked again.
        ProductsCompanion change;
        change.imagePath = std::optional<QString>(destination);
        change.updatedAt = clock_.nowUtc();
        db_.update(db_.products(), change, QStringLiteral("id = ?"), {product.id});
        return destination;
    } catch (...) {
        // Also covers an exception from the database update, so the caller gets a failure to show
        // instead of a throw.
        return StorageFailure(QStringLiteral("Não foi possível guardar a imagem."), std::current_exception());
    }
}

} // namespace korvane
