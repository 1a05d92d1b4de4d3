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
        jobs_.push_back(std::move(job));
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
        }
        job();
    }
}

} // namespace korvane
