// The window shown when the shop's file cannot be opened at start-up: it
// says so in words, and a damaged file is replaced by the newest good backup
// only when the owner asks, the damaged file kept beside it.
#include "app/bootstrap/startup_failure_model.h"
#include "app/theme/theme_controller.h"
#include "core/backup/backup_service.h"
#include "core/database/connection.h"
#include "core/database/app_database.h"
#include "core/database/database_error.h"
#include "core/database/migrations.h"
#include "support/fixtures.h"
#include "ui/support/ui_test_support.h"

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <sqlite3.h>

using namespace korvane;
using namespace korvane::test;

namespace {

// Whether the file passes its check; damage bad enough to stop the check
// counts as failing it.
bool whole(const QString &path)
{
    try {
        return Connection::openFile(path, Connection::Mode::ReadOnly).integrityOk();
    } catch (const DatabaseError &) {
        return false;
    }
}

QQuickItem *findItem(QQuickWindow *window, const QString &name)
{
    for (QQuickItem *item : window->findChildren<QQuickItem *>(name)) {
        if (item->isVisible())
            return item;
    }
    return nullptr;
}

void click(QQuickWindow *window, QQuickItem *item)
{
    QVERIFY(item);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// A shop file and a backup of it in folder/korvane_backups; the shop file is
// then damaged. Returns the rows of the backup.
qint64 damagedShopWithBackup(const QString &active, const QString &backups)
{
    {
        auto db = AppDatabase::openFile(active);
        db->insert(db->companies(), CompaniesCompanion::insert(QStringLiteral("c1"), Timestamp::fromSeconds(100),
                                                                Timestamp::fromSeconds(100), QStringLiteral("dev-1"),
                                                                QStringLiteral("Mercearia Tembe")));
        db->transaction([&] {
            for (int i = 0; i < 60; ++i)
                db->execute(QStringLiteral("INSERT INTO app_settings(key, value_json, updated_at) VALUES (?, ?, 1)"),
                            {QStringLiteral("k%1").arg(i), QStringLiteral("\"%1\"").arg(QString(300, QLatin1Char('x')))});
        });
        if (BackupService(*db).create(backups + QStringLiteral("/manual.sqlite")).isFailure())
            return -1;
    }
    QFile f(active);
    if (!f.open(QIODevice::ReadWrite))
        return -1;
    f.seek(f.size() / 2 / 4096 * 4096);
    f.write(QByteArray(4096, '\x5a'));
    return 60;
}

} // namespace

class StartupFailureTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initUiTestEnvironment(); }
    void cleanup()
    {
        const QStringList messages = UiMessages::take();
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
    }

    void errorsAreShownAsTheirKind_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("kind");
        QTest::newRow("not a database") << SQLITE_NOTADB << "damaged";
        QTest::newRow("corrupt") << SQLITE_CORRUPT << "damaged";
        QTest::newRow("disk full") << SQLITE_FULL << "other";
        QTest::newRow("read only") << SQLITE_READONLY << "other";
    }
    void errorsAreShownAsTheirKind()
    {
        QFETCH(int, code);
        QFETCH(QString, kind);
        const StartupFailureModel model(StartupFailureModel::kindOf(DatabaseError(QStringLiteral("x"), code)), {}, {},
                                        QStringLiteral("pt"));
        QCOMPARE(model.kind(), kind);
        QCOMPARE(StartupFailureModel(StartupFailureModel::kindOf(IntegrityError(QStringLiteral("x"))), {}, {},
                                     QStringLiteral("pt"))
                     .kind(),
                 QStringLiteral("damaged"));
        QCOMPARE(StartupFailureModel(StartupFailureModel::kindOf(std::runtime_error("x")), {}, {}, QStringLiteral("pt"))
                     .kind(),
                 QStringLiteral("other"));
    }

    void damagedFileIsReplacedOnlyWhenAsked();
    void screens_data();
    void screens();
};

