#pragma once

#include "core/network/drive_errors.h"

#include <QFuture>
#include <QFutureInterface>
#include <QObject>
#include <QPromise>
#include <QRunnable>
#include <QThreadPool>

#include <coroutine>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace korvane::async {

// What reading a future that ended without a value throws: its work was
// cancelled, or dropped before it finished.
class Cancelled : public TransportError {
public:
    Cancelled();
};

// A promise that settles once: with a value, or with an error. A promise that
// is dropped unsettled fails with Cancelled rather than leaving its future
// cancelled, so every chain ends in a value or an error.
template <typename T>
class Promise {
public:
    Promise() : state_(std::make_shared<State>()) {}

    QFuture<T> future() const { return state_->promise.future(); }
    bool isSettled() const { return state_->settled; }

    template <typename U>
        requires(!std::is_void_v<T>)
    bool resolve(U &&value) const
    {
        if (state_->settled)
            return false;
        state_->settled = true;
        state_->promise.addResult(std::forward<U>(value));
        state_->promise.finish();
        return true;
    }

    bool resolve() const
        requires std::is_void_v<T>
    {
        if (state_->settled)
            return false;
        state_->settled = true;
        state_->promise.finish();
        return true;
    }

    bool fail(std::exception_ptr error) const
    {
        if (state_->settled)
            return false;
        state_->settled = true;
        state_->promise.setException(std::move(error));
        state_->promise.finish();
        return true;
    }

    template <typename E>
    bool fail(E error) const
        requires std::is_base_of_v<std::exception, E>
    {
        return fail(std::make_exception_ptr(std::move(error)));
    }

private:
    struct State {
        QPromise<T> promise;
        bool settled = false;
        State() { promise.start(); }
        ~State()
        {
            if (!settled) {
                settled = true;
                promise.setException(std::make_exception_ptr(Cancelled()));
                promise.finish();
            }
        }
    };
    std::shared_ptr<State> state_;
};

// The value of a finished future; rethrows its error, and throws Cancelled
// when it has no value (a cancelled future's result() is undefined).
template <typename T>
T valueOf(QFuture<T> done)
{
    done.waitForFinished(); // rethrows the error
    if constexpr (std::is_void_v<T>) {
        if (done.isCanceled())
            throw Cancelled();
    } else {
        if (done.resultCount() == 0)
            throw Cancelled();
        return done.result();
    }
}

template <typename T>
QFuture<T> ready(T value)
{
    Promise<T> p;
    p.resolve(std::move(value));
    return p.future();
}

inline QFuture<void> ready()
{
    Promise<void> p;
    p.resolve();
    return p.future();
}

template <typename T>
QFuture<T> failed(std::exception_ptr error)
{
    Promise<T> p;
    p.fail(std::move(error));
    return p.future();
}

namespace detail {

class SettledCall {
public:
    virtual ~SettledCall() = default;
    virtual void run() = 0;
};

template <typename F>
class SettledCallOf final : public SettledCall {
public:
    explicit SettledCallOf(F fn) : fn_(std::move(fn)) {}
    void run() override { fn_(); }

private:
    F fn_;
};

void watch(const QFuture<void> &future, QObject *owner, std::unique_ptr<SettledCall> call);

// The finished future as a continuation sees it: one cancelled with neither
// a value nor an error fails with Cancelled instead, so that reading it is
// never undefined.
template <typename T>
QFuture<T> readable(const QFuture<T> &done)
{
    if (!done.isCanceled())
        return done;
    try {
        QFuture<T>(done).waitForFinished();
    } catch (...) {
        return done; // it has its error
    }
    if constexpr (!std::is_void_v<T>) {
        if (done.resultCount() > 0)
            return done;
    }
    return failed<T>(std::make_exception_ptr(Cancelled()));
}

} // namespace detail

