/*
 * Stores text values by key, either in the system keychain or in memory, behind the same
 * future-based calls. Each keychain operation creates a job and a promise and gives both to
 * runJob(), which sets the time limit, starts the job and lets the operation's own callback
 * translate the result. Entries are grouped under a service name derived from the data folder, so
 * copies of the program with different folders keep separate entries.
 */
#include "core/network/secure_storage.h"

#include "core/database/database_location.h"
#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/utils/sha256.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace korvane {

namespace {

StateError keychainFailure(const QKeychain::Job *job)
{
    const QString detail = job->error() == QKeychain::NoBackendAvailable
                               ? QStringLiteral("não há nenhum serviço de chaves neste sistema")
                               : job->errorString();
    // The detail travels as a value apart from the sentence, which keeps the template intact for
    // sentence().
    return StateError(QStringLiteral("Não foi possível usar o armazenamento seguro do sistema (%1)."), {detail});
}

// Starts job and settles promise through onDone, or with a StateError when the
// keychain does not answer within limit.
template <typename T, typename OnDone>
void runJob(QKeychain::Job *job, const async::Promise<T> &promise, std::chrono::milliseconds limit, OnDone onDone)
{
    // The job deletes itself after finishing, and the timer goes with it as its child; nobody else
    // may delete the job.
    job->setAutoDelete(true);
    // Without a keychain backend the job must fail rather than store the value in plain text.
    job->setInsecureFallback(false);
    auto *timer = new QTimer(job);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, job, [promise]() {
        // This gives up waiting but does not stop the job. A write reported as unanswered may
        // therefore still be stored later.
        promise.fail(StateError(QStringLiteral("O armazenamento seguro do sistema não respondeu.")));
    });
    QObject::connect(job, &QKeychain::Job::finished, job, [promise, onDone, timer](QKeychain::Job *done) {
        timer->stop();
        // A result that comes after the time limit is dropped here, since the promise already
        // holds the failure.
        if (!promise.isSettled())
            onDone(done);
    });
    // Both handlers are connected before anything starts. Zero does not mean unlimited here: the
    // timer would fire as soon as the event loop runs.
    timer->start(limit);
    job->start();
}

} // namespace

KeychainSecureStorage::KeychainSecureStorage(QString serviceName, std::chrono::milliseconds limit)
    : service_(std::move(serviceName)), limit_(limit)
{
}

QString KeychainSecureStorage::serviceNameFor(const QString &dataFolder)
{
    // Different spellings of one folder must give one name: /data/shop/ and /data/./shop both
    // become /data/shop.
    QString path = QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath());
#ifdef Q_OS_WIN
    path = path.toLower();
#endif
    // Changing how this name is formed would leave existing entries under the old name, where they
    // are no longer found.
    return QStringLiteral("Korvane-") + sha256Hex(path).left(16);
}

std::shared_ptr<KeychainSecureStorage> KeychainSecureStorage::forApplicationData()
{
    return std::make_shared<KeychainSecureStorage>(serviceNameFor(applicationDataDirectory()));
}

QFuture<std::optional<QString>> KeychainSecureStorage::read(const QString &key)
{
    async::Promise<std::optional<QString>> promise;
    auto *job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(key);
    runJob(job, promise, limit_, [promise](QKeychain::Job *done) {
        // A missing entry is a normal result without a value, distinct from a stored empty text;
        // every other error fails the future.
        if (done->error() == QKeychain::NoError)
            promise.resolve(std::optional<QString>(static_cast<QKeychain::ReadPasswordJob *>(done)->textData()));
        else if (done->error() == QKeychain::EntryNotFound)
            promise.resolve(std::optional<QString>());
        else
            promise.fail(keychainFailure(done));
    });
    return promise.future();
}

QFuture<void> KeychainSecureStorage::write(const QString &key, const QString &value)
{
    async::Promise<void> promise;
    auto *job = new QKeychain::WritePasswordJob(service_);
    job->setKey(key);
    job->setTextData(value);
    runJob(job, promise, limit_, [promise](QKeychain::Job *done) {
        if (done->error() == QKeychain::NoError)
            promise.resolve();
        else
            promise.fail(keychainFailure(done));
    });
    return promise.future();
}

QFuture<void> KeychainSecureStorage::remove(const QString &key)
{
    async::Promise<void> promise;
    auto *job = new QKeychain::DeletePasswordJob(service_);
    job->setKey(key);
    runJob(job, promise, limit_, [promise](QKeychain::Job *done) {
        // Removing an absent entry succeeds, so callers can repeat a removal without checking
        // first.
        if (done->error() == QKeychain::NoError || done->error() == QKeychain::EntryNotFound)
            promise.resolve();
        else
            promise.fail(keychainFailure(done));
    });
    return promise.future();
}

QFuture<std::optional<QString>> InMemorySecureStorage::read(const QString &key)
{
    // The work is done before the call returns, so the future is already finished; the values last
    // only as long as this object.
    const auto it = values_.constFind(key);
    return async::ready(it == values_.constEnd() ? std::optional<QString>() : std::optional<QString>(*it));
}

QFuture<void> InMemorySecureStorage::write(const QString &key, const QString &value)
{
    values_.insert(key, value);
    return async::ready();
}

QFuture<void> InMemorySecureStorage::remove(const QString &key)
{
    // An absent key is no error, matching the keychain version.
    values_.remove(key);
    return async::ready();
}

} // namespace korvane
