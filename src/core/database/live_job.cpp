#include "core/database/live_job.h"

#include "core/database/database_error.h"
#include "core/utils/log_categories.h"

#include <QMetaObject>
#include <QSet>

#include <atomic>
#include <mutex>

namespace korvane {

struct LiveJob::State : std::enable_shared_from_this<State> {
    AppDatabase *db = nullptr;
    QSet<QString> tables;
    std::function<Delivery(AppDatabase &)> run;
    std::function<void(const QString &)> onError;

    // alive and context change together under the lock: while alive holds,
    // the context exists, so posting to it is safe.
    std::mutex lock;
    bool alive = true;
    QObject *context = nullptr;

    std::atomic<bool> queued{false};
    int listener = 0; // read and written on the worker only

    bool isAlive()
    {
        std::lock_guard guard(lock);
        return alive;
    }

    // Hands work to the context's thread unless the owner has gone.
    void post(std::function<void()> work)
    {
        std::lock_guard guard(lock);
        if (!alive)
            return;
        auto self = shared_from_this();
        QMetaObject::invokeMethod(
            context,
            [self, work = std::move(work)] {
                if (self->isAlive())
                    work();
            },
            Qt::QueuedConnection);
    }

    void schedule()
    {
        if (queued.exchange(true))
            return;
        auto self = shared_from_this();
        db->run([self](AppDatabase &d) {
            self->queued = false;
            self->execute(d);
            return 0;
        });
    }

    void execute(AppDatabase &d)
    {
        if (!isAlive())
            return;
        if (listener == 0) {
            // Registered here, before the first read: no commit after it is missed.
            std::weak_ptr<State> weak = weak_from_this();
            listener = d.changes().addListener([weak](const QSet<QString> &changed) {
                auto self = weak.lock();
                if (self && self->tables.intersects(changed) && self->isAlive())
                    self->schedule();
            });
        }
        try {
            post(run(d));
        } catch (const std::exception &e) {
            fail(errorInWords(e));
        } catch (...) {
            fail(QStringLiteral("unknown error"));
        }
    }

    void fail(const QString &message)
    {
        if (!onError) {
            qCWarning(lcDatabase, "live job failed: %s", qPrintable(message));
            return;
        }
        auto handler = onError;
        post([handler, message] { handler(message); });
    }
};

void LiveJob::start(AppDatabase &db, const QStringList &tables, QObject *context,
                    std::function<Delivery(AppDatabase &)> run, std::function<void(const QString &)> onError)
{
    state_ = std::make_shared<State>();
    state_->db = &db;
    state_->tables = QSet<QString>(tables.begin(), tables.end());
    state_->context = context;
    state_->run = std::move(run);
    state_->onError = std::move(onError);
    state_->schedule();
}

LiveJob::~LiveJob()
{
    {
        std::lock_guard guard(state_->lock);
        state_->alive = false;
        state_->context = nullptr;
    }
    // Unregistered on the worker, after any run already queued; the owner
    // never waits for the database's lock.
    state_->db->run([state = state_](AppDatabase &d) {
        if (state->listener != 0)
            d.changes().removeListener(state->listener);
        state->listener = 0;
        return 0;
    });
}

void LiveJob::rerun()
{
    state_->schedule();
}

} // namespace korvane
