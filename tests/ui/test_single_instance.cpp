// One running copy per data folder: the lock, the call that brings the
// running window forward (and says so only when one was), and a lock left
// behind by a copy that crashed.
#include "app/bootstrap/single_instance.h"
#include "core/network/async.h"
#include "support/fixtures.h"

#include <QGuiApplication>
#include <QWindow>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <cstdio>

using namespace korvane;
using korvane::test::TempFolder;

namespace {

// The child side of the crash test: holds the folder's lock until killed.
int lockingChild(const QString &folder)
{
    SingleInstance instance(folder);
    if (!instance.acquire())
        return 2;
    std::fputs("locked\n", stdout);
    std::fflush(stdout);
    for (;;)
        QThread::sleep(1);
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    // Every way a lock can fail, against what the folder is like.
    void folderProblemsAreNamed_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<int>("reason"); // -1: none, a running copy may hold the lock
        using R = DataFolderError::Reason;
        const qint64 plenty = qint64(50) * 1024 * 1024 * 1024;
        QTest::newRow("taken") << int(QLockFile::NoError) << true << true << plenty << -1;
        QTest::newRow("held by a running copy") << int(QLockFile::LockFailedError) << true << true << plenty << -1;
        QTest::newRow("held, in a folder no one can write") << int(QLockFile::LockFailedError) << true << false << plenty
                                                           << int(R::ReadOnly);
        QTest::newRow("refused") << int(QLockFile::PermissionError) << true << false << plenty << int(R::ReadOnly);
        QTest::newRow("no folder") << int(QLockFile::UnknownError) << false << false << qint64(-1) << int(R::NoFolder);
        QTest::newRow("no folder, refused") << int(QLockFile::PermissionError) << false << false << qint64(-1)
                                            << int(R::NoFolder);
        QTest::newRow("disk full") << int(QLockFile::UnknownError) << true << true << qint64(0) << int(R::NoSpace);
        QTest::newRow("nearly full") << int(QLockFile::UnknownError) << true << true
                                     << SingleInstance::kLowSpaceBytes - 1 << int(R::NoSpace);
        QTest::newRow("other write failure") << int(QLockFile::UnknownError) << true << true << plenty
                                             << int(R::Unwritable);
        QTest::newRow("write failure, read-only") << int(QLockFile::UnknownError) << true << false << plenty
                                                  << int(R::ReadOnly);
    }
    void folderProblemsAreNamed()
    {
        QFETCH(int, error);
        QFETCH(bool, exists);
        QFETCH(bool, writable);
        QFETCH(qint64, free);
        QFETCH(int, reason);
        const auto found = SingleInstance::reasonFor(QLockFile::LockError(error), DataFolderState{exists, writable, free});
        QCOMPARE(found ? int(*found) : -1, reason);
    }

    // LOCALAPPDATA where no folder can be made: the lock is not taken, and
    // the reason is no folder, not another copy.
    void folderThatCannotBeMadeIsNoFolder()
    {
        TempFolder folder;
        const QString file = folder.file(QStringLiteral("a-file"));
        QFile made(file);
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.close();
        SingleInstance instance(file + QStringLiteral("/Korvane/Data"));
        QVERIFY(!instance.acquire());
        QVERIFY(!instance.lockHeld());
        const auto problem = instance.problem();
        QVERIFY(problem);
        QCOMPARE(problem->reason(), DataFolderError::Reason::NoFolder);
        QVERIFY(problem->folder().endsWith(QStringLiteral("Korvane/Data")));
        QVERIFY(QString::fromUtf8(problem->what()).contains(QStringLiteral("cannot be created")));
    }

    void oneCopyPerDataFolder()
    {
        TempFolder folder;
        const QString data = folder.file(QStringLiteral("Korvane/Data"));
        SingleInstance first(data);
        QVERIFY(first.acquire());
        QVERIFY(QFile::exists(data + QStringLiteral("/korvane.lock")));

        // A later copy asks on a thread of its own, so this one can answer.
        const auto ask = [data] {
            return async::onPool([data] {
                SingleInstance second(data);
                return second.acquire() ? std::optional<SingleInstance::Answer>() : second.askRunningCopy(10000);
            });
        };
        // No window up yet: it is not said to have been shown.
        QFuture<std::optional<SingleInstance::Answer>> early = ask();
        QTRY_VERIFY_WITH_TIMEOUT(early.isFinished(), 30000);
        QCOMPARE(early.result(), std::optional(SingleInstance::Answer::NotShown));

        // The window of the moment comes forward, restored when minimised.
        QWindow window;
        window.resize(200, 100);
        window.showMinimized();
        first.setFrontWindow([&window]() -> QWindow * { return &window; });
        QFuture<std::optional<SingleInstance::Answer>> later = ask();
        QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), 30000);
        QCOMPARE(later.result(), std::optional(SingleInstance::Answer::Shown));
        QVERIFY(window.isVisible());
        // The display reports a window's state back in its own time.
        QTRY_VERIFY_WITH_TIMEOUT(!(window.windowStates() & Qt::WindowMinimized), 5000);

        // Another data folder is another shop.
        SingleInstance other(folder.file(QStringLiteral("Other/Data")));
        QVERIFY(other.acquire());
    }

    void lockOfACrashedCopyIsTakenOver()
    {
        TempFolder folder;
        const QString data = folder.file(QStringLiteral("Korvane/Data"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORVANE_LOCK_CHILD"), data);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(30000));
        QByteArray out;
        while (!out.contains("locked")) {
            QVERIFY2(child.waitForReadyRead(30000), "the child never took the lock");
            out += child.readAllStandardOutput();
        }
        SingleInstance meanwhile(data);
        QVERIFY(!meanwhile.acquire());
        QVERIFY(meanwhile.lockHeld());
        QVERIFY(!meanwhile.problem());

        child.kill(); // SIGKILL: the lock file stays behind
        QVERIFY(child.waitForFinished(30000));
        QVERIFY(QFile::exists(data + QStringLiteral("/korvane.lock")));
        SingleInstance next(data);
        QVERIFY(next.acquire());
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString lockFolder = qEnvironmentVariable("KORVANE_LOCK_CHILD");
    if (!lockFolder.isEmpty())
        return lockingChild(lockFolder);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_single_instance.moc"
