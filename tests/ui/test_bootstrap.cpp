// Start-up: the log lines, the order of the jobs, the palette, and the
// integrity check that stops the program.
#include "app/bootstrap/app_logging.h"
#include "app/bootstrap/app_restart_scope.h"
#include "app/bootstrap/bootstrap.h"
#include "app/bootstrap/program_background.h"
#include "app/bootstrap/single_instance.h"
#include "app/bootstrap/startup_screen.h"
#include "core/notifications/local_notification_service.h"
#include "app/provider_container.h"
#include "core/security/pin_hasher.h"
#include "core/security/services/installation_settings.h"
#include "features/onboarding/domain/setup_company.h"
#include "core/database/app_database.h"
#include "core/backup/automatic_backup_scheduler.h"
#include "core/backup/backup_service.h"
#include "core/database/database_error.h"
#include "core/database/database_location.h"
#include "ui/support/ui_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QPromise>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtEndian>
#include <QApplication>
#include <QDateTime>
#include <QStandardPaths>
#include <QSysInfo>

#include <cstdio>

#include <unistd.h>

using namespace korvane;
using namespace korvane::test;

namespace {
// Holds the database worker, as reading a large file does, until released:
// the check queues behind it.
struct WorkerHold {
    std::atomic<bool> released{false};
    void holdWorker(AppDatabase &db)
    {
        db.post([this](AppDatabase &) {
            QElapsedTimer waited;
            waited.start();
            while (!released.load() && waited.elapsed() < 30000)
                QThread::msleep(5);
        });
    }
};

// Start-up over the database open gives, with the worker held until the
// start-up screen is up: seen runs then, while the check waits its turn.
BootstrapOptions slowCheckOptions(std::function<std::shared_ptr<AppDatabase>()> open,
                                  std::shared_ptr<BackgroundServices> background, WorkerHold &hold,
                                  StartupScreen &screen,
                                  std::function<void(QWindow *, const QFuture<void> &check)> seen)
{
    BootstrapOptions options;
    options.openDatabase = [open, &hold] {
        auto db = open();
        hold.holdWorker(*db);
        return db;
    };
    options.background = std::move(background);
    options.installLogging = false;
    options.whileChecking = [&screen, &hold, seen](const QFuture<void> &check) {
        QTimer::singleShot(0, [&screen, &hold, seen, check] {
            QWindow *window = screen.window();
            if (window && QTest::qWaitForWindowExposed(window))
                seen(window, check);
            hold.released = true;
        });
        screen.showUntil(check);
    };
    return options;
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The start-up screen as it is on the display, once it has been drawn.
QImage shownScreen(QWindow *window)
{
    QImage image;
    (void)QTest::qWaitFor([&] {
        image = window->screen()->grabWindow(window->winId()).toImage();
        return !image.isNull() && image.pixelColor(2, 2) != QColor(Qt::black);
    }, 5000);
    return image;
}

// Pixels in area (window coordinates) far from the colour of the screen's
// corner: drawn text or pictures.
int inkIn(const QImage &image, const QRect &area, qreal dpr)
{
    const QColor ground = image.pixelColor(2, 2);
    int ink = 0;
    const QRect pixels(QPoint(int(area.left() * dpr), int(area.top() * dpr)),
                       QPoint(int(area.right() * dpr), int(area.bottom() * dpr)));
    for (int y = pixels.top(); y <= pixels.bottom() && y < image.height(); ++y) {
        for (int x = pixels.left(); x <= pixels.right() && x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - ground.red()) + qAbs(c.green() - ground.green()) + qAbs(c.blue() - ground.blue()) > 150)
                ++ink;
        }
    }
    return ink;
}

// The visible item of the window with this objectName.
QQuickItem *shownItem(QQuickWindow *window, const QString &name)
{
    for (QQuickItem *item : window->findChildren<QQuickItem *>(name)) {
        if (item->isVisible())
            return item;
    }
    return nullptr;
}

// The program itself, with LOCALAPPDATA at localAppData and its home (its
// documents, its automatic backups) in home when given.
// probe: the program says when its first window is up, and ends there.
// Started through wrapper (a program and its arguments) when given.
void startProgramAt(QProcess &program, const QString &localAppData, bool probe, const QString &home = {},
                    const QStringList &wrapper = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LOCALAPPDATA"), localAppData);
    if (!home.isEmpty())
        env.insert(QStringLiteral("HOME"), home);
    if (probe)
        env.insert(QStringLiteral("KORVANE_STARTUP_PROBE"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    if (wrapper.isEmpty())
        program.start(QStringLiteral(KORVANE_EXECUTABLE), {});
    else
        program.start(wrapper.first(), wrapper.mid(1) + QStringList{QStringLiteral(KORVANE_EXECUTABLE)});
}

// The program itself, with its data under folder.
void startProgram(QProcess &program, const TempFolder &folder, bool probe = false)
{
    startProgramAt(program, folder.path(), probe);
}

// The child side of the interrupted restore: the shop under folder restores
// folder/backup.sqlite and stops for good once its work copy is made, so
// the parent can kill it there.
int restoreChild(const QString &folder)
{
    const QString active = folder + QStringLiteral("/Korvane/Data/stock_manager.sqlite");
    auto db = AppDatabase::openFile(active);
    BackupService service(*db);
    service.setPhaseHook([](RestorePhase phase, bool finished) {
        if (phase == RestorePhase::PrepareCopy && finished) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
            for (;;)
                QThread::sleep(1);
        }
    });
    service.restore(folder + QStringLiteral("/backup.sqlite"), active, folder + QStringLiteral("/pre-restore.sqlite"));
    return 1;
}
// The child side of the stopped automatic backup: the shop under folder
// makes its automatic backup into folder/Documents and stops for good once
// part of the copy is written, so the parent can end it there.
int automaticBackupChild(const QString &folder)
{
    auto db = AppDatabase::openFile(folder + QStringLiteral("/Korvane/Data/stock_manager.sqlite"));
    AutomaticBackupScheduler scheduler(*db, kAutomaticBackupsKept, folder + QStringLiteral("/Documents"), Clock::system(), UuidGenerator::instance());
    scheduler.setProgress([](const QString &, qint64 done, qint64 total) {
        if (done > 0 && done < total) {
            std::fputs("copying\n", stdout);
            std::fflush(stdout);
            for (;;)
                QThread::sleep(1);
        }
    });
    scheduler.runIfDue();
    std::fputs("finished\n", stdout);
    return 1;
}
} // namespace

