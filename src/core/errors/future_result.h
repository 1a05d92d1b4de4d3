#pragma once

#include "core/errors/result.h"

#include <QFuture>

namespace korvane {

// The outcome of a finished job run on the database worker or the thread
// pool; a job that threw, or was cancelled before it gave one, becomes a
// storage failure under storageMessage, so the page still says something.
template <typename T>
Result<T> futureResult(QFuture<Result<T>> done, const QString &storageMessage)
{
    try {
        done.waitForFinished(); // rethrows the job's error
        // A cancelled future's result() is undefined.
        if (done.resultCount() == 0)
            return StorageFailure(storageMessage, {});
        return done.result();
    } catch (...) {
        return StorageFailure(storageMessage, std::current_exception());
    }
}

} // namespace korvane
