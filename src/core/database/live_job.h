#pragma once

#include "core/database/app_database.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <type_traits>

namespace korvane {

// A figure that takes several statements, so no stream query can follow it
// (AppDatabase::watch re-runs one statement): the job runs on the database
// worker now and again after every commit that wrote one of the given
// tables, and each result is handed to onResult on the context's thread, in
// the order the runs ended. Commits that come while a run is still waiting
// to start add no further run. A job that throws hands its message to
// onError instead (or to the log without one).
//
// Made and destroyed on the context's thread; hold it in the context (a view
// model's member), so it ends with its owner: from then on no result is
// delivered and the job stops following the tables. The database must
// outlive it. Only Database::addChangeListener / removeChangeListener and
// AppDatabase::run are used, both on the worker.
class LiveJob {
public:
    template <typename Job, typename OnResult>
    LiveJob(AppDatabase &db, const QStringList &tables, QObject *context, Job job, OnResult onResult,
            std::function<void(const QString &)> onError = {});
    ~LiveJob();
    LiveJob(const LiveJob &) = delete;
    LiveJob &operator=(const LiveJob &) = delete;

    // Runs the job again now (a retry after an error).
    void rerun();

private:
    struct State;
    using Delivery = std::function<void()>;
    void start(AppDatabase &db, const QStringList &tables, QObject *context,
               std::function<Delivery(AppDatabase &)> run, std::function<void(const QString &)> onError);

    std::shared_ptr<State> state_;
};

template <typename Job, typename OnResult>
LiveJob::LiveJob(AppDatabase &db, const QStringList &tables, QObject *context, Job job, OnResult onResult,
                 std::function<void(const QString &)> onError)
{
    using Value = std::invoke_result_t<Job &, AppDatabase &>;
    static_assert(!std::is_void_v<Value>, "a live job returns its figure");
    // The result travels to the owner's thread in a shared box: runs may
    // return types that are cheap to move but not to copy.
    start(
        db, tables, context,
        [job = std::move(job), onResult = std::move(onResult)](AppDatabase &d) mutable -> Delivery {
            auto value = std::make_shared<Value>(job(d));
            return [value, onResult] { onResult(*value); };
        },
        std::move(onError));
}

} // namespace korvane
