#include "core/database/parallel_reads.h"

#include <QRunnable>
#include <QThreadPool>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace korvane {

namespace {

// The threads every parallel read shares. The caller reads too, so a busy
// pool only means fewer helpers, never a wait.
QThreadPool &readerPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(ParallelReads::mostForLongRead());
        p->setObjectName(QStringLiteral("parallel reads"));
        return p;
    }();
    return *pool;
}

// What the caller and its helpers share; the helpers hold it, so it outlives
// the last of them however late it stops.
struct Shared {
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::condition_variable stopped;
    int running = 0; // helpers started or queued, not yet stopped
    std::exception_ptr failure;
};

} // namespace

int ParallelReads::mostAtOnce()
{
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

int ParallelReads::mostForLongRead()
{
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

std::optional<ParallelReads> ParallelReads::open(const QString &file, int readers)
{
    ParallelReads reads;
    for (int i = 0; i < std::max(1, readers); ++i) {
        Connection c = Connection::tryOpen(file, Connection::Mode::ReadOnly);
        // Waits out a checkpoint's brief lock as the program's own connection does.
        if (!c || sqlite3_busy_timeout(c.handle(), 5000) != SQLITE_OK
            || sqlite3_exec(c.handle(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
            return std::nullopt;
        reads.readers_.push_back(std::move(c));
    }
    return reads;
}

ParallelReads::~ParallelReads()
{
    for (Connection &c : readers_)
        if (c)
            sqlite3_exec(c.handle(), "COMMIT", nullptr, nullptr, nullptr);
}

void ParallelReads::run(size_t items, const Task &task, const std::function<void()> &meanwhile)
{
    auto shared = std::make_shared<Shared>();
    auto work = [this, items, &task](Shared &s, int slot) {
        try {
            for (size_t item = s.next++; item < items; item = s.next++)
                task(readers_[size_t(slot)], slot, item);
        } catch (...) {
            std::lock_guard guard(s.mutex);
            if (!s.failure)
                s.failure = std::current_exception();
            s.next = items;
        }
    };

    std::vector<QRunnable *> helpers;
    for (int slot = 1; slot < readers(); ++slot) {
        // Queued helpers are taken back below if the caller ends first, so
        // they never touch the caller's state after it returned.
        QRunnable *helper = QRunnable::create([shared, work, slot] {
            work(*shared, slot);
            std::lock_guard guard(shared->mutex);
            --shared->running;
            shared->stopped.notify_all();
        });
        {
            std::lock_guard guard(shared->mutex);
            ++shared->running;
        }
        helpers.push_back(helper);
        readerPool().start(helper);
    }

    std::exception_ptr meanwhileFailure;
    if (meanwhile) {
        try {
            meanwhile();
        } catch (...) {
            meanwhileFailure = std::current_exception();
            shared->next = items;
        }
    }
    work(*shared, 0);
    for (QRunnable *helper : helpers) {
        if (readerPool().tryTake(helper)) {
            delete helper;
            std::lock_guard guard(shared->mutex);
            --shared->running;
        }
    }
    {
        std::unique_lock guard(shared->mutex);
        shared->stopped.wait(guard, [&] { return shared->running == 0; });
    }
    if (meanwhileFailure)
        std::rethrow_exception(meanwhileFailure);
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}

} // namespace korvane
