/*
 * Checks how a product picture is copied into the application's folder and later turned into
 * something the view can show. attach takes a product and a source path, copies the file to
 * product_images under the documents folder, names it after the product id and records the path in
 * the product row. The refusals are checked along with what they leave untouched, on disk or in
 * the row. resolve is the reading side: it needs no database and sorts a stored path into no
 * picture, a picture with its source, or a broken one.
 */
#include "features/products/domain/product_image_service.h"
#include "features/support/shop_fixture.h"

#include <QImage>
#include <QtTest>

using namespace korvane;
using korvane::test::Shop;

namespace {

// Makes a file of an exact size, creating its parent folders first because QFile does not. Returns
// the path so that the call can stand directly in an attach call, or an empty string if the file
// cannot be opened.
QString writeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    // Growing the file by resize sets its length without building the content in memory, which
    // suits the 12 MiB case. The result is no real image, so attach is tested here on name and
    // size, not on content.
    f.resize(size);
    f.close();
    return path;
}

// Returns the row as read back from the database, so attach gets a product that really exists
// there. Call it once for each Shop, as the id is fixed.
Product productP1(Shop &shop)
{
    shop.addProduct(QStringLiteral("p1"), QStringLiteral("Arroz"));
    return *shop.db->selectRow(shop.db->products(), QStringLiteral("WHERE id = 'p1'"));
}

} // namespace

