/*
 * Builds shop backups in memory and passes them to VaultBackup::prepareRestore, checking what an
 * accepted one leaves on disk and that a refused one leaves no new restore folder. Each backup
 * starts as a real SQLite file whose bytes are read back, goes base64-encoded into a JSON text
 * beside its checksum and pictures, and is then gzipped. The refusal test spoils one thing at a
 * time in that chain and compares the StateError text with the one its row expects.
 */
#include "core/database/app_database.h"
#include "core/network/drive_errors.h"
#include "core/sync/replica/replica_gzip.h"
#include "core/sync/vault_backup.h"
#include "core/utils/json.h"
#include "core/utils/sha256.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace korvane;
using korvane::test::TempFolder;

namespace {

// The bytes of a shop file holding company c1, a product with a picture, and
// settings that must not travel.
QByteArray shopFile(const TempFolder &tmp, const QString &imagePath, int version = 15)
{
    const QString path = tmp.file(QStringLiteral("source.sqlite"));
    {
        // The inner block ends the connection before the file is read below, so the bytes come
        // from a closed database.
        auto db = AppDatabase::openFile(path);
        db->execute(QStringLiteral("INSERT INTO companies (id, created_at, updated_at, device_id, trade_name) "
                                   "VALUES ('c1', 1, 1, 'd', 'Loja')"));
        db->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, "
                                   "image_path) VALUES ('p1', 1, 1, 'd', 'c1', 'Arroz', ?)"),
                    {imagePath});
        // The success test expects only pos.favorites to survive the restore, so a key added here
        // must also be weighed against that test's expected list.
        for (const char *key : {"sync.drive_v2", "sync.replica.clock", "session.current_user", "session.pin_user",
                                "pos.favorites"})
            db->execute(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) VALUES (?, '1', 1)"),
                        {QString::fromLatin1(key)});
        if (version != 15)
            db->execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
        // In WAL mode recent commits can still sit in a separate -wal file. The checkpoint moves
        // them into the main file, and switching to DELETE lets that file stand alone, since its
        // bytes are all the backup carries.
        db->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        db->execute(QStringLiteral("PRAGMA journal_mode = DELETE"));
    }
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The defaults fit the company and database made by shopFile, and a caller overrides one argument
// to spoil one field. An empty checksum means the true SHA-256, taken over the raw database bytes
// and not over their base64 text.
QByteArray sealedContent(const QByteArray &database, const JsonObject &images, qint64 schema = 15,
                         const QString &company = QStringLiteral("c1"), const QString &checksum = {})
{
    const JsonValue json = JsonObject{{QStringLiteral("schema"), schema},
                                      {QStringLiteral("companyId"), company},
                                      {QStringLiteral("database"), QString::fromLatin1(database.toBase64())},
                                      {QStringLiteral("checksum"), checksum.isEmpty() ? sha256Hex(database) : checksum},
                                      {QStringLiteral("images"), images}};
    return replica::gzipAll(json.toJsonText().toUtf8());
}

// The refusal test compares this list before and after the call, so folders left by earlier runs
// do not matter.
QStringList restoreFolders()
{
    return QDir::temp().entryList({QStringLiteral("korvane-restore-drive-*")}, QDir::Dirs);
}

} // namespace

class TestVaultBackup : public QObject {
    Q_OBJECT
private slots:
    void preparedFileHasPicturesAndNoMarks();
    void refusedContentLeavesNothing_data();
    void refusedContentLeavesNothing();
};

