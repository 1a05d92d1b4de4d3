#include "core/database/database_worker.h"

namespace korvane {

DatabaseWorker::DatabaseWorker(const QString &name)
{
    thread_.reset(QThread::create([this] { loop(); }));
    thread_->setObjectName(name);
    thread_->start();
}

DatabaseWorker::~DatabaseWorker()
{
    stop();
}

void DatabaseWorker::stop()
{
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_->wait();
}

void DatabaseWorker::post(std::function<void()> job)
{
    {
        std::lock_guard guard(mutex_);
        // A job that a draining job posts (a next step of background work)
        // is dropped: the thread is ending. A future waiting on it is
        // cancelled when the job is destroyed.
        if (stopping_)
            return;
        jobs_.push_back(std::move(job));
        ++waiting_;
    }
    wake_.notify_one();
}

void DatabaseWorker::loop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock guard(mutex_);
            wake_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
            // Jobs already posted still run before the thread ends.
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            --waiting_;
        }
        job();
    }
}

} // namespace korvane
