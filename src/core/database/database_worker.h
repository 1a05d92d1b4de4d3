#pragma once

#include <QFuture>
#include <QPromise>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

namespace korvane {

// One thread that runs posted jobs in order. Unlike a thread pool, a waiting
// caller never runs a queued job itself, so the engine's work stays here.
class DatabaseWorker {
public:
    explicit DatabaseWorker(const QString &name);
    ~DatabaseWorker();

    // Runs the jobs already posted, then ends the thread; later posts are dropped.
    void stop();
    void post(std::function<void()> job);

    template <typename F>
    auto submit(F &&job) -> QFuture<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        // Started before the caller sees it, so waiting on it always waits for the job.
        promise->start();
        post([promise, job = std::forward<F>(job)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    job();
                } else {
                    promise->addResult(job());
                }
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

    bool isWorkerThread() const { return QThread::currentThread() == thread_.get(); }
    // Whether jobs are posted and not yet started.
    bool hasWaiting() const { return waiting_.load(std::memory_order_relaxed) > 0; }

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::atomic<int> waiting_{0};
    bool stopping_ = false;
    std::unique_ptr<QThread> thread_;
};

} // namespace korvane
