/*
 * Puts one yes-or-no gate in front of whatever user verification the system offers. The gate asks
 * the platform whether a device is there, then whether it can check, and only then requests a
 * verification. Runtime errors on that path are logged and become false, whether thrown directly
 * or carried by the future; other exceptions reach the caller.
 */
#include "core/security/services/biometric_gate.h"

#include "core/network/async.h"
#include "core/security/services/fprintd_biometric_platform.h"
#include "core/utils/log_categories.h"

#include <stdexcept>

namespace korvane {

namespace {

QFuture<bool> readyFuture(bool value)
{
    return QtFuture::makeReadyFuture(value);
}

} // namespace

QFuture<bool> UnavailableBiometricPlatform::verify(const QString &)
{
    return readyFuture(false);
}

std::unique_ptr<BiometricPlatform> makeSystemBiometricPlatform()
{
#ifdef KORVANE_HAVE_DBUS
    return std::make_unique<FprintdBiometricPlatform>();
#else
    return std::make_unique<UnavailableBiometricPlatform>();
#endif
}

// A null platform is replaced by the system's own, so platform_ can be used without a null check.
SystemBiometricGate::SystemBiometricGate(std::unique_ptr<BiometricPlatform> platform)
    : platform_(platform ? std::move(platform) : makeSystemBiometricPlatform())
{
}

bool SystemBiometricGate::isAvailable() const
{
    try {
        // The second question is asked only when a device is there.
        return platform_->isDeviceSupported() && platform_->canCheckBiometrics();
    } catch (const std::runtime_error &e) {
        qCWarning(lcBiometric) << "biometric availability check failed:" << e.what();
        return false;
    }
}

QFuture<bool> SystemBiometricGate::authenticate(const QString &reason)
{
    try {
        if (!platform_->isDeviceSupported())
            return readyFuture(false);
        if (!platform_->canCheckBiometrics())
            return readyFuture(false);
        // The platform object stays alive until its answer is in, even if the gate goes first.
        auto platform = platform_;
        async::Promise<bool> confirmed;
        // The lambda holds its own reference to the platform and a copy of the promise, since
        // authenticate has returned by the time a finger is read.
        async::whenFinished(platform->verify(reason), [platform, confirmed](QFuture<bool> answer) {
            try {
                answer.waitForFinished(); // rethrows what the platform reported
                // A cancelled future can finish without a result, and result() may not be called
                // then; the count is checked first and no result means false.
                confirmed.resolve(answer.resultCount() > 0 && answer.result());
            } catch (const std::runtime_error &e) {
                qCWarning(lcBiometric) << "biometric verification failed:" << e.what();
                confirmed.resolve(false);
            } catch (...) {
                confirmed.fail(std::current_exception());
            }
        });
        return confirmed.future();
    } catch (const std::runtime_error &e) {
        // Reached when the platform throws before it has returned a future; failures after that
        // are handled in the lambda above.
        qCWarning(lcBiometric) << "biometric verification failed:" << e.what();
        return readyFuture(false);
    }
}

} // namespace korvane
