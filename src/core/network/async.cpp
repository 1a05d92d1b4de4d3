#include "core/network/async.h"

#include <QThread>

namespace korvane::async {

QObject *threadContext()
{
    // One per thread, gone with the thread; continuations queued on it run there.
    thread_local QObject context;
    return &context;
}

} // namespace korvane::async