void StartupFailureTest::damagedFileIsReplacedOnlyWhenAsked()
{
    TempFolder tmp;
    const QString active = tmp.file(QStringLiteral("data/stock_manager.sqlite"));
    const QString backups = tmp.file(QStringLiteral("korvane_backups"));
    QVERIFY(QDir().mkpath(QFileInfo(active).absolutePath()));
    QVERIFY(QDir().mkpath(backups));
    QCOMPARE(damagedShopWithBackup(active, backups), 60);
    QVERIFY(!whole(active));

    StartupFailureModel failure(StartupFailureModel::Kind::Damaged, active, backups, QStringLiteral("pt"));
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setInitialProperties({{QStringLiteral("failure"), QVariant::fromValue(&failure)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Korvane/StartupFailureWindow.qml")));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    failure.findBackup();

    QVERIFY(findItem(window, QStringLiteral("failureTitle")));
    QCOMPARE(findItem(window, QStringLiteral("failureTitle"))->property("text").toString(),
             QStringLiteral("O ficheiro de dados da loja está danificado"));
    QCOMPARE(findItem(window, QStringLiteral("failurePath"))->property("text").toString(), active);
    QTRY_VERIFY(findItem(window, QStringLiteral("failureRestore")));
    QVERIFY(findItem(window, QStringLiteral("failureBackup"))->property("text").toString().contains(
        QStringLiteral("da loja Mercearia Tembe")));
    // Nothing changed before the owner chose.
    QVERIFY(!whole(active));

    const QByteArray damaged = [&] {
        QFile f(active);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    click(window, findItem(window, QStringLiteral("failureRestore")));
    QTRY_VERIFY(findItem(window, QStringLiteral("failureRestored")));
    QVERIFY(findItem(window, QStringLiteral("failureRestart")));
    QVERIFY(!findItem(window, QStringLiteral("failureRestore")));
    QVERIFY(whole(active));
    {
        Connection restored = Connection::openFile(active, Connection::Mode::ReadOnly);
        QCOMPARE(restored.query(QStringLiteral("SELECT COUNT(*) FROM app_settings WHERE key LIKE 'k%'")).at(0).at(0).toInteger(), 60);
    }
    // The damaged file is kept, byte for byte, where the window says.
    const QStringList kept = QDir(QFileInfo(active).absolutePath())
                                 .entryList({QStringLiteral("stock_manager.sqlite.damaged-*")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QVERIFY(findItem(window, QStringLiteral("failureRestored"))->property("text").toString().contains(kept.first()));
    QFile keptFile(QFileInfo(active).absolutePath() + QLatin1Char('/') + kept.first());
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    QCOMPARE(keptFile.readAll(), damaged);

    QVERIFY(!failure.restartRequested());
    click(window, findItem(window, QStringLiteral("failureRestart")));
    QTRY_VERIFY(failure.restartRequested());
}

void StartupFailureTest::screens_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("language");
    for (const char *scene : {"damaged", "no-backup", "newer"})
        for (int width : {360, 600, 900})
            for (const char *language : {"pt", "en"})
                QTest::addRow("%s-%d-%s", scene, width, language) << QString::fromLatin1(scene) << width
                                                                  << QString::fromLatin1(language);
}

void StartupFailureTest::screens()
{
    QFETCH(QString, scene);
    QFETCH(int, width);
    QFETCH(QString, language);
    TempFolder tmp;
    const QString active = tmp.file(QStringLiteral("data/stock_manager.sqlite"));
    const QString backups = tmp.file(QStringLiteral("korvane_backups"));
    QVERIFY(QDir().mkpath(QFileInfo(active).absolutePath()));
    QVERIFY(QDir().mkpath(backups));
    if (scene == QLatin1String("damaged"))
        QCOMPARE(damagedShopWithBackup(active, backups), 60);

    AppTextTranslator translator;
    translator.setLanguage(language);
    QCoreApplication::installTranslator(&translator);
    StartupFailureModel failure(scene == QLatin1String("newer") ? StartupFailureModel::Kind::Newer
                                                                 : StartupFailureModel::Kind::Damaged,
                                active, backups, language);
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.setInitialProperties({{QStringLiteral("failure"), QVariant::fromValue(&failure)}});
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Korvane/StartupFailureWindow.qml")));
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        QVERIFY(window);
        window->resize(width, 640);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        failure.findBackup();
        if (scene == QLatin1String("damaged"))
            QTRY_VERIFY(findItem(window, QStringLiteral("failureRestore")));
        if (scene == QLatin1String("no-backup"))
            QTRY_VERIFY(findItem(window, QStringLiteral("failureNoBackup")));
        const QImage image = grabSettled(window);
        QVERIFY(!image.isNull());
        const QString dir = QStringLiteral(KORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        QVERIFY(image.save(dir + QStringLiteral("/startup-failure-%1-%2-%3.png").arg(scene).arg(width).arg(language)));
    }
    QCoreApplication::removeTranslator(&translator);
}

QTEST_MAIN(StartupFailureTest)
#include "test_startup_failure.moc"
