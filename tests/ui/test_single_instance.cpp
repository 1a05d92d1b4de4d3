// One running copy per data folder: the lock, the call that brings the
// running window forward, and a lock left behind by a copy that crashed.
#include "app/bootstrap/single_instance.h"
#include "support/fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QtConcurrent>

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
    void oneCopyPerDataFolder()
    {
        TempFolder folder;
        const QString data = folder.file(QStringLiteral("Korvane/Data"));
        SingleInstance first(data);
        QVERIFY(first.acquire());
        QVERIFY(QFile::exists(data + QStringLiteral("/korvane.lock")));
        QSignalSpy shown(&first, &SingleInstance::showRequested);

        // The later copy waits on a thread of its own, so this one can answer.
        QFuture<int> later = QtConcurrent::run([data] {
            SingleInstance second(data);
            if (second.acquire())
                return -1;
            return second.showRunningCopy(10000) ? 1 : 0;
        });
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 30000);
        QTRY_VERIFY(later.isFinished());
        QCOMPARE(later.result(), 1);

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

        child.kill(); // SIGKILL: the lock file stays behind
        QVERIFY(child.waitForFinished(30000));
        QVERIFY(QFile::exists(data + QStringLiteral("/korvane.lock")));
        SingleInstance next(data);
        QVERIFY(next.acquire());
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString lockFolder = qEnvironmentVariable("KORVANE_LOCK_CHILD");
    if (!lockFolder.isEmpty())
        return lockingChild(lockFolder);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_single_instance.moc"