class BootstrapTest : public UiTestCase {
    Q_OBJECT

private slots:
    void initTestCase();

    void formatsLogRecords_data();
    void formatsLogRecords();
    void databaseProviderNeedsTheOverride();
    void firstRunStartsNoSynchronisation();
    void existingShopStartsItsJobs();
    void missingIndexesAreBuiltOnceTheShopIsOpen();
    void loadsTheStoredPalette();
    void programJobsRefreshAlertsAndSetUpNotifications();
    void integrityFailureStopsStartUp();
    void slowCheckShowsTheStartUpScreenFirst();
    void englishStartUpScreenLeavesTheWindowPortuguese();
    void slowCheckOfADamagedFileClosesTheStartUpScreen();
    void largeFileSignsInWhileItsCheckRuns();
    void largeFileThatFailsItsLaterCheckWritesNothing();
    void startUpScreenIsTheFirstFrame();
    void startUpScreen_data();
    void startUpScreen();
    void startUpScreenDrawsTheLogo();
    void startUpScreenBarRuns();
    void startUpScreenClosedBeforeDrawnDoesNotHoldTheStart();
    void programStopsWithTheIntegrityMessage();
    void programRefusesAFileOfANewerVersion();
    void secondStartShowsTheRunningCopy();
    void programSaysWhyItsDataFolderCannotBeUsed_data();
    void programSaysWhyItsDataFolderCannotBeUsed();
    void killedRestoreLeavesNothingAfterTheNextStart();
    void emptiedShopFileIsOfferedItsBackup_data();
    void emptiedShopFileIsOfferedItsBackup();
    void secondStartBringsTheFailureWindowForward();
    void stoppedAutomaticBackupLeavesNothingAfterTheNextStart();

private:
    // A database file that opens but does not pass "PRAGMA quick_check".
    static QString damagedDatabase(const TempFolder &folder);
    std::shared_ptr<RecordingBackground> background_;
};

void BootstrapTest::initTestCase()
{
    initUiTestEnvironment();
}

void BootstrapTest::formatsLogRecords_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("logger");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("line");

    QTest::newRow("warning") << int(QtWarningMsg) << "AppUpdate" << "Verificação falhou"
                             << "WARNING AppUpdate: Verificação falhou";
    QTest::newRow("info") << int(QtInfoMsg) << "Sync" << "ok" << "INFO Sync: ok";
    QTest::newRow("critical") << int(QtCriticalMsg) << "Backup" << "falhou" << "SEVERE Backup: falhou";
    QTest::newRow("below info prints nothing") << int(QtDebugMsg) << "AppUpdate" << "detalhe" << QString();
}

void BootstrapTest::formatsLogRecords()
{
    QFETCH(int, type);
    QFETCH(QString, logger);
    QFETCH(QString, message);
    QFETCH(QString, line);

    const auto formatted = formatLogRecord(QtMsgType(type), logger.toUtf8().constData(), message);
    QCOMPARE(formatted.has_value(), !line.isNull());
    if (formatted)
        QCOMPARE(*formatted, line);
}

void BootstrapTest::databaseProviderNeedsTheOverride()
{
    ProviderContainer container(ProviderContainer::Overrides{});
    try {
        container.database();
        QFAIL("the database was handed out without an override");
    } catch (const std::logic_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Database provider requires a bootstrap override"));
    }
}

void BootstrapTest::firstRunStartsNoSynchronisation()
{
    ShopFixture shop;
    auto background = std::make_shared<RecordingBackground>();
    BootstrapOptions options;
    options.openDatabase = [db = shop.db()] { return db; };
    options.background = background;
    options.installLogging = false;
    auto container = bootstrap(options);

    QCOMPARE(background->notifications, 1);
    QCOMPARE(background->backups, 1);
    QCOMPARE(background->backupsKept, 10);
    shop.db()->waitForIdle();
    QTest::qWait(50);
    QCOMPARE(background->syncs, 0);
    QCOMPARE(background->alertRefreshes, 0);

    auto *timer = container->findChild<QTimer *>(QStringLiteral("alertRefreshTimer"));
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 21600 * 1000);
    QCOMPARE(container->databasePointer(), shop.db());
    QCOMPARE(container->router()->location(), QStringLiteral("/"));
}

void BootstrapTest::existingShopStartsItsJobs()
{
    ShopFixture shop;
    const QString company = shop.addCompany();
    auto background = std::make_shared<RecordingBackground>();
    BootstrapOptions options;
    options.openDatabase = [db = shop.db()] { return db; };
    options.background = background;
    options.installLogging = false;
    auto container = bootstrap(options);

    QCOMPARE(background->syncs, 1);
    QTRY_COMPARE(background->alertRefreshes, 1);
    QCOMPARE(background->lastCompanyId, company);
    QCOMPARE(background->lastDeviceId, QStringLiteral("device-abcd"));

    // Each tick of the timer refreshes again (the tick brought forward).
    auto *timer = container->findChild<QTimer *>(QStringLiteral("alertRefreshTimer"));
    QVERIFY(timer);
    timer->start(1);
    QTRY_VERIFY(background->alertRefreshes >= 2);
    timer->stop();
}

