#include "core/network/async.h"
#include "support/drive/future_wait.h"

#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace korvane;
using namespace korvane::test;

namespace {

// A future a thread of its own settles with value once released.
struct Worker {
    async::Promise<int> promise;
    std::atomic<bool> go{false};
    std::thread thread;

    explicit Worker(int value)
    {
        thread = std::thread([this, value] {
            while (!go.load())
                std::this_thread::yield();
            promise.resolve(value);
        });
    }
    ~Worker() { release(); }
    void release()
    {
        go = true;
        if (thread.joinable())
            thread.join();
    }
};

// Adds up 0..count-1, each number awaited from a future another thread
// settles at once: now and then it settles between the check that it has not
// and the wait being set up. -1 if it ever went on on another thread.
QFuture<int> sumAwaited(QThreadPool *pool, int count)
{
    QThread *const home = QThread::currentThread();
    int sum = 0;
    for (int i = 0; i < count; ++i) {
        async::Promise<int> promise;
        QFuture<int> next = promise.future();
        pool->start([promise, i] { promise.resolve(i); });
        const int value = co_await async::awaited(next);
        if (QThread::currentThread() != home)
            co_return -1;
        sum += value;
    }
    co_return sum;
}

// Ends the program with a message if the thread that made it is still blocked
// when the time is up: a stuck wait blocks the event loop that a test's own
// time-out needs.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                  std::fprintf(stderr, "Watchdog: still blocked after %llds\n", (long long)limit.count());
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

} // namespace

class TestAsync : public QObject {
    Q_OBJECT

private slots:
    // Each await resumes once, on the awaiting thread, even when the future
    // settles while the coroutine is suspending.
    void coroutinesResumeOnceWhateverTheTiming()
    {
        const Watchdog watchdog(std::chrono::seconds(120));
        QThreadPool pool;
        pool.setMaxThreadCount(2);
        constexpr int chains = 2000;
        constexpr int steps = 5;
        std::vector<QFuture<int>> sums;
        sums.reserve(chains);
        for (int i = 0; i < chains; ++i)
            sums.push_back(sumAwaited(&pool, steps));
        for (const QFuture<int> &sum : sums) {
            QVERIFY(waitFor(sum));
            QCOMPARE(sum.result(), steps * (steps - 1) / 2);
        }
    }

    void runsOnTheOwnersThreadWhileItLives()
    {
        QObject owner;
        Worker worker(7);
        QThread *seenOn = nullptr;
        QFuture<int> doubled = async::onOwner(worker.promise.future(), &owner, [&seenOn](int value) {
            seenOn = QThread::currentThread();
            return value * 2;
        });
        worker.release();
        QVERIFY(waitFor(doubled));
        QCOMPARE(doubled.result(), 14);
        QCOMPARE(seenOn, QThread::currentThread());
    }

    // The crash this guards against: the owner deleted on its thread while
    // another thread settles the future.
    void anOwnerDeletedWhileTheFutureRunsGetsNoCall()
    {
        std::atomic<int> calls{0};
        for (int round = 0; round < 200; ++round) {
            auto *owner = new QObject;
            Worker worker(round);
            QFuture<void> reply =
                async::onOwner(worker.promise.future(), owner, [owner, &calls](int) {
                    owner->setObjectName(QStringLiteral("reached"));
                    ++calls;
                });
            // Both at once: the worker settles while the owner goes.
            worker.go = true;
            delete owner;
            worker.release();
            QVERIFY(waitFor(reply));
            QVERIFY(reply.isCanceled());
        }
        QCOMPARE(calls.load(), 0);
    }

    void whatFollowsAGoneOwnerIsCancelled()
    {
        auto *owner = new QObject;
        Worker worker(1);
        bool followed = false;
        QFuture<int> reply = async::onOwner(worker.promise.future(), owner, [](int value) { return value; });
        QFuture<void> next = reply.then([&followed](int) { followed = true; });
        delete owner;
        worker.release();
        QVERIFY(waitFor(reply));
        QVERIFY(waitFor(next));
        QVERIFY(next.isCanceled());
        QVERIFY(!followed);
    }

    // fn taking a value is skipped when there is none, as QFuture::then skips
    // it; fn taking the future always sees it.
    void errorsAndCancellationsPassOn()
    {
        QObject owner;
        const auto failedFuture = [] {
            return async::failed<int>(std::make_exception_ptr(std::runtime_error("refused")));
        };

        bool valueCalled = false;
        QFuture<int> byValue = async::onOwner(failedFuture(), &owner, [&valueCalled](int v) {
            valueCalled = true;
            return v;
        });
        QVERIFY(waitFor(byValue));
        QVERIFY(!valueCalled);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, byValue.result());

        QString seen;
        QFuture<void> byFuture = async::onOwner(failedFuture(), &owner, [&seen](QFuture<int> done) {
            try {
                done.result();
            } catch (const std::runtime_error &e) {
                seen = QString::fromUtf8(e.what());
            }
        });
        QVERIFY(waitFor(byFuture));
        QCOMPARE(seen, QStringLiteral("refused"));

        QPromise<void> dropped;
        QFuture<void> cancelled = dropped.future();
        dropped.start();
        cancelled.cancel();
        dropped.finish();
        bool voidCalled = false;
        QFuture<void> afterCancel = async::onOwner(cancelled, &owner, [&voidCalled] { voidCalled = true; });
        QVERIFY(waitFor(afterCancel));
        QVERIFY(afterCancel.isCanceled());
        QVERIFY(!voidCalled);

        QFuture<int> thrown = async::onOwner(async::ready(), &owner, []() -> int { throw std::logic_error("bad"); });
        QVERIFY(waitFor(thrown));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, thrown.result());
    }
};

QTEST_GUILESS_MAIN(TestAsync)
#include "test_async.moc"
