// Why the program awaits futures with async::awaited and not with QCoro 0.8
// (Debian's qcoro-qt6-dev): QCoro's QFuture awaiter goes on at once for a
// cancelled future and then reads its result(), which a future cancelled
// before it had a value does not have.
#include "core/network/async.h"
#include "support/drive/future_wait.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QPromise>
#include <QTest>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvane;
using namespace korvane::test;

namespace {

// A job cancelled before it gave a value, as a dropped database job is.
QFuture<int> cancelledWithoutValue()
{
    QPromise<int> job;
    QFuture<int> future = job.future();
    job.start();
    future.cancel();
    job.finish();
    return future;
}

// Sets *reported when the await reports the cancellation as an error.
QCoro::Task<int> readWithQCoro(QFuture<int> future, bool *reported)
{
    try {
        const int value = co_await future;
        co_return value;
    } catch (...) {
        *reported = true;
        co_return -1;
    }
}

QFuture<int> readAwaited(QFuture<int> future)
{
    co_return co_await async::awaited(future);
}

} // namespace

class TestAsyncQCoro : public QObject {
    Q_OBJECT

private slots:
    void qcoroReadsTheValueACancelledFutureNeverHad()
    {
        // In a child: the read is undefined and usually ends the process.
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            (void)std::freopen("/dev/null", "w", stderr);
            bool reported = false;
            // QCoro's tasks start at once, and its awaiter does not wait for
            // a cancelled future: the task has run to its end here.
            const QCoro::Task<int> task = readWithQCoro(cancelledWithoutValue(), &reported);
            _exit(reported ? 0 : 3);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        // It never reports the cancellation: it dies, or goes on with a value
        // from nowhere.
        QVERIFY(!(WIFEXITED(status) && WEXITSTATUS(status) == 0));
    }

    void awaitedReportsTheCancellation()
    {
        QVERIFY(failedWith<async::Cancelled>(readAwaited(cancelledWithoutValue())));
    }
};

QTEST_GUILESS_MAIN(TestAsyncQCoro)
#include "test_async_qcoro.moc"
