#include "core/errors/future_result.h"
#include "core/network/async.h"
#include "core/network/async_question.h"
#include "support/drive/future_wait.h"

#include <QException>
#include <QRegularExpression>
#include <QScopeGuard>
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
        QObject next;
        Worker worker(1);
        bool followed = false;
        QFuture<int> reply = async::onOwner(worker.promise.future(), owner, [](int value) { return value; });
        QFuture<void> after = async::onOwner(reply, &next, [&followed](int) { followed = true; });
        delete owner;
        worker.release();
        QVERIFY(waitFor(reply));
        QVERIFY(waitFor(after));
        QVERIFY(after.isCanceled());
        QVERIFY(!followed);
    }

    // Qt reports a cancelled future as finished only once its work ends; the
    // call comes then, once, and a value-taking continuation is skipped.
    void aParentCancelledThenFinishedIsSeenOnceWhenItFinishes()
    {
        QObject owner;
        QPromise<int> work;
        QFuture<int> parent = work.future();
        work.start();
        int calls = 0;
        bool finishedWhenCalled = false;
        bool readAsCancelled = false;
        async::whenSettled(parent, &owner, [&](const QFuture<int> &done) {
            ++calls;
            finishedWhenCalled = done.isFinished();
            // Its value is read as an error, never from an empty store.
            try {
                (void)QFuture<int>(done).result();
            } catch (const async::Cancelled &) {
                readAsCancelled = true;
            }
        });
        bool valueSeen = false;
        QFuture<void> byValue = async::onOwner(parent, &owner, [&valueSeen](int) { valueSeen = true; });
        parent.cancel();
        // Nothing comes for the cancellation alone.
        QVERIFY(!QTest::qWaitFor([&] { return calls > 0; }, 200));
        work.finish();
        QVERIFY(QTest::qWaitFor([&] { return calls > 0; }, 30000));
        QVERIFY(waitFor(byValue));
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);
        QVERIFY(finishedWhenCalled);
        QVERIFY(readAsCancelled);
        QVERIFY(byValue.isCanceled());
        QVERIFY(!valueSeen);
        QVERIFY_THROWS_EXCEPTION(async::Cancelled, async::valueOf(parent));
    }

    // A future reported finished twice, or cancelled after it finished, is
    // still one call.
    void aFutureFinishedTwiceIsOneCall()
    {
        QObject owner;
        QFutureInterface<int> work;
        work.reportStarted();
        int calls = 0;
        async::whenSettled(work.future(), &owner, [&calls](const QFuture<int> &) { ++calls; });
        work.reportResult(5);
        work.reportFinished();
        work.reportFinished();
        work.cancel();
        QVERIFY(QTest::qWaitFor([&] { return calls > 0; }, 30000));
        QVERIFY(!QTest::qWaitFor([&] { return calls > 1; }, 200));
        QCOMPARE(calls, 1);
    }

    // How the till died: a continuation took the value out of its future
    // (takeResult resets it to unfinished); when the job's promise went
    // afterwards, Qt cancelled the future and ran a QFuture::then(context)
    // continuation a second time, on a promise already moved away. Here the
    // second news of the future is ignored.
    void aFutureResetByTakeResultAndFinishedAgainIsOneCall()
    {
        QObject owner;
        auto job = std::make_shared<QPromise<int>>();
        job->start();
        int calls = 0;
        int taken = 0;
        async::whenSettled(job->future(), &owner, [&](QFuture<int> done) {
            ++calls;
            taken = done.takeResult();
        });
        job->addResult(7);
        job->finish();
        QVERIFY(QTest::qWaitFor([&] { return calls > 0; }, 30000));
        QVERIFY(!job->future().isFinished()); // what takeResult did
        job.reset();
        QVERIFY(!QTest::qWaitFor([&] { return calls > 1; }, 200));
        QCOMPARE(calls, 1);
        QCOMPARE(taken, 7);
    }

    void settledBeforeDuringOrAfterTheWaitIsSetUp_data()
    {
        QTest::addColumn<int>("when");
        QTest::newRow("before") << 0;
        QTest::newRow("during") << 1;
        QTest::newRow("after") << 2;
    }

    // Each wait calls once, on this thread, from the event loop: never inside
    // the call that set it up, whenever the other thread settles the future.
    void settledBeforeDuringOrAfterTheWaitIsSetUp()
    {
        QFETCH(int, when);
        constexpr int rounds = 500;
        QObject owner;
        int calls = 0;
        int wrongThread = 0;
        int inside = 0;
        bool settingUp = false;
        QThread *const home = QThread::currentThread();
        for (int round = 0; round < rounds; ++round) {
            Worker worker(round);
            if (when == 0)
                worker.release();
            else if (when == 1)
                worker.go = true;
            settingUp = true;
            async::whenSettled(worker.promise.future(), &owner, [&, round](const QFuture<int> &done) {
                ++calls;
                if (QThread::currentThread() != home)
                    ++wrongThread;
                if (settingUp)
                    ++inside;
                if (async::valueOf(done) != round)
                    ++wrongThread;
            });
            settingUp = false;
            worker.release();
        }
        QVERIFY(QTest::qWaitFor([&] { return calls >= rounds; }, 30000));
        QCoreApplication::processEvents();
        QCOMPARE(calls, rounds);
        QCOMPARE(wrongThread, 0);
        QCOMPARE(inside, 0);
    }

    // The owner's deletion drops the call and what it holds at once, before
    // the work is done.
    void anOwnerDeletedMidFlightDropsTheCallAndWhatItHolds()
    {
        auto *owner = new QObject;
        Worker worker(3);
        auto held = std::make_shared<int>(0);
        bool called = false;
        async::whenSettled(worker.promise.future(), owner, [held, &called](const QFuture<int> &) { called = true; });
        QCOMPARE(held.use_count(), 2);
        delete owner;
        QCOMPARE(held.use_count(), 1);
        worker.release();
        QVERIFY(!QTest::qWaitFor([&] { return called; }, 200));
    }

    // Many at once, from the thread pool: each comes back once, on this thread.
    void tenThousandContinuations()
    {
        constexpr int count = 10000;
        QObject owner;
        QThread *const home = QThread::currentThread();
        int calls = 0;
        qint64 sum = 0;
        int wrongThread = 0;
        std::vector<QFuture<void>> replies;
        replies.reserve(count);
        for (int i = 0; i < count; ++i) {
            QFuture<int> work = async::onPool([i] { return i; });
            replies.push_back(async::onOwner(work, &owner, [&, home](int value) {
                ++calls;
                sum += value;
                if (QThread::currentThread() != home)
                    ++wrongThread;
            }));
        }
        QVERIFY(QTest::qWaitFor([&] { return calls >= count; }, 60000));
        QCoreApplication::processEvents();
        QCOMPARE(calls, count);
        QCOMPARE(sum, qint64(count) * (count - 1) / 2);
        QCOMPARE(wrongThread, 0);
        for (const QFuture<void> &reply : replies)
            QVERIFY(reply.isFinished() && !reply.isCanceled());
    }

    // Pool work that waits for pool work of its own, with no thread free,
    // runs it itself rather than waiting for ever (the gzip writer's blocks).
    void waitingForPoolWorkRunsItInPlace()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        QVERIFY(pool->waitForDone(30000));
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        const auto restore = qScopeGuard([&] { pool->setMaxThreadCount(threads); });
        QFuture<int> outer = async::onPool([] {
            QFuture<int> inner = async::onPool([] { return 41; });
            return inner.result() + 1;
        });
        QVERIFY(waitFor(outer));
        QCOMPARE(outer.result(), 42);
    }

    // Work that throws hands on its own error: QtConcurrent::run would hand
    // on a QUnhandledException saying only "std::exception".
    void workOnThePoolHandsOnItsOwnError()
    {
        QFuture<QByteArray> work = async::onPool([]() -> QByteArray { throw std::runtime_error("barcode not made"); });
        QVERIFY(waitFor(work));
        QCOMPARE(errorText(work), QStringLiteral("barcode not made"));
        QVERIFY(failedWith<std::runtime_error>(work));
        const StorageFailure wrapped(QStringLiteral("Não foi possível gerar as etiquetas."),
                                     std::make_exception_ptr(QUnhandledException(
                                         std::make_exception_ptr(std::runtime_error("barcode not made")))));
        QCOMPARE(wrapped.causeText(), QStringLiteral("barcode not made"));
        const StorageFailure foreign(QStringLiteral("Não foi possível gerar as etiquetas."), std::make_exception_ptr(42));
        QCOMPARE(foreign.causeText(), QString());
    }

    // A job cancelled before it gave its Result reads as the operation's
    // failure, not as whatever result() finds in an empty store.
    void aCancelledJobReadsAsItsFailure()
    {
        QPromise<Result<int>> job;
        QFuture<Result<int>> done = job.future();
        job.start();
        done.cancel();
        job.finish();
        const Result<int> read = futureResult(done, QStringLiteral("Não foi possível guardar."));
        QVERIFY(read.isFailure());
        QCOMPARE(read.failure().message(), QStringLiteral("Não foi possível guardar."));
        QVERIFY_THROWS_EXCEPTION(async::Cancelled, async::valueOf(QFuture<Result<int>>(done)));

        const Result<int> thrown = futureResult(
            async::failed<Result<int>>(std::make_exception_ptr(std::runtime_error("disk I/O error"))),
            QStringLiteral("Não foi possível guardar."));
        QVERIFY(thrown.isFailure());
        QCOMPARE(thrown.failure().causeText(), QStringLiteral("disk I/O error"));
    }

    // An error no continuation handled is logged; out of the event loop it
    // would end the program.
    void aContinuationsOwnErrorIsLogged()
    {
        QObject owner;
        bool after = false;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("a continuation failed.*not handled")));
        async::whenSettled(async::ready(1), &owner, [](const QFuture<int> &) {
            throw std::logic_error("not handled");
        });
        async::whenSettled(async::ready(2), &owner, [&after](const QFuture<int> &) { after = true; });
        QVERIFY(QTest::qWaitFor([&] { return after; }, 30000));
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

    // A flow awaiting a dialog ends when the dialog is asked again or its
    // page goes: the earlier question answers "none", the later one the
    // person's answer, and an answer with nothing open goes nowhere.
    void aQuestionAskedAgainOrDroppedAnswersNone()
    {
        QFuture<std::optional<QString>> dropped;
        {
            async::Question<std::optional<QString>> key(std::nullopt);
            QVERIFY(!key.answer(QStringLiteral("stray")));
            QFuture<std::optional<QString>> first = key.ask();
            QFuture<std::optional<QString>> second = key.ask();
            QVERIFY(first.isFinished());
            QVERIFY(!first.result().has_value());
            QVERIFY(!second.isFinished());
            QVERIFY(key.answer(QStringLiteral("ABCD-EFGH")));
            QCOMPARE(second.result().value_or(QString()), QStringLiteral("ABCD-EFGH"));
            QVERIFY(!key.isOpen());
            dropped = key.ask();
        }
        QVERIFY(dropped.isFinished());
        QVERIFY(!dropped.result().has_value());

        async::Question<bool> move(false);
        QFuture<bool> asked = move.ask();
        move.withdraw();
        QCOMPARE(asked.result(), false);
    }
};

QTEST_GUILESS_MAIN(TestAsync)
#include "test_async.moc"