// The one way back from work on another thread: calls fn(future) once the
// future has finished (with a value, an error, or cancelled), on the thread
// that calls this, from its event loop; never inside this call, even for a
// future that has finished already, and never twice. A future cancelled
// without a value reaches fn failed with Cancelled. With an owner, fn is
// dropped unrun when the owner is deleted first (fn and what it holds go with
// it). Built on QFutureWatcher, whose news of the future is posted to its
// thread; QFuture::then with a context can run a continuation twice in Qt 6.4
// when its parent is cancelled. The calling thread needs an event loop.
template <typename T, typename F>
void whenSettled(const QFuture<T> &future, QObject *owner, F &&fn)
{
    auto call = [future, fn = std::forward<F>(fn)]() mutable { fn(detail::readable(future)); };
    detail::watch(QFuture<void>(future), owner,
                  std::make_unique<detail::SettledCallOf<decltype(call)>>(std::move(call)));
}

// whenSettled without an owner.
template <typename T, typename F>
void whenFinished(const QFuture<T> &future, F &&fn)
{
    whenSettled(future, nullptr, std::forward<F>(fn));
}

// Settles promise from the finished future: its value, or its error.
template <typename T>
void forward(QFuture<T> done, const Promise<T> &promise)
{
    try {
        if constexpr (std::is_void_v<T>) {
            valueOf(done);
            promise.resolve();
        } else {
            promise.resolve(valueOf(done));
        }
    } catch (...) {
        promise.fail(std::current_exception());
    }
}

template <typename>
struct FutureTraits {
    static constexpr bool isFuture = false;
};
template <typename U>
struct FutureTraits<QFuture<U>> {
    static constexpr bool isFuture = true;
    using type = U;
};

// Runs fn(value) once future has a value and settles the returned future with
// what fn returns (a value, or a future to wait for); errors pass through.
template <typename T, typename F>
auto then(QFuture<T> future, F &&fn)
{
    using R = std::conditional_t<std::is_void_v<T>, std::invoke_result<F>, std::invoke_result<F, T>>;
    using Out = typename R::type;
    constexpr bool returnsFuture = FutureTraits<Out>::isFuture;
    using Value = typename std::conditional_t<returnsFuture, FutureTraits<Out>, std::type_identity<Out>>::type;
    Promise<Value> promise;
    whenFinished(future, [promise, fn = std::forward<F>(fn)](QFuture<T> done) mutable {
        try {
            auto call = [&]() -> decltype(auto) {
                if constexpr (std::is_void_v<T>) {
                    valueOf(done);
                    return fn();
                } else {
                    return fn(valueOf(done));
                }
            };
            if constexpr (returnsFuture) {
                whenFinished(call(), [promise](QFuture<Value> inner) { forward(inner, promise); });
            } else if constexpr (std::is_void_v<Out>) {
                call();
                promise.resolve();
            } else {
                promise.resolve(call());
            }
        } catch (...) {
            promise.fail(std::current_exception());
        }
    });
    return promise.future();
}

// fn() on the shared thread pool. The future holds what fn returns, or the
// very error it threw: QtConcurrent::run hands a foreign one on wrapped in a
// QUnhandledException that says only "std::exception". Whoever waits for the
// future before a thread has taken the work runs it in place, so pool work
// that waits for pool work of its own never waits for a free thread.
template <typename F>
auto onPool(F fn)
{
    using R = std::invoke_result_t<F>;
    class Task : public QRunnable {
    public:
        explicit Task(F work) : work_(std::move(work)) {}
        QFutureInterface<R> promise;

        void run() override
        {
            try {
                if constexpr (std::is_void_v<R>)
                    work_();
                else
                    promise.reportResult(work_());
            } catch (...) {
                promise.reportException(std::current_exception());
            }
            promise.reportFinished();
        }

    private:
        F work_;
    };
    QThreadPool *pool = QThreadPool::globalInstance();
    auto *task = new Task(std::move(fn));
    task->promise.setThreadPool(pool);
    task->promise.setRunnable(task);
    task->promise.reportStarted();
    QFuture<R> out = task->promise.future();
    pool->start(task);
    return out;
}

