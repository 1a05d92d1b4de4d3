#pragma once

#include "core/errors/result.h"

#include <QFuture>
#include <QString>

namespace korvane {

// The Result a database job handed back, or, when the job itself threw, a
// storage failure with the operation's message and the error as its cause.
template <typename T>
Result<T> jobResult(QFuture<Result<T>> &done, const QString &storageMessage)
{
    try {
        return done.result();
    } catch (...) {
        return StorageFailure(storageMessage, std::current_exception());
    }
}

} // namespace korvane