// The first open after an upgrade: the indexes the file lacks are built
// after the start, one by one, and the shop's files and jobs go on meanwhile.
void BootstrapTest::missingIndexesAreBuiltOnceTheShopIsOpen()
{
    TempFolder tmp;
    DatabaseLocation where;
    where.environment = [](const char *) { return QString(); };
    where.applicationSupportDirectory = tmp.file(QStringLiteral("appdata"));
    where.documentsDirectory = tmp.file(QStringLiteral("Documents"));
    {
        auto db = AppDatabase::openFile(activeDatabaseFile(where));
        db->execute(QStringLiteral("INSERT INTO companies (id, created_at, updated_at, device_id, trade_name) "
                                   "VALUES ('c1', 1, 1, 'd', 'Loja')"));
        db->execute(QStringLiteral("DROP INDEX idx_sales_finance"));
        db->execute(QStringLiteral("DROP INDEX idx_sale_items_sold"));
    }
    auto background = std::make_shared<RecordingBackground>();
    BootstrapOptions options;
    options.openDatabase = [where] { return AppDatabase::open(where); };
    options.background = background;
    options.installLogging = false;
    auto container = bootstrap(options);
    StartupWork *work = container->startupWork();
    QCOMPARE(work->indexesTotal(), 2);
    // The shop's jobs did not wait for them.
    QCOMPARE(background->syncs, 1);
    QTRY_VERIFY(!work->indexing());
    QCOMPARE(work->indexesDone(), 2);
    auto db = container->databasePointer();
    QCOMPARE(db->run([](AppDatabase &d) {
                   return d.selectSingle(QStringLiteral("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'index' AND "
                                                        "name IN ('idx_sales_finance', 'idx_sale_items_sold')"))
                       .at(0)
                       .toInteger();
               }).result(),
             qint64(2));
    QVERIFY(db->pendingUpkeep().isEmpty());
}

void BootstrapTest::loadsTheStoredPalette()
{
    ShopFixture shop;
    shop.setSetting(QStringLiteral("appearance.palette"), QStringLiteral("4294901760,4279944921,4278255360"));
    BootstrapOptions options;
    options.openDatabase = [db = shop.db()] { return db; };
    options.installLogging = false;
    auto container = bootstrap(options);
    QCOMPARE(container->theme()->palette(), AppPalette(0xFFFF0000, 0xFF1AC6D9, 0xFF00FF00));
}

void BootstrapTest::programJobsRefreshAlertsAndSetUpNotifications()
{
    ShopFixture shop;
    const QString company = shop.addCompany();
    shop.db()->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, "
                                      "minimum_stock_milli) VALUES ('p1', 1, 1, 'd', ?, 'Arroz 5 kg', 5000)"),
                       {company});
    LocalNotificationService notifications(NotificationFacility::silent());
    BootstrapOptions options;
    options.openDatabase = [db = shop.db()] { return db; };
    options.background = std::make_shared<ProgramBackgroundServices>(&notifications);
    options.installLogging = false;
    auto container = bootstrap(options);

    // Both jobs run without holding up start-up, then leave their mark.
    QTRY_VERIFY(notifications.initialized());
    QTRY_COMPARE(shop.db()->selectSingle(QStringLiteral("SELECT COUNT(*) n FROM notifications WHERE type='low_stock' "
                                                        "AND entity_id='p1'")).integer(u"n"),
                 qint64(1));
    // The synchronisation and the automatic backup it started end before
    // the shop's folder goes, not in the middle of the next test.
    QVERIFY(waitForFuture(options.background->stopSynchronization(*shop.db()), 30000));
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    shop.db()->waitForIdle();
}

QString BootstrapTest::damagedDatabase(const TempFolder &folder)
{
    const QString path = folder.file(QStringLiteral("damaged.sqlite"));
    {
        auto db = AppDatabase::openFile(path);
        db->execute(QStringLiteral("PRAGMA journal_mode=DELETE"));
    }
    // One page more than the tables use: SQLite reports it as never used.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return {};
    QByteArray header = file.read(100);
    const quint32 pageSize = qFromBigEndian<quint16>(header.constData() + 16) == 1
                                 ? 65536u
                                 : qFromBigEndian<quint16>(header.constData() + 16);
    const quint32 pages = qFromBigEndian<quint32>(header.constData() + 28);
    qToBigEndian<quint32>(pages + 1, header.data() + 28);
    file.seek(0);
    file.write(header);
    file.seek(qint64(pages) * pageSize);
    file.write(QByteArray(int(pageSize), '\0'));
    file.close();
    return path;
}

void BootstrapTest::integrityFailureStopsStartUp()
{
    TempFolder folder;
    const QString path = damagedDatabase(folder);
    QVERIFY(!path.isEmpty());
    auto background = std::make_shared<RecordingBackground>();
    BootstrapOptions options;
    options.openDatabase = [path] { return AppDatabase::openFile(path); };
    options.background = background;
    options.installLogging = false;
    try {
        auto container = bootstrap(options);
        QFAIL("start-up went on with a damaged database");
    } catch (const std::exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("SQLite integrity validation failed"));
    }
    // Nothing after the check ran.
    QCOMPARE(background->notifications, 0);
    QCOMPARE(background->backups, 0);
}

void BootstrapTest::programStopsWithTheIntegrityMessage()
{
    TempFolder folder;
    const QString damaged = damagedDatabase(folder);
    const QString dataFolder = folder.file(QStringLiteral("Korvane/Data"));
    QVERIFY(QDir().mkpath(dataFolder));
    QVERIFY(QFile::rename(damaged, dataFolder + QStringLiteral("/stock_manager.sqlite")));
    const QByteArray asFound = bytesOf(dataFolder + QStringLiteral("/stock_manager.sqlite"));

    // The console gets the line; the owner, who started from an icon, a window.
    QProcess program;
    startProgram(program, folder, true);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QVERIFY2(program.readAllStandardError().contains("SQLite integrity validation failed"), "message missing");
    QVERIFY(program.readAllStandardOutput().contains("failure-window damaged"));
    // Nothing is restored or moved without the owner asking, and the file
    // is as it was found: not even its journal was switched.
    QCOMPARE(bytesOf(dataFolder + QStringLiteral("/stock_manager.sqlite")), asFound);
    QCOMPARE(QDir(dataFolder).entryList({QStringLiteral("*.damaged-*")}, QDir::Files), QStringList());
}

