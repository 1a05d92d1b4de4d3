#pragma once

#include "core/network/async.h"
#include "core/network/drive_api_client.h"
#include "core/utils/timestamp.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace korvane {

struct GoogleDriveSession;

// A file of the vault. Vault files never change after they are made, so the
// creation time is the time of the content.
struct VaultFile {
    QString id;
    QString name;
    Timestamp createdTime; // the epoch when Drive gives none

    friend bool operator==(const VaultFile &, const VaultFile &) = default;
};

// The vault's files: flat, named, written once.
class DriveVaultStore {
public:
    virtual ~DriveVaultStore() = default;
    // Every file whose name begins with prefix, newest first.
    virtual QFuture<QList<VaultFile>> list(const QString &prefix) = 0;
    virtual QFuture<QByteArray> read(const QString &fileId) = 0;
    // The id of the file of that name; uploads only when there is none.
    virtual QFuture<QString> create(const QString &name, const QByteArray &bytes) = 0;
    // create with the bytes of a local file; a store that can send a file as
    // it reads it need not hold it whole. This one reads it, then creates.
    virtual QFuture<QString> createFromFile(const QString &name, const QString &path);
    virtual QFuture<void> remove(const QString &fileId) = 0;
};

// How Drive requests are tried again. Tests shorten the limits and replace
// sleep to see the waits without spending them.
struct DriveRetryPolicy {
    int attempts = 4;
    std::chrono::milliseconds attemptTimeout{std::chrono::seconds(120)};
    // Before attempt n + 1: firstWait * 2^n + stepWait * n.
    std::chrono::milliseconds firstWait{400};
    std::chrono::milliseconds stepWait{0};
    // Runs then after wait; empty: a timer on the calling thread.
    std::function<void(std::chrono::milliseconds wait, std::function<void()> then)> sleep;

    // Timeouts, transport failures, and Drive answers 429, 5xx, or 403 with a
    // rate-limit reason. Nothing else is worth another try.
    static bool isRetryable(const std::exception_ptr &error);
};

// The vault on the Drive application-data folder of the signed-in account.
class GoogleDriveVaultStore : public DriveVaultStore {
public:
    GoogleDriveVaultStore(std::shared_ptr<BearerClient> client, QUrl driveApiUrl, QUrl driveUploadUrl,
                          DriveRetryPolicy policy = {});
    explicit GoogleDriveVaultStore(const GoogleDriveSession &session, DriveRetryPolicy policy = {});

    QFuture<QList<VaultFile>> list(const QString &prefix) override;
    QFuture<QByteArray> read(const QString &fileId) override;
    QFuture<QString> create(const QString &name, const QByteArray &bytes) override;
    // Sends the file as it reads it, each attempt from the start.
    QFuture<QString> createFromFile(const QString &name, const QString &path) override;
    QFuture<void> remove(const QString &fileId) override;

    // Runs action up to policy.attempts times (see DriveRetryPolicy); each
    // attempt is given attemptTimeout, after which it counts as a timeout
    // (the request itself runs on unheard). The last error reaches the caller.
    template <typename T>
    static QFuture<T> retry(std::function<QFuture<T>()> action, const DriveRetryPolicy &policy = {});

    static constexpr int kPageSize = 1000;

private:
    DriveApiClient api_;
    DriveRetryPolicy policy_;
};

namespace detail {

// Runs fn after wait on the calling thread's event loop.
void runAfter(std::chrono::milliseconds wait, std::function<void()> fn);

// The future's outcome, or a TimeoutError once limit passes first.
template <typename T>
QFuture<T> withTimeout(QFuture<T> future, std::chrono::milliseconds limit,
                       QString message = QStringLiteral("O Google Drive não respondeu a tempo."))
{
    async::Promise<T> promise;
    QPointer<QTimer> timer = new QTimer();
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [promise, timer, message]() {
        promise.fail(TimeoutError(message));
        timer->deleteLater();
    });
    timer->start(limit);
    async::whenFinished(future, [promise, timer](QFuture<T> done) {
        async::forward(done, promise);
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    });
    return promise.future();
}

template <typename T>
struct RetryRun : std::enable_shared_from_this<RetryRun<T>> {
    std::function<QFuture<T>()> action;
    DriveRetryPolicy policy;
    async::Promise<T> promise;

    void attempt(int n)
    {
        QFuture<T> started;
        try {
            started = action();
        } catch (...) {
            started = async::failed<T>(std::current_exception());
        }
        auto self = this->shared_from_this();
        async::whenFinished(withTimeout(started, policy.attemptTimeout), [self, n](QFuture<T> done) {
            std::exception_ptr error;
            try {
                if constexpr (std::is_void_v<T>) {
                    done.waitForFinished();
                    self->promise.resolve();
                } else {
                    self->promise.resolve(done.result());
                }
                return;
            } catch (...) {
                error = std::current_exception();
            }
            if (n + 1 >= self->policy.attempts || !DriveRetryPolicy::isRetryable(error)) {
                self->promise.fail(error);
                return;
            }
            const auto wait = self->policy.firstWait * (qint64(1) << n) + self->policy.stepWait * n;
            auto next = [self, n]() { self->attempt(n + 1); };
            if (self->policy.sleep)
                self->policy.sleep(wait, next);
            else
                runAfter(wait, next);
        });
    }
};

} // namespace detail

template <typename T>
QFuture<T> GoogleDriveVaultStore::retry(std::function<QFuture<T>()> action, const DriveRetryPolicy &policy)
{
    auto run = std::make_shared<detail::RetryRun<T>>();
    run->action = std::move(action);
    run->policy = policy;
    const QFuture<T> future = run->promise.future();
    run->attempt(0);
    return future;
}

} // namespace korvane