// Tests of attach build a Shop of their own, so files and rows of one test cannot reach another.
// Those of extensionOf and resolve do without a database.
class TestProductImageService : public QObject {
    Q_OBJECT

private slots:
    void extension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // The extension is lowered, so "Foto.JPG" and "foto.jpg" lead to the same stored name.
        QTest::newRow("upper case") << "/home/ana/Foto.JPG" << "jpg";
        QTest::newRow("two dots") << "/tmp/a.b/photo.tar.PNG" << "png";
        // Only a dot in the file name counts. Cutting at the last dot of the whole path would give
        // "2024/foto", which as an extension would add a folder to the stored path.
        QTest::newRow("no extension, dotted folder") << "/home/ana/fotos.2024/foto" << "";
        QTest::newRow("no dot anywhere") << "/home/ana/foto" << "";
        QTest::newRow("windows folder with dot") << "C:/Users/ana.silva/imagem" << "";
    }
    void extension()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(ProductImageService::extensionOf(path), expected);
    }

    void attachCopiesAndPointsTheProductAtIt()
    {
        Shop shop;
        const Product product = productP1(shop);
        const QString docs = shop.folder.file(QStringLiteral("docs"));
        // The clock moves 60 seconds on after the product was added, so a time set by attach can
        // be told from the moment before.
        shop.clock.advanceMillis(60000);
        ProductImageService service(*shop.db, docs, shop.clock);

        const auto jpg = service.attach(product, writeFile(shop.folder.file(QStringLiteral("in/Foto.JPG")), 10));
        QVERIFY(jpg.isSuccess());
        // The source name is dropped and only its extension kept: "Foto.JPG" for product p1
        // becomes p1.jpg.
        QCOMPARE(jpg.value(), docs + QStringLiteral("/product_images/p1.jpg"));
        QVERIFY(QFileInfo::exists(jpg.value()));

        // The extension is part of the stored name, so a second picture of another type gets a
        // file of its own and does not overwrite the first. The product row then points at the
        // newer one.
        const auto png = service.attach(product, writeFile(shop.folder.file(QStringLiteral("in/x.png")), 20));
        QVERIFY(png.isSuccess());
        QCOMPARE(png.value(), docs + QStringLiteral("/product_images/p1.png"));
        QVERIFY(QFileInfo::exists(jpg.value())); // the older picture stays behind
        QCOMPARE(QFileInfo(png.value()).size(), qint64(20));

        const auto row = shop.db->selectRow(shop.db->products(), QStringLiteral("WHERE id = 'p1'"));
        QCOMPARE(row->imagePath, std::optional<QString>(png.value()));
        QCOMPARE(row->updatedAt.sqlSeconds(), qint64(1740824190));
        // Attaching changes the path and the time of the row, but the version is still 1 after two
        // pictures and no sync operation is queued.
        QCOMPARE(row->version, qint64(1));
        QCOMPARE(shop.count(QStringLiteral("sync_operations")), qint64(0));
    }

    // A picture without an extension in a folder whose name has a dot must
    // still land in the picture folder, named after the product.
    void extensionlessFileInDottedFolderStaysInPictureFolder()
    {
        Shop shop;
        const Product product = productP1(shop);
        const QString docs = shop.folder.file(QStringLiteral("docs"));
        const QString source = writeFile(shop.folder.file(QStringLiteral("fotos.2024/foto")), 5);
        const auto stored = ProductImageService(*shop.db, docs, shop.clock).attach(product, source);
        QVERIFY(stored.isSuccess());
        // Without an extension the stored name is the bare product id, with no dot at its end.
        QCOMPARE(stored.value(), docs + QStringLiteral("/product_images/p1"));
        // Comparing the parent folder catches a name that holds a slash and would put the file
        // somewhere else.
        QCOMPARE(QFileInfo(stored.value()).absolutePath(), docs + QStringLiteral("/product_images"));
        QVERIFY(QFileInfo(stored.value()).isFile());
    }

    void sizeLimitIsTwelveMebibytes_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accepted");
        // 12 * 1024 * 1024 = 12582912, and the limit itself is still accepted. The next row is the
        // first size refused.
        QTest::newRow("exactly 12 MiB") << qint64(12582912) << true;
        QTest::newRow("one byte more") << qint64(12582913) << false;
    }
    void sizeLimitIsTwelveMebibytes()
    {
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        Shop shop;
        const Product product = productP1(shop);
        const QString docs = shop.folder.file(QStringLiteral("docs"));
        const auto result = ProductImageService(*shop.db, docs, shop.clock)
                                .attach(product, writeFile(shop.folder.file(QStringLiteral("big.png")), size));
        QCOMPARE(result.isSuccess(), accepted);
        if (!accepted) {
            QCOMPARE(result.failure().message(), QStringLiteral("A imagem deve ter no máximo 12 MB."));
            // A file that is too large must be turned down without leaving a copy in the picture
            // folder.
            QVERIFY(!QFileInfo::exists(docs + QStringLiteral("/product_images/p1.png")));
        }
    }

    void missingFileIsRefused()
    {
        Shop shop;
        const Product product = productP1(shop);
        const auto result = ProductImageService(*shop.db, shop.folder.file(QStringLiteral("docs")), shop.clock)
                                .attach(product, shop.folder.file(QStringLiteral("none.png")));
        QVERIFY(result.isFailure());
        // A missing source is something the user can put right by choosing another file, so it
        // counts as a validation failure, unlike the storage failure of a folder that cannot be
        // written.
        QVERIFY(result.failure().isValidation());
        QCOMPARE(result.failure().message(), QStringLiteral("A imagem selecionada não existe."));
        QVERIFY(!shop.db->selectRow(shop.db->products())->imagePath);
    }

    void attachingTheStoredPictureAgainKeepsIt()
    {
        Shop shop;
        const Product product = productP1(shop);
        const QString docs = shop.folder.file(QStringLiteral("docs"));
        ProductImageService service(*shop.db, docs, shop.clock);
        const auto first = service.attach(product, writeFile(shop.folder.file(QStringLiteral("a.png")), 42));
        QVERIFY(first.isSuccess());
        // Source and target are now the same file. Removing the target before copying would
        // destroy the only copy, so the size of 42 bytes is checked afterwards.
        const auto again = service.attach(product, first.value());
        QVERIFY(again.isSuccess());
        QCOMPARE(again.value(), first.value());
        QCOMPARE(QFileInfo(first.value()).size(), qint64(42));
    }

    void unwritableFolderIsAStorageFailure()
    {
        Shop shop;
        const Product product = productP1(shop);
        // A file where the documents folder should be.
        const QString docs = writeFile(shop.folder.file(QStringLiteral("docs-file")), 1);
        const auto result = ProductImageService(*shop.db, docs, shop.clock)
                                .attach(product, writeFile(shop.folder.file(QStringLiteral("a.png")), 3));
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isStorage());
        QCOMPARE(result.failure().message(), QStringLiteral("Não foi possível guardar a imagem."));
        // The row still has no picture after the failed copy, so it does not point at a file that
        // was never written.
        QVERIFY(!shop.db->selectRow(shop.db->products())->imagePath);
    }

    // The three states of the picture view: a picture, the placeholder, and
    // the broken-picture icon for anything set that cannot be shown.
    void resolveTellsPictureFromPlaceholderFromBroken_data()
    {
        QTest::addColumn<QString>("imagePath"); // "<none>" for no value
        QTest::addColumn<QString>("expected");  // the kind, and the source for a picture
        // No value and an empty text both mean that no picture was set, so neither may show the
        // broken icon.
        QTest::newRow("no value") << "<none>" << "none";
        QTest::newRow("empty") << "" << "none";
        QTest::newRow("picture file") << "{dir}/p1.png" << "picture file://{dir}/p1.png";
        // The file exists but cannot be decoded, so checking that it exists is not enough to call
        // it a picture.
        QTest::newRow("damaged file") << "{dir}/damaged.png" << "broken";
        QTest::newRow("deleted file") << "{dir}/gone.png" << "broken";
        QTest::newRow("folder") << "{dir}" << "broken";
        QTest::newRow("asset") << "asset://assets/demo/products/x.png"
                               << "picture file://{dir}/assets/demo/products/x.png";
        QTest::newRow("missing asset") << "asset://assets/demo/products/y.png" << "broken";
        QTest::newRow("asset without key") << "asset://" << "broken";
    }
    void resolveTellsPictureFromPlaceholderFromBroken()
    {
        QFETCH(QString, imagePath);
        QFETCH(QString, expected);
        korvane::test::TempFolder folder;
        const QString dir = folder.path();
        // A real image is needed for the rows that expect a picture. QImage picks the format from
        // the .png ending when saving.
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(dir + QStringLiteral("/p1.png")));
        QDir().mkpath(dir + QStringLiteral("/assets/demo/products"));
        QVERIFY(image.save(dir + QStringLiteral("/assets/demo/products/x.png")));
        QFile damaged(dir + QStringLiteral("/damaged.png"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("not a picture at all");
        damaged.close();

        // The table cannot know the temporary folder, so {dir} is filled in here. replace changes
        // the string it is called on, hence the copy of imagePath.
        const std::optional<QString> path =
            imagePath == u"<none>" ? std::nullopt : std::optional<QString>(QString(imagePath).replace(QStringLiteral("{dir}"), dir));
        // The base folder is passed with its trailing slash.
        const ProductPicture picture = ProductImageService::resolve(path, dir + QLatin1Char('/'));
        const QString kind = picture.kind == ProductPicture::Kind::none      ? QStringLiteral("none")
                             : picture.kind == ProductPicture::Kind::picture ? QStringLiteral("picture")
                                                                             : QStringLiteral("broken");
        // Only a picture has a source, so the other two kinds compare as the bare word. A source
        // on a broken picture would show up as extra text and fail the row.
        QCOMPARE(picture.source.isEmpty() ? kind : kind + u' ' + picture.source.toString(),
                 QString(expected).replace(QStringLiteral("{dir}"), dir));
    }
};

// Runs without a GUI application, which is enough because QImage, unlike QPixmap, does not need
// one.
QTEST_GUILESS_MAIN(TestProductImageService)
#include "test_product_image_service.moc"