template <typename T, typename F>
struct OwnerCall {
    static constexpr bool takesFuture = std::is_invocable_v<F, QFuture<T>>;
    using type = typename std::conditional_t<takesFuture, std::invoke_result<F, QFuture<T>>,
                                             std::conditional_t<std::is_void_v<T>, std::invoke_result<F>,
                                                                std::invoke_result<F, T>>>::type;
};

// Calls fn on the calling thread once the future settles, unless owner has
// gone by then (whenSettled): fn takes the finished future, or its value (and
// is skipped, passing the error or the cancellation on, when there is none).
// The returned future holds what fn returns; it is cancelled when owner went
// first, or is null.
template <typename T, typename F>
auto onOwner(QFuture<T> future, QObject *owner, F &&fn)
{
    using R = typename OwnerCall<T, std::decay_t<F>>::type;
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    QFuture<R> out = promise->future();
    if (!owner)
        return out; // the promise, dropped unsettled, cancels out
    whenSettled(future, owner, [promise = std::move(promise), fn = std::forward<F>(fn)](QFuture<T> done) mutable {
        try {
            if constexpr (OwnerCall<T, std::decay_t<F>>::takesFuture) {
                if constexpr (std::is_void_v<R>)
                    fn(std::move(done));
                else
                    promise->addResult(fn(std::move(done)));
            } else {
                done.waitForFinished(); // throws the error fn never sees, Cancelled included
                if constexpr (std::is_void_v<T> && std::is_void_v<R>)
                    fn();
                else if constexpr (std::is_void_v<T>)
                    promise->addResult(fn());
                else if constexpr (std::is_void_v<R>)
                    fn(valueOf(std::move(done)));
                else
                    promise->addResult(fn(valueOf(std::move(done))));
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return out;
}

// QFuture::onFailed(owner, handler) made safe the same way: handler(error)
// on the calling thread when the future fails with a std::exception, unless
// owner has gone.
template <typename T, typename H>
void onOwnerFailed(QFuture<T> future, QObject *owner, H &&handler)
{
    (void)onOwner(std::move(future), owner, [handler = std::forward<H>(handler)](QFuture<T> done) mutable {
        try {
            done.waitForFinished();
        } catch (const std::exception &e) {
            handler(e);
        }
    });
}

// `co_await awaited(future)` inside a coroutine returning QFuture: resumes on
// the thread that awaited (not the one that settled the future) with the
// value, or rethrows the error (Cancelled when there is no value).
template <typename T>
struct FutureAwaiter {
    QFuture<T> future;
    bool await_ready() const { return future.isFinished(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // Resumed from the event loop, never from inside this call: the
        // coroutine may end there and free this awaiter.
        whenFinished(future, [handle](const QFuture<T> &) { handle.resume(); });
    }
    T await_resume() { return valueOf(future); }
};

// Takes a named future: GCC 12 destroys temporaries of a co_await
// expression twice (a by-value argument, a lambda's captures), so hoist them.
template <typename T>
FutureAwaiter<T> awaited(const QFuture<T> &future)
{
    return FutureAwaiter<T>{future};
}

template <typename T>
struct CoroutinePromiseBase {
    Promise<T> promise;
    QFuture<T> get_return_object() { return promise.future(); }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void unhandled_exception() { promise.fail(std::current_exception()); }
};

template <typename T>
struct CoroutinePromise : CoroutinePromiseBase<T> {
    template <typename U>
    void return_value(U &&value)
    {
        this->promise.resolve(std::forward<U>(value));
    }
};

template <>
struct CoroutinePromise<void> : CoroutinePromiseBase<void> {
    void return_void() { promise.resolve(); }
};

} // namespace korvane::async

// A function returning QFuture<T> may be a coroutine. Take arguments by value:
// the frame outlives the caller's references. Await into a variable, never
// inside ?: or a condition: GCC 12 miscompiles those and the coroutine never
// resumes.
template <typename T, typename... Args>
struct std::coroutine_traits<QFuture<T>, Args...> {
    using promise_type = korvane::async::CoroutinePromise<T>;
};
