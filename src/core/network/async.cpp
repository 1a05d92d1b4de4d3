#include "core/network/async.h"

#include "core/utils/log_categories.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QThread>

namespace korvane::async {

Cancelled::Cancelled() : TransportError(QStringLiteral("O pedido foi interrompido antes de terminar.")) {}

namespace detail {

namespace {

// Watches one future for one call. A child of the owner when the owner lives
// here, so the owner's deletion takes the call with it.
class SettleWatcher final : public QFutureWatcher<void> {
public:
    SettleWatcher(std::unique_ptr<SettledCall> call, QObject *owner)
        : call_(std::move(call)), owner_(owner), owned_(owner != nullptr)
    {
        if (owner && owner->thread() == QThread::currentThread())
            setParent(owner);
        connect(this, &QFutureWatcherBase::finished, this, &SettleWatcher::settled);
    }

private:
    void settled()
    {
        // Once, whatever the watcher reports after; the call is this
        // function's own from here, so the owner may delete the watcher
        // while it runs.
        const std::unique_ptr<SettledCall> call = std::move(call_);
        deleteLater();
        if (!call || (owned_ && !owner_))
            return;
        try {
            call->run();
        } catch (const std::exception &e) {
            // Out of an event handler it would end the program.
            qCWarning(lcAsync) << "a continuation failed:" << e.what();
        } catch (...) {
            qCWarning(lcAsync) << "a continuation failed with an error of unknown type";
        }
    }

    std::unique_ptr<SettledCall> call_;
    // Checked as well: an owner on another thread is not the watcher's parent.
    QPointer<QObject> owner_;
    bool owned_;
};

} // namespace

void watch(const QFuture<void> &future, QObject *owner, std::unique_ptr<SettledCall> call)
{
    auto *watcher = new SettleWatcher(std::move(call), owner);
    watcher->setFuture(future);
}

} // namespace detail

} // namespace korvane::async
