#pragma once

// Built only where Qt has D-Bus; elsewhere no fingerprint service is known.
#ifdef KORVANE_HAVE_DBUS

#include "core/security/services/biometric_gate.h"

#include <QDBusConnection>
#include <QObject>
#include <QPromise>
#include <QTimer>

#include <functional>

namespace korvane {

// Fingerprint verification through the desktop's fingerprint service
// (fprintd): the default reader is claimed for the user running the program,
// any enrolled finger is verified, and the reader is released again however
// the check ends.
class FprintdBiometricPlatform : public BiometricPlatform {
public:
    // The bus the service is on: the system bus, or a private one in tests.
    using BusFactory = std::function<QDBusConnection()>;

    struct Timing {
        // Each short call (device lookup, claim, start, release).
        int callTimeoutMs = 5000;
        // How long the reader waits for a finger before the check counts as refused.
        int verifyTimeoutMs = 30000;
    };

    static constexpr const char *kService = "net.reactivated.Fprint";

    explicit FprintdBiometricPlatform(BusFactory bus = {});
    FprintdBiometricPlatform(BusFactory bus, Timing timing);

    // A reader is there: the service answers with its default device.
    bool isDeviceSupported() override;
    // The user running the program has an enrolled finger on that reader.
    bool canCheckBiometrics() override;
    // Runs on the calling thread's event loop; the answer never blocks it.
    // The reason is the page's own text: the service has no prompt of its own.
    QFuture<bool> verify(const QString &reason) override;

private:
    QDBusConnection bus() const;
    QString defaultDevice();

    BusFactory busFactory_;
    Timing timing_;
};

// One verification on the reader: claim, start, wait for the finger, stop,
// release. It deletes itself once the answer is given.
class FprintdVerification : public QObject {
    Q_OBJECT

public:
    FprintdVerification(QDBusConnection bus, QString device, FprintdBiometricPlatform::Timing timing);
    QFuture<bool> start();

private slots:
    void onVerifyStatus(const QString &result, bool done);
    void onServiceGone();

private:
    // Sends call; next runs on its answer unless the check has ended meanwhile.
    // A failed call ends the check, logged as failed.
    void step(const QDBusMessage &call, const char *failed, std::function<void()> next);
    void claim();
    void startVerify();
    void finish(bool matched);
    QDBusMessage deviceCall(const QString &method) const;

    QDBusConnection bus_;
    QString device_;
    FprintdBiometricPlatform::Timing timing_;
    QPromise<bool> promise_;
    QTimer timeout_;
    bool claimed_ = false;
    bool verifying_ = false;
    bool finished_ = false;
};

} // namespace korvane

#endif // KORVANE_HAVE_DBUS