void BootstrapTest::programRefusesAFileOfANewerVersion()
{
    TempFolder folder;
    const QString dataFolder = folder.file(QStringLiteral("Korvane/Data"));
    QVERIFY(QDir().mkpath(dataFolder));
    const QString path = dataFolder + QStringLiteral("/stock_manager.sqlite");
    {
        auto db = AppDatabase::openFile(path);
        db->execute(QStringLiteral("PRAGMA user_version = 16"));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    QProcess program;
    startProgram(program, folder, true);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 1);
    QVERIFY2(program.readAllStandardError().contains("comes from a newer version of Korvane"), "message missing");
    QVERIFY(program.readAllStandardOutput().contains("failure-window newer"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
}

// A double-click too many: the second copy brings the first one's window
// forward and ends; it never opens the shop's file next to the first.
void BootstrapTest::secondStartShowsTheRunningCopy()
{
    TempFolder folder;
    QProcess first;
    startProgram(first, folder);
    QVERIFY(first.waitForStarted(30000));
    // The first copy answers once its window is up.
    SingleInstance probe(folder.path() + QStringLiteral("/Korvane/Data"));
    QVERIFY(QTest::qWaitFor([&] { return probe.showRunningCopy(1000); }, 30000));

    QProcess second;
    startProgram(second, folder);
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    const QByteArray said = second.readAllStandardError();
    QVERIFY2(said.contains("already open"), said.constData());
    QVERIFY2(said.contains("brought forward"), said.constData());
    QCOMPARE(first.state(), QProcess::Running);

    first.terminate();
    if (!first.waitForFinished(30000)) {
        first.kill();
        first.waitForFinished(30000);
    }
    // Ended by a signal, it left its channel in the temporary folder, as a
    // crashed copy does (the next copy on the folder would clear it).
    QLocalServer::removeServer(SingleInstance::channelName(folder.path() + QStringLiteral("/Korvane/Data")));
}

void BootstrapTest::programSaysWhyItsDataFolderCannotBeUsed_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("staleLock");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("read-only") << "read-only" << false << QByteArray("failure-window folder read-only");
    // A copy that crashed left its lock; the folder became read-only since.
    QTest::newRow("read-only, with a lock left behind") << "read-only" << true
                                                        << QByteArray("failure-window folder read-only");
    QTest::newRow("cannot be made") << "no-folder" << false << QByteArray("failure-window folder no-folder");
}

// Never "already open" when no copy runs: the window says why in words.
void BootstrapTest::programSaysWhyItsDataFolderCannotBeUsed()
{
    QFETCH(QString, folder);
    QFETCH(bool, staleLock);
    QFETCH(QByteArray, said);
    TempFolder tmp;
    QString localAppData = tmp.path();
    QStringList wrapper;
    const QString data = tmp.file(QStringLiteral("Korvane/Data"));
    if (folder == QLatin1String("read-only")) {
        QVERIFY(QDir().mkpath(data));
        if (staleLock) {
            QFile lock(data + QStringLiteral("/korvane.lock"));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write("999999\nkorvane\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        }
        QVERIFY(QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ExeGroup));
        // Root writes anywhere; the program runs without that privilege.
        if (::geteuid() == 0) {
            if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
                QSKIP("running as root without setpriv: the folder cannot be made read-only");
            wrapper = {QStringLiteral("setpriv"), QStringLiteral("--bounding-set"),
                       QStringLiteral("-dac_override,-dac_read_search,-fowner"), QStringLiteral("--")};
        }
    } else {
        QFile file(tmp.file(QStringLiteral("a-file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        localAppData = file.fileName();
    }

    QProcess program;
    startProgramAt(program, localAppData, true, tmp.path(), wrapper);
    QVERIFY(program.waitForFinished(30000));
    QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray out = program.readAllStandardOutput();
    const QByteArray err = program.readAllStandardError();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QVERIFY2(out.contains(said), out.constData());
    QVERIFY2(!err.contains("already open"), err.constData());
    QVERIFY2(err.contains("Korvane could not start: The data folder"), err.constData());
    QVERIFY(!QFile::exists(data + QStringLiteral("/stock_manager.sqlite")));
}

// Killed while its work copy of the backup was being made, the restore left
// that copy in the data folder; the next start removes it and opens the shop.
void BootstrapTest::killedRestoreLeavesNothingAfterTheNextStart()
{
    TempFolder tmp;
    const QString data = tmp.file(QStringLiteral("Korvane/Data"));
    QVERIFY(QDir().mkpath(data));
    {
        auto db = AppDatabase::openFile(data + QStringLiteral("/stock_manager.sqlite"));
        db->insert(db->companies(), CompaniesCompanion::insert(QStringLiteral("c1"), Timestamp::fromSeconds(100),
                                                                Timestamp::fromSeconds(100), QStringLiteral("dev-1"),
                                                                QStringLiteral("Mercearia Tembe")));
        QVERIFY(BackupService(*db).create(tmp.file(QStringLiteral("backup.sqlite"))).isSuccess());
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVANE_RESTORE_CHILD"), tmp.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(30000));
    QByteArray out;
    while (!out.contains("ready")) {
        QVERIFY2(child.waitForReadyRead(30000), out.constData());
        out += child.readAllStandardOutput();
    }
    child.kill(); // SIGKILL
    QVERIFY(child.waitForFinished(30000));
    const auto workFolders = [&] {
        return QDir(data).entryList({QStringLiteral(".korvane-restore-*")}, QDir::Dirs | QDir::Hidden);
    };
    QCOMPARE(workFolders().size(), 1);

    QProcess program;
    startProgramAt(program, tmp.path(), true, tmp.path());
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(program.readAllStandardOutput().contains("window-frame-ms"), "the window did not come up");
    QVERIFY(workFolders().isEmpty());
    auto db = AppDatabase::openFile(data + QStringLiteral("/stock_manager.sqlite"));
    QCOMPARE(db->selectSingle(QStringLiteral("SELECT id FROM companies")).at(0).toText(), QStringLiteral("c1"));
}

// While the check runs the start-up screen is up and nothing of the shop
// has been read or started; then the application window replaces it.
void BootstrapTest::slowCheckShowsTheStartUpScreenFirst()
{
    ShopFixture shop;
    shop.addCompany();
    shop.setSetting(QStringLiteral("appearance.palette"), QStringLiteral("4294901760,4279944921"));
    auto background = std::make_shared<RecordingBackground>();
    WorkerHold hold;
    StartupScreen screen(QStringLiteral("pt"));
    bool stepDrawn = false;
    bool checkRunningOnScreen = false;
    int jobsStartedOnScreen = -1;

    BootstrapOptions options = slowCheckOptions(
        [db = shop.db()] { return db; }, background, hold, screen,
        [&](QWindow *window, const QFuture<void> &check) {
            stepDrawn = inkIn(shownScreen(window), screen.layout().step, window->devicePixelRatio()) > 20;
            checkRunningOnScreen = !check.isFinished();
            jobsStartedOnScreen = background->notifications + background->backups + background->syncs;
        });
    std::unique_ptr<ProviderContainer> container = bootstrap(options);

    QVERIFY(stepDrawn);
    QVERIFY(checkRunningOnScreen);
    QCOMPARE(jobsStartedOnScreen, 0);
    QCOMPARE(screen.step(), QStringLiteral("A abrir os dados da loja…"));
    // Start-up then goes on as before: the stored palette, the jobs.
    QCOMPARE(container->theme()->palette(), AppPalette(0xFFFF0000, 0xFF1AC6D9, 0xFF2F6BFF));
    QCOMPARE(background->notifications, 1);
    QCOMPARE(background->syncs, 1);

    QVERIFY(screen.window());
    AppRestartScope root(std::move(container));
    QVERIFY(root.show());
    QVERIFY(root.window() != screen.window());
    QCOMPARE(root.window()->objectName(), QStringLiteral("korvaneWindow"));
    screen.closeWhenShown(root.window());
    QVERIFY(QTest::qWaitForWindowExposed(root.window()));
    QTRY_VERIFY(!screen.window());
    QVERIFY(root.window()->isVisible());
}

void BootstrapTest::slowCheckOfADamagedFileClosesTheStartUpScreen()
{
    TempFolder folder;
    const QString path = damagedDatabase(folder);
    QVERIFY(!path.isEmpty());
    auto background = std::make_shared<RecordingBackground>();
    WorkerHold hold;
    StartupScreen screen(QStringLiteral("en"));
    bool screenShown = false;
    {
        // A file already in the write-ahead journal, as a running shop's is:
        // it opens, and only the check finds the damage.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(18));
        QCOMPARE(file.write(QByteArray("\x02\x02", 2)), qint64(2));
    }
    const BootstrapOptions options = slowCheckOptions(
        [path] { return AppDatabase::openFile(path); }, background, hold, screen,
        [&](QWindow *, const QFuture<void> &) { screenShown = true; });
    try {
        auto container = bootstrap(options);
        QFAIL("start-up went on with a damaged database");
    } catch (const IntegrityError &) {
    }
    QVERIFY(screenShown);
    QCOMPARE(background->notifications, 0);
    // The failure window comes next, with the screen gone.
    screen.close();
    QVERIFY(!screen.window());
}

// The start-up screen speaks the computer's language, but every start of the
// program is Portuguese: the sign-in page loaded behind an English screen too.
void BootstrapTest::englishStartUpScreenLeavesTheWindowPortuguese()
{
    ShopFixture shop;
    shop.addCompany();
    const QString role = shop.addRole(QStringLiteral("Caixa"), {QStringLiteral("sales.create")});
    const QString ana = shop.addUser(QStringLiteral("Ana"), role);
    // With a PIN the sign-in card asks for it (without, the only user would open at once).
    const PinDigest pin = PinHasher().hash(QStringLiteral("2468"));
    shop.db()->execute(QStringLiteral("UPDATE users SET pin_hash = ?, pin_salt = ? WHERE id = ?"),
                       {pin.hash(), pin.salt(), ana});
    auto background = std::make_shared<RecordingBackground>();
    WorkerHold hold;
    StartupScreen screen(QStringLiteral("en"));
    std::unique_ptr<ProviderContainer> container = bootstrap(
        slowCheckOptions([db = shop.db()] { return db; }, background, hold, screen, [](QWindow *, auto &) {}));
    QCOMPARE(screen.step(), QStringLiteral("Opening the shop's data…"));
    QCOMPARE(container->theme()->language(), QStringLiteral("pt"));

    AppRestartScope root(std::move(container));
    QVERIFY(root.show());
    QVERIFY(QTest::qWaitForWindowExposed(root.window()));
    QTRY_VERIFY(shownItem(root.window(), QStringLiteral("greeting")));
    QVERIFY(screen.window());
    const auto greeting = [&] { return shownItem(root.window(), QStringLiteral("greeting"))->property("text"); };
    QTRY_COMPARE(greeting().toString(), QStringLiteral("Olá, Ana"));
    screen.closeWhenShown(root.window());
    QTRY_VERIFY(!screen.window());
    QCOMPARE(greeting().toString(), QStringLiteral("Olá, Ana"));
}

// A file past the start's bound (here every file): the sign-in does not wait
// for the whole file's check; the foot of the window says it runs and that
// changes wait; the changes and the jobs that write wait for it to pass.
void BootstrapTest::largeFileSignsInWhileItsCheckRuns()
{
    ShopFixture shop;
    shop.addCompany();
    const QString role = shop.addRole(QStringLiteral("Caixa"), {QStringLiteral("sales.create")});
    shop.addUser(QStringLiteral("Ana"), role);
    shop.addUser(QStringLiteral("Bento"), role);
    // Opened before: its default seller exists.
    ensureDefaultSeller(*shop.db(), DefaultSellerAccount::withDefaults(InstallationSettings()), UuidGenerator::instance(), Clock::system());
    auto background = std::make_shared<RecordingBackground>();
    std::atomic<bool> released{false};
    BootstrapOptions options;
    options.openDatabase = [db = shop.db()] { return db; };
    options.background = background;
    options.installLogging = false;
    options.wholeCheckAtStartBytes = 1;
    options.wholeCheck = [&released](AppDatabase &d, std::atomic<qint64> *read) {
        QElapsedTimer waited;
        waited.start();
        while (!released.load() && waited.elapsed() < 60000)
            QThread::msleep(5);
        d.checkWholeFile(read);
    };
    std::unique_ptr<ProviderContainer> container = bootstrap(options);
    StartupWork *work = container->startupWork();
    QVERIFY(work->checking());
    QCOMPARE(background->notifications, 1);
    QCOMPARE(background->syncs + background->backups + background->alertRefreshes, 0);

    AppRestartScope root(std::move(container));
    QVERIFY(root.show());
    QVERIFY(QTest::qWaitForWindowExposed(root.window()));
    QTRY_VERIFY(shownItem(root.window(), QStringLiteral("greeting")));
    QQuickItem *said = shownItem(root.window(), QStringLiteral("startupWorkText"));
    QVERIFY(said);
    QVERIFY2(said->property("text").toString().startsWith(QStringLiteral("A verificar o arquivo da loja: ")),
             qPrintable(said->property("text").toString()));
    QVERIFY(!grabSettled(root.window()).isNull());

    QFuture<void> change = shop.db()->run([](AppDatabase &d) {
        d.execute(QStringLiteral("INSERT INTO app_settings(key, value_json, updated_at) VALUES ('held', '1', 1)"));
    });
    QVERIFY(!QTest::qWaitFor([&] { return change.isFinished(); }, 300));
    QCOMPARE(background->backups, 0);

    released = true;
    QTRY_VERIFY(change.isFinished());
    QTRY_VERIFY(!shownItem(root.window(), QStringLiteral("startupWorkText")));
    QVERIFY(!work->checking());
    QTRY_COMPARE(background->backups, 1);
    QCOMPARE(background->syncs, 1);
    QTRY_COMPARE(background->alertRefreshes, 1);
}

// Damage past the tables the sign-in reads: the start goes on, the later
// check fails and says so to the program (which then shows its failure
// window); no job that writes started and not a byte was written.
void BootstrapTest::largeFileThatFailsItsLaterCheckWritesNothing()
{
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("shop.sqlite"));
    qint64 auditPage = 0;
    {
        auto db = AppDatabase::openFile(path);
        db->execute(QStringLiteral("INSERT INTO companies (id, created_at, updated_at, device_id, trade_name) "
                                   "VALUES ('c1', 1, 1, 'd', 'Loja')"));
        db->transaction([&] {
            for (int i = 0; i < 400; ++i)
                db->execute(QStringLiteral("INSERT INTO audit_logs (id, company_id, action, entity_type, entity_id, "
                                           "device_id, created_at, after_json) VALUES (?, 'c1', 'a', 'e', 'x', 'd', "
                                           "1, ?)"),
                            {QStringLiteral("a%1").arg(i), QString(300, QLatin1Char('y'))});
        });
        db->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        // A page of audit rows: nothing the open itself reads.
        auditPage = db->selectSingle(QStringLiteral("SELECT MAX(pageno) FROM dbstat WHERE name = 'audit_logs' AND "
                                                    "pagetype = 'leaf'"))
                        .at(0)
                        .toInteger();
    }
    QVERIFY(auditPage > 1);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek((auditPage - 1) * 4096));
        QCOMPARE(file.write(QByteArray(4096, '\x5a')), qint64(4096));
    }
    const QByteArray asFound = bytesOf(path);
    auto background = std::make_shared<RecordingBackground>();
    std::exception_ptr failure;
    BootstrapOptions options;
    options.openDatabase = [path] { return AppDatabase::openFile(path); };
    options.background = background;
    options.installLogging = false;
    options.wholeCheckAtStartBytes = 1;
    options.lateCheckFailed = [&failure](std::exception_ptr error) { failure = error; };
    {
        std::unique_ptr<ProviderContainer> container = bootstrap(options);
        QTRY_VERIFY(failure != nullptr);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, std::rethrow_exception(failure));
        QVERIFY(!container->startupWork()->checking());
        QVERIFY_THROWS_EXCEPTION(DatabaseError, container->database().run([](AppDatabase &d) {
            d.execute(QStringLiteral("UPDATE companies SET trade_name = 'Outra'"));
        }).waitForFinished());
    }
    QCOMPARE(background->syncs + background->backups + background->alertRefreshes, 0);
    QCOMPARE(bytesOf(path), asFound);
}

// Even a new shop's start draws the start-up screen first: the application
// window's first frame comes after the program's first one.
void BootstrapTest::startUpScreenIsTheFirstFrame()
{
    TempFolder folder;
    QProcess program;
    startProgram(program, folder, true);
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    qint64 first = -1, window = -1;
    for (const QByteArray &line : program.readAllStandardOutput().split('\n')) {
        if (line.startsWith("first-frame-ms "))
            first = line.mid(15).toLongLong();
        else if (line.startsWith("window-frame-ms "))
            window = line.mid(16).toLongLong();
    }
    QVERIFY(first >= 0);
    QVERIFY2(first < window, qPrintable(QStringLiteral("%1 / %2").arg(first).arg(window)));
}

void BootstrapTest::startUpScreen_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("step");
    for (int width : {360, 600, 900, 1280}) {
        QTest::addRow("%d-pt", width) << width << "pt" << "A abrir os dados da loja…";
        QTest::addRow("%d-en", width) << width << "en" << "Opening the shop's data…";
    }
}

void BootstrapTest::startUpScreen()
{
    QFETCH(int, width);
    QFETCH(QString, language);
    QFETCH(QString, step);
    StartupScreen screen(language);
    QPromise<void> check;
    check.start();
    QImage image;
    StartupLayout layout;
    qreal dpr = 1;
    QTimer::singleShot(0, [&] {
        QWindow *window = screen.window();
        if (window && QTest::qWaitForWindowExposed(window)) {
            window->resize(width, 640);
            (void)QTest::qWaitFor([&] { return window->width() == width; }, 30000);
            // Drawn again at its new size.
            QTest::qWait(100);
            image = shownScreen(window);
            layout = screen.layout();
            dpr = window->devicePixelRatio();
        }
        check.finish();
    });
    screen.showUntil(check.future());
    QCOMPARE(screen.step(), step);
    QVERIFY(!image.isNull());
    QCOMPARE(image.width(), int(width * dpr));
    // Every part within the window, each below the last, each drawn.
    const QRect window(0, 0, width, 640);
    const QList<QRect> parts{layout.logo, layout.title, layout.step, layout.bar, layout.hint};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QVERIFY2(window.contains(parts[i]), qPrintable(QString::number(i)));
        if (i > 0)
            QVERIFY(parts[i].top() > parts[i - 1].bottom());
        if (parts[i] != layout.bar)
            QVERIFY2(inkIn(image, parts[i], dpr) > 20, qPrintable(QString::number(i)));
    }
    const QString dir = QStringLiteral(KORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    QVERIFY(image.save(dir + QStringLiteral("/startup-screen-%1-%2.png").arg(width).arg(language)));
}

// The logo is drawn where it stands, in its own colours.
void BootstrapTest::startUpScreenDrawsTheLogo()
{
    StartupScreen screen(QStringLiteral("pt"));
    QPromise<void> check;
    check.start();
    QImage image;
    QRect logo;
    qreal dpr = 1;
    QTimer::singleShot(0, [&] {
        QWindow *window = screen.window();
        if (window && QTest::qWaitForWindowExposed(window)) {
            image = shownScreen(window);
            logo = screen.layout().logo;
            dpr = window->devicePixelRatio();
        }
        check.finish();
    });
    screen.showUntil(check.future());
    QVERIFY(!image.isNull());
    QCOMPARE(logo.size(), QSize(72, 72));
    // Left of the letter, the logo is blue, not the screen's pale background.
    const QPointF middle(logo.left() + logo.width() * 0.12, logo.top() + logo.height() / 2.0);
    const QColor drawn = image.pixelColor(int(middle.x() * dpr), int(middle.y() * dpr));
    const QColor background = image.pixelColor(2, 2);
    QVERIFY2(qAbs(drawn.blue() - drawn.red()) > 60, qPrintable(drawn.name()));
    QVERIFY2(qAbs(background.blue() - background.red()) < 30, qPrintable(background.name()));
}

// The bar runs while the work does: the shop sees the program is not stuck.
void BootstrapTest::startUpScreenBarRuns()
{
    StartupScreen screen(QStringLiteral("en"));
    QPromise<void> check;
    check.start();
    QList<QImage> bars;
    QTimer::singleShot(0, [&] {
        QWindow *window = screen.window();
        if (window && QTest::qWaitForWindowExposed(window)) {
            const qreal dpr = window->devicePixelRatio();
            const QRect bar = screen.layout().bar;
            const QRect pixels(int(bar.left() * dpr), int(bar.top() * dpr), int(bar.width() * dpr),
                               int(bar.height() * dpr));
            for (int i = 0; i < 3; ++i) {
                bars.append(shownScreen(window).copy(pixels));
                QTest::qWait(300);
            }
        }
        check.finish();
    });
    screen.showUntil(check.future());
    QCOMPARE(bars.size(), 3);
    QVERIFY(bars[0] != bars[1] || bars[1] != bars[2]);
}

// A screen closed before it was ever drawn will not be: the start goes on
// once the work ends, instead of waiting for that frame for good.
void BootstrapTest::startUpScreenClosedBeforeDrawnDoesNotHoldTheStart()
{
    StartupScreen screen(QStringLiteral("pt"));
    QPromise<void> check;
    check.start();
    QTimer::singleShot(0, [&] { screen.window()->close(); });
    QTimer::singleShot(300, [&] { check.finish(); });
    bool held = false;
    QTimer guard;
    guard.setSingleShot(true);
    // Ends the screen's own loop from outside, as only a stuck start needs.
    QObject::connect(&guard, &QTimer::timeout, [&held] {
        held = true;
        QCoreApplication::exit(0);
    });
    guard.start(10000);
    screen.showUntil(check.future());
    QVERIFY(!held);
    QVERIFY(check.future().isFinished());
}

void BootstrapTest::emptiedShopFileIsOfferedItsBackup_data()
{
    QTest::addColumn<QString>("backupIn");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("backups folder") << "Documents/korvane_backups" << QByteArray("failure-window empty");
    QTest::newRow("saved by hand in Documents") << "Documents" << QByteArray("failure-window empty");
    // Nothing to offer: still a window, where the owner may start a new shop.
    QTest::newRow("no backup") << QString() << QByteArray("failure-window empty");
}

// An emptied shop file opened as a new shop, and once that shop was set up
// the old shop's backups were refused as another shop's: the file is shown
// as empty, with what can take its place, and left as found.
void BootstrapTest::emptiedShopFileIsOfferedItsBackup()
{
    QFETCH(QString, backupIn);
    QFETCH(QByteArray, said);
    TempFolder tmp;
    const QString data = tmp.file(QStringLiteral("Korvane/Data"));
    const QString active = data + QStringLiteral("/stock_manager.sqlite");
    QVERIFY(QDir().mkpath(data));
    {
        auto db = AppDatabase::openFile(active);
        db->insert(db->companies(), CompaniesCompanion::insert(QStringLiteral("c1"), Timestamp::fromSeconds(100),
                                                                Timestamp::fromSeconds(100), QStringLiteral("dev-1"),
                                                                QStringLiteral("Mercearia Tembe")));
        if (!backupIn.isEmpty()) {
            QVERIFY(QDir().mkpath(tmp.file(backupIn)));
            QVERIFY(BackupService(*db).create(tmp.file(backupIn + QStringLiteral("/backup.sqlite"))).isSuccess());
        }
    }
    for (const char *log : {"-wal", "-shm"})
        QFile::remove(active + QLatin1String(log));
    QVERIFY(QFile::resize(active, 0));

    QProcess program;
    startProgramAt(program, tmp.path(), true, tmp.path());
    QVERIFY(program.waitForFinished(30000));
    const QByteArray out = program.readAllStandardOutput();
    QVERIFY2(out.contains(said), out.constData());
    QCOMPARE(program.exitCode(), 1);
    QVERIFY(program.readAllStandardError().contains("The shop's data file is empty"));
    QCOMPARE(QFileInfo(active).size(), qint64(0));
    QCOMPARE(QDir(data).entryList({QStringLiteral("*.damaged-*")}, QDir::Files), QStringList());
}

// A second start while the failure window is up: that window comes
// forward, and the second start says so.
void BootstrapTest::secondStartBringsTheFailureWindowForward()
{
    TempFolder tmp;
    const QString data = tmp.file(QStringLiteral("Korvane/Data"));
    QVERIFY(QDir().mkpath(data));
    QFile emptied(data + QStringLiteral("/stock_manager.sqlite"));
    QVERIFY(emptied.open(QIODevice::WriteOnly));
    emptied.close();

    QProcess first;
    startProgramAt(first, tmp.path(), false, tmp.path());
    QVERIFY(first.waitForStarted(30000));
    // Answered "shown" only once a window is there to bring forward.
    SingleInstance probe(data);
    QVERIFY(QTest::qWaitFor([&] { return probe.showRunningCopy(1000); }, 30000));

    QProcess second;
    startProgramAt(second, tmp.path(), false, tmp.path());
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 0);
    const QByteArray said = second.readAllStandardError();
    QVERIFY2(said.contains("brought forward"), said.constData());
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    if (!first.waitForFinished(30000)) {
        first.kill();
        first.waitForFinished(30000);
    }
    QLocalServer::removeServer(SingleInstance::channelName(data));
    // The empty file is still there: nothing was chosen.
    QCOMPARE(QFileInfo(data + QStringLiteral("/stock_manager.sqlite")).size(), qint64(0));
}

