#pragma once

#include "core/errors/result.h"

#include <QFuture>

namespace korvane {

// The outcome of a job run on the database worker; a job that threw becomes
// a storage failure under storageMessage, so the page still says something.
template <typename T>
Result<T> futureResult(QFuture<Result<T>> &done, const QString &storageMessage)
{
    try {
        return done.result();
    } catch (...) {
        return StorageFailure(storageMessage, std::current_exception());
    }
}

} // namespace korvane
