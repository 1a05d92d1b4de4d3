#pragma once

#include <QFuture>
#include <QHash>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace korvane {

// The operating system's store of secret key/value texts. Each data folder
// gets its own, so two copies of the program on one computer keep apart.
class SecureStorage {
public:
    virtual ~SecureStorage() = default;
    // The value, or none when the key is absent.
    virtual QFuture<std::optional<QString>> read(const QString &key) = 0;
    virtual QFuture<void> write(const QString &key, const QString &value) = 0;
    // Removing an absent key succeeds.
    virtual QFuture<void> remove(const QString &key) = 0;
};

// The platform's keychain. Works on the thread that calls it, which needs an
// event loop. Where the platform has no keychain service (a headless Linux
// machine) every call fails with a StateError, within the time limit at most;
// secrets are never written anywhere in the clear instead.
class KeychainSecureStorage : public SecureStorage {
public:
    explicit KeychainSecureStorage(QString serviceName,
                                   std::chrono::milliseconds limit = std::chrono::seconds(20));

    QFuture<std::optional<QString>> read(const QString &key) override;
    QFuture<void> write(const QString &key, const QString &value) override;
    QFuture<void> remove(const QString &key) override;

    const QString &serviceName() const { return service_; }

    // "Korvane-" and the first 16 hex digits of the SHA-256 of the folder's
    // absolute path.
    static QString serviceNameFor(const QString &dataFolder);
    // The store of the program's own data folder.
    static std::shared_ptr<KeychainSecureStorage> forApplicationData();

private:
    QString service_;
    std::chrono::milliseconds limit_;
};

// Keeps secrets in memory only; for tests and for runs without a keychain.
class InMemorySecureStorage : public SecureStorage {
public:
    QFuture<std::optional<QString>> read(const QString &key) override;
    QFuture<void> write(const QString &key, const QString &value) override;
    QFuture<void> remove(const QString &key) override;

    bool contains(const QString &key) const { return values_.contains(key); }
    QString value(const QString &key) const { return values_.value(key); }
    QHash<QString, QString> values() const { return values_; }

private:
    QHash<QString, QString> values_;
};

} // namespace korvane
