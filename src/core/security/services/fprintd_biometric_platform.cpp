/*
 * Talks to the fprintd service over D-Bus to find a reader, see whether fingers are enrolled and
 * verify one. The lookups are blocking calls, while a verification is a self-owned object driven
 * by replies, a status signal, a timer and a watch on the service. It goes through claim, start
 * and wait, and every outcome ends in finish, which undoes only the steps that were completed
 * before it settles the future. The flags claimed_, verifying_ and finished_ record how far it
 * got.
 */
#ifdef KORVANE_HAVE_DBUS

#include "core/security/services/fprintd_biometric_platform.h"

#include "core/utils/log_categories.h"

#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>

#include <stdexcept>

namespace korvane {

namespace {

const QString kManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kManagerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
const QString kDeviceInterface = QStringLiteral("net.reactivated.Fprint.Device");
// The user running the program, as the service sees the caller.
const QString kCurrentUser;

QString service()
{
    return QString::fromLatin1(FprintdBiometricPlatform::kService);
}

// Answers that mean "no reader here" rather than a failure.
bool meansAbsent(const QString &errorName)
{
    // For these errors the callers report no device or no check; other errors, apart from missing
    // prints, are thrown and logged by the gate.
    static const QStringList absent{
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
        QStringLiteral("net.reactivated.Fprint.Error.NoSuchDevice"),
    };
    return absent.contains(errorName);
}

[[noreturn]] void throwReply(const QDBusMessage &reply)
{
    throw std::runtime_error((reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString());
}

} // namespace

FprintdBiometricPlatform::FprintdBiometricPlatform(BusFactory bus) : FprintdBiometricPlatform(std::move(bus), Timing())
{
}

FprintdBiometricPlatform::FprintdBiometricPlatform(BusFactory bus, Timing timing)
    : busFactory_(std::move(bus)), timing_(timing)
{
}

QDBusConnection FprintdBiometricPlatform::bus() const
{
    // Asked anew for each use, so a factory must return a connection to the same bus every time.
    // An empty factory means the system bus.
    return busFactory_ ? busFactory_() : QDBusConnection::systemBus();
}

QString FprintdBiometricPlatform::defaultDevice()
{
    QDBusConnection connection = bus();
    if (!connection.isConnected())
        return {};
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service(), kManagerPath, kManagerInterface, QStringLiteral("GetDefaultDevice"));
    // Blocks the calling thread for up to callTimeoutMs, 5 seconds by default. A full pass through
    // the gate makes four such calls before Claim is sent: three device lookups and one listing of
    // fingers.
    const QDBusMessage reply = connection.call(call, QDBus::Block, timing_.callTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (meansAbsent(reply.errorName()))
            return {};
        throwReply(reply);
    }
    if (reply.arguments().isEmpty())
        return {};
    // An argument of another type casts to an empty path, which the callers read as no reader.
    return qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
}

bool FprintdBiometricPlatform::isDeviceSupported()
{
    return !defaultDevice().isEmpty();
}

bool FprintdBiometricPlatform::canCheckBiometrics()
{
    const QString device = defaultDevice();
    if (device.isEmpty())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(service(), device, kDeviceInterface, QStringLiteral("ListEnrolledFingers"));
    call << kCurrentUser;
    const QDBusMessage reply = bus().call(call, QDBus::Block, timing_.callTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // Having no enrolled finger is an ordinary answer, so it gives false instead of an
        // exception.
        if (reply.errorName() == QLatin1String("net.reactivated.Fprint.Error.NoEnrolledPrints")
            || meansAbsent(reply.errorName()))
            return false;
        throwReply(reply);
    }
    return !reply.arguments().isEmpty() && !reply.arguments().constFirst().toStringList().isEmpty();
}

QFuture<bool> FprintdBiometricPlatform::verify(const QString &)
{
    const QString device = defaultDevice();
    if (device.isEmpty())
        return QtFuture::makeReadyFuture(false);
    // The object has no parent and deletes itself after answering, so it does not depend on the
    // platform object's lifetime.
    auto *verification = new FprintdVerification(bus(), device, timing_);
    return verification->start();
}

FprintdVerification::FprintdVerification(QDBusConnection bus, QString device, FprintdBiometricPlatform::Timing timing)
    : bus_(std::move(bus)), device_(std::move(device)), timing_(timing)
{
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, [this] {
        qCInfo(lcBiometric) << "no finger on the reader in time";
        finish(false);
    });
    // Watched from before the claim, so a service that leaves at any stage ends the check without
    // waiting for the finger timeout.
    auto *watcher = new QDBusServiceWatcher(service(), bus_, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, &FprintdVerification::onServiceGone);
}

QFuture<bool> FprintdVerification::start()
{
    // The future is taken before the first call goes out, because from then on the object runs on
    // replies and ends its own life.
    promise_.start();
    QFuture<bool> answer = promise_.future();
    claim();
    return answer;
}

