#pragma once

#include <QFuture>
#include <QString>

#include <memory>

namespace korvane {

// Confirms that an enrolled person is at this computer.
class BiometricGate {
public:
    virtual ~BiometricGate() = default;

    // Whether a check can be made here at all; pages hide what needs it otherwise.
    virtual bool isAvailable() const = 0;
    // True only when the person was verified. Refusal, cancellation, missing
    // hardware and platform errors all give false.
    virtual QFuture<bool> authenticate(const QString &reason) = 0;
};

// What the operating system offers for user verification. Failures the
// platform reports are thrown as std::runtime_error (or carried by the
// future); the gate turns them into false. Other exceptions are bugs and pass.
class BiometricPlatform {
public:
    virtual ~BiometricPlatform() = default;

    virtual bool isDeviceSupported() = 0;
    virtual bool canCheckBiometrics() = 0;
    // The verification request: biometrics only (no fall-back to the device
    // password), kept alive across background and resume, marked sensitive,
    // no platform error dialogs.
    virtual QFuture<bool> verify(const QString &reason) = 0;
};

// Where no biometric service is known: it answers that none is there.
class UnavailableBiometricPlatform : public BiometricPlatform {
public:
    bool isDeviceSupported() override { return false; }
    bool canCheckBiometrics() override { return false; }
    QFuture<bool> verify(const QString &reason) override;
};

// The platform service of this computer: the fingerprint service on the
// system bus where the build has D-Bus.
std::unique_ptr<BiometricPlatform> makeSystemBiometricPlatform();

// The gate over the operating system's verification.
class SystemBiometricGate : public BiometricGate {
public:
    explicit SystemBiometricGate(std::unique_ptr<BiometricPlatform> platform = makeSystemBiometricPlatform());

    bool isAvailable() const override;
    QFuture<bool> authenticate(const QString &reason) override;

private:
    std::shared_ptr<BiometricPlatform> platform_;
};

} // namespace korvane