void TestVaultBackup::preparedFileHasPicturesAndNoMarks()
{
    TempFolder tmp;
    const QByteArray picture("a small picture");
    // The name is the SHA-256 of the picture plus an extension. The same name stands in the
    // product's image_path and as the key in images, which ties the two together.
    const QString name = sha256Hex(picture) + QStringLiteral(".png");
    const QByteArray content =
        sealedContent(shopFile(tmp, QStringLiteral("vault-assets/") + name),
                      JsonObject{{name, QString::fromLatin1(picture.toBase64())}});
    auto app = AppDatabase::openFile(tmp.file(QStringLiteral("app.sqlite")));
    const QString documents = tmp.file(QStringLiteral("Documents"));
    const QString file = VaultBackup(*app, documents).prepareRestore(content, QStringLiteral("c1"));
    QVERIFY(QFileInfo(QFileInfo(file).absolutePath()).fileName().startsWith(QStringLiteral("korvane-restore-drive-")));

    auto restored = AppDatabase::openFile(file);
    const QString stored = restored->selectSingle(QStringLiteral("SELECT image_path FROM products")).at(0).toText();
    // The path went in relative, under vault-assets/, and must come out as a full path below the
    // given documents folder.
    QVERIFY(stored.startsWith(documents + QStringLiteral("/recovered-assets/")));
    QFile written(stored);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), picture);
    QStringList keys;
    for (const ResultRow &row : restored->select(QStringLiteral("SELECT key FROM app_settings ORDER BY key")))
        keys << row.at(0).toText();
    QCOMPARE(keys, QStringList{QStringLiteral("pos.favorites")});
    // The connection is closed first because Windows refuses to delete an open file. On success
    // the folder stays for the caller, so the test removes it.
    restored.reset();
    QDir(QFileInfo(file).absolutePath()).removeRecursively();
}

void TestVaultBackup::refusedContentLeavesNothing_data()
{
    // kind selects the damage done in the test body, so a new row needs a branch there; a kind
    // without one yields an intact backup.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    const QString foreign = QStringLiteral("O backup pertence a outra loja ou exige uma versão mais recente do Korvane.");
    QTest::newRow("schema 16") << "schema16" << foreign;
    QTest::newRow("schema 0") << "schema0" << foreign;
    QTest::newRow("another shop") << "company" << foreign;
    QTest::newRow("checksum") << "checksum" << "O backup está corrompido.";
    // Schema 9 expects another message than 0 and 16, so it must pass the range check and fail
    // against the version inside the database.
    QTest::newRow("version inside differs") << "identity" << "Identidade do backup inválida.";
    QTest::newRow("name with a folder") << "folder" << "Nome de imagem inválido no backup.";
    QTest::newRow("upper-case name") << "upper" << "Nome de imagem inválido no backup.";
    QTest::newRow("no extension") << "noext" << "Nome de imagem inválido no backup.";
    QTest::newRow("altered picture") << "altered" << "Imagem corrompida.";
}

void TestVaultBackup::refusedContentLeavesNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    TempFolder tmp;
    const QByteArray picture("picture bytes");
    const QString hash = sha256Hex(picture);
    QString name = hash + QStringLiteral(".jpg");
    QByteArray bytes = picture;
    if (kind == QLatin1String("folder"))
        name = QStringLiteral("../") + name;
    else if (kind == QLatin1String("upper"))
        name = hash.toUpper() + QStringLiteral(".jpg");
    else if (kind == QLatin1String("noext"))
        name = hash;
    else if (kind == QLatin1String("altered"))
        bytes = "other bytes";
    // The database names the same picture as images does, so the spoiled name or bytes remain the
    // only reason to refuse.
    const QByteArray database = shopFile(tmp, QStringLiteral("vault-assets/") + name);
    const JsonObject images{{name, QString::fromLatin1(bytes.toBase64())}};
    QByteArray content;
    if (kind == QLatin1String("schema16"))
        content = sealedContent(database, images, 16);
    else if (kind == QLatin1String("schema0"))
        content = sealedContent(database, images, 0);
    else if (kind == QLatin1String("company"))
        content = sealedContent(database, images, 15, QStringLiteral("c2"));
    else if (kind == QLatin1String("checksum"))
        content = sealedContent(database, images, 15, QStringLiteral("c1"), sha256Hex(QByteArray("x")));
    else if (kind == QLatin1String("identity"))
        content = sealedContent(database, images, 9);
    else
        content = sealedContent(database, images);

    // Taken just before the call, so a folder made by prepareRestore and not removed shows up as a
    // difference.
    const QStringList before = restoreFolders();
    auto app = AppDatabase::openFile(tmp.file(QStringLiteral("app.sqlite")));
    try {
        VaultBackup(*app, tmp.file(QStringLiteral("Documents"))).prepareRestore(content, QStringLiteral("c1"));
        QFAIL("the backup was accepted");
    } catch (const StateError &e) {
        QCOMPARE(e.message(), message);
    }
    QCOMPARE(restoreFolders(), before);
}

// The moc output is included below because the Q_OBJECT class is declared in this .cpp and not in
// a header.
QTEST_GUILESS_MAIN(TestVaultBackup)
#include "test_vault_backup.moc"