// A system shutdown (SIGTERM) in the middle of the automatic backup: the
// copy cut short never passes for a backup, and the next start removes it.
void BootstrapTest::stoppedAutomaticBackupLeavesNothingAfterTheNextStart()
{
    TempFolder tmp;
    const QString data = tmp.file(QStringLiteral("Korvane/Data"));
    QVERIFY(QDir().mkpath(data));
    {
        auto db = AppDatabase::openFile(data + QStringLiteral("/stock_manager.sqlite"));
        db->insert(db->companies(), CompaniesCompanion::insert(QStringLiteral("c1"), Timestamp::fromSeconds(100),
                                                                Timestamp::fromSeconds(100), QStringLiteral("dev-1"),
                                                                QStringLiteral("Mercearia Tembe")));
        // Over 4 MB, so the copy is stopped part-way through.
        db->transaction([&] {
            for (int i = 0; i < 2000; ++i)
                db->execute(QStringLiteral("INSERT INTO app_settings(key, value_json, updated_at) VALUES (?, ?, 1)"),
                            {QStringLiteral("k%1").arg(i), QStringLiteral("\"%1\"").arg(QString(3000, QLatin1Char('x')))});
        });
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVANE_BACKUP_CHILD"), tmp.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(30000));
    QByteArray out;
    while (!out.contains("copying")) {
        QVERIFY2(child.waitForReadyRead(30000), out.constData());
        out += child.readAllStandardOutput();
    }
    child.terminate(); // SIGTERM, as at a system shutdown
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QString backups = tmp.file(QStringLiteral("Documents/korvane_backups"));
    const auto left = [&] { return QDir(backups).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); };
    // Cut short under a name of its own: nothing passes for a backup.
    QVERIFY2(!left().isEmpty(), "the backup was not under way");
    for (const QString &name : left())
        QVERIFY2(name.startsWith(QLatin1Char('.')) && name.contains(QStringLiteral(".korvane-partial")), qPrintable(name));
    {
        // A backup made just now: the next start makes none of its own.
        auto db = AppDatabase::openFile(data + QStringLiteral("/stock_manager.sqlite"));
        db->execute(QStringLiteral("INSERT INTO backups (id, path, checksum, schema_version, size_bytes, device_id, "
                                   "created_at, status) VALUES ('b-1', 'elsewhere.sqlite', '', 15, 0, 'dev-1', ?, "
                                   "'valid')"),
                    {QDateTime::currentSecsSinceEpoch()});
    }

    QProcess program;
    startProgramAt(program, tmp.path(), true, tmp.path());
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(program.readAllStandardOutput().contains("window-frame-ms"), "the window did not come up");
    QCOMPARE(left(), QStringList());
}

int main(int argc, char **argv)
{
    const QString restoreFolder = qEnvironmentVariable("KORVANE_RESTORE_CHILD");
    if (!restoreFolder.isEmpty()) {
        QCoreApplication app(argc, argv);
        return restoreChild(restoreFolder);
    }
    const QString backupFolder = qEnvironmentVariable("KORVANE_BACKUP_CHILD");
    if (!backupFolder.isEmpty()) {
        QCoreApplication app(argc, argv);
        return automaticBackupChild(backupFolder);
    }
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    BootstrapTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_bootstrap.moc"