QDBusMessage FprintdVerification::deviceCall(const QString &method) const
{
    return QDBusMessage::createMethodCall(service(), device_, kDeviceInterface, method);
}

void FprintdVerification::step(const QDBusMessage &call, const char *failed, std::function<void()> next)
{
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, timing_.callTimeoutMs), this);
    // With this as context and the watcher as a child, a late reply cannot run the lambda once the
    // object is gone.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, failed, next = std::move(next)] {
        watcher->deleteLater();
        // The check may have ended while the call was under way: if the service leaves during
        // Claim, the reply that follows must neither finish again nor start the next step.
        if (finished_)
            return;
        if (watcher->isError()) {
            qCWarning(lcBiometric) << failed << watcher->error().name();
            finish(false);
            return;
        }
        next();
    });
}

void FprintdVerification::claim()
{
    QDBusMessage call = deviceCall(QStringLiteral("Claim"));
    call << kCurrentUser;
    // Another program holding the reader ends here too: nothing of ours to release.
    step(call, "fingerprint reader not claimed:", [this] {
        // Set only on a successful reply, so a refused claim leaves finish with nothing to
        // release.
        claimed_ = true;
        startVerify();
    });
}

void FprintdVerification::startVerify()
{
    // Connected before VerifyStart is sent, so a status that comes quickly is not missed. The
    // string-based SLOT must keep matching the slot's signature, as a mismatch shows only at run
    // time.
    bus_.connect(service(), device_, kDeviceInterface, QStringLiteral("VerifyStatus"), this,
                 SLOT(onVerifyStatus(QString, bool)));
    QDBusMessage call = deviceCall(QStringLiteral("VerifyStart"));
    call << QStringLiteral("any");
    step(call, "fingerprint verification not started:", [this] {
        verifying_ = true;
        // The wait for a finger starts once the reader has accepted the request; until then each
        // step is limited by its own call timeout.
        timeout_.start(timing_.verifyTimeoutMs);
    });
}

void FprintdVerification::onVerifyStatus(const QString &result, bool done)
{
    if (finished_)
        return;
    // A match ends the check whatever done says; every other result counts only when done is true.
    if (result == QLatin1String("verify-match")) {
        finish(true);
        return;
    }
    // Retry answers (finger too short, not centred) keep the reader waiting.
    if (done) {
        qCInfo(lcBiometric) << "fingerprint not confirmed:" << result;
        finish(false);
    }
}

void FprintdVerification::onServiceGone()
{
    if (finished_)
        return;
    qCWarning(lcBiometric) << "fingerprint service left during verification";
    // The service took its claim with it.
    claimed_ = false;
    // With both flags cleared, finish answers at once instead of sending VerifyStop and Release to
    // a service that has left.
    verifying_ = false;
    finish(false);
}

void FprintdVerification::finish(bool matched)
{
    if (finished_)
        return;
    // The first outcome wins. From here on a late status, reply or loss of the service returns
    // early, while the stop and release calls below still run to their end.
    finished_ = true;
    timeout_.stop();
    bus_.disconnect(service(), device_, kDeviceInterface, QStringLiteral("VerifyStatus"), this,
                    SLOT(onVerifyStatus(QString, bool)));
    // Runs last in every path. deleteLater is needed because it can be called from a signal of a
    // child watcher, which a direct delete would destroy in mid-signal.
    auto answer = [this, matched] {
        promise_.addResult(matched);
        promise_.finish();
        deleteLater();
    };
    // Both lambdas are copied into the reply handlers, since finish has returned before the
    // replies arrive.
    auto release = [this, answer] {
        if (!claimed_) {
            answer();
            return;
        }
        claimed_ = false;
        auto *watcher = new QDBusPendingCallWatcher(
            bus_.asyncCall(deviceCall(QStringLiteral("Release")), timing_.callTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, answer] {
            // A failed release is only logged: the answer still carries the outcome of the check.
            if (watcher->isError())
                qCWarning(lcBiometric) << "fingerprint reader not released:" << watcher->error().name();
            watcher->deleteLater();
            answer();
        });
    };
    // A refused Claim leaves both flags false, so the answer is immediate. A refused VerifyStart
    // leaves only claimed_, so Release goes first. A match after a confirmed start sends
    // VerifyStop, then Release, then answers true.
    if (!verifying_) {
        release();
        return;
    }
    // Stop before release: the reader is given back idle.
    verifying_ = false;
    auto *watcher =
        new QDBusPendingCallWatcher(bus_.asyncCall(deviceCall(QStringLiteral("VerifyStop")), timing_.callTimeoutMs), this);
    // Release follows even if VerifyStop failed. The future waits for both replies, so with the
    // default timeouts it can settle up to 10 seconds after the outcome.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, release] {
        watcher->deleteLater();
        release();
    });
}

} // namespace korvane

#endif // KORVANE_HAVE_DBUS
