#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QString>

#include <exception>
#include <stdexcept>
#include <typeinfo>

namespace korvane::test {

// Runs the event loop until the future settles or timeoutMs pass.
template <typename T>
bool waitFor(const QFuture<T> &future, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The future's value once it has settled, the event loop running meanwhile
// (work that comes back to this thread needs it); throws when it does not
// settle within timeoutMs.
template <typename T>
T settledResult(const QFuture<T> &future, int timeoutMs = 30000)
{
    if (!waitFor(future, timeoutMs))
        throw std::runtime_error("the future did not settle in time");
    return future.result();
}

// The future's error, or none when it holds a value. Waits (with the event
// loop running) for a future that has not settled yet.
template <typename T>
std::exception_ptr errorOf(QFuture<T> future)
{
    if (!waitFor(future))
        return std::make_exception_ptr(std::runtime_error("the future did not settle in time"));
    try {
        future.waitForFinished();
        if constexpr (!std::is_void_v<T>)
            (void)future.result();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The text of the settled future's error; empty when it holds a value.
template <typename T>
QString errorText(const QFuture<T> &future)
{
    const std::exception_ptr error = errorOf(future);
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("<unknown error>");
    }
}

// True when the settled future failed with an error of type E.
template <typename E, typename T>
bool failedWith(const QFuture<T> &future)
{
    const std::exception_ptr error = errorOf(future);
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const E &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace korvane::test
