#pragma once

#include "core/notifications/local_notification_service.h"

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace korvane {

// Desktop notifications through the freedesktop notification service on the
// session bus. Without a session bus, or without a notification service on
// it (a headless machine), it shows nothing and reports no error.
class DBusNotificationFacility final : public NotificationFacility {
public:
    using BusFactory = std::function<QDBusConnection()>;

    // bus gives the connection to use; empty means the session bus.
    explicit DBusNotificationFacility(BusFactory bus = {}, QString appName = QStringLiteral("Korvane"));

    void initialize() override;
    void show(const QString &title, const QString &body) override;

    // True once initialize() found a notification service.
    bool available() const;

    static constexpr int kCallTimeoutMs = 5000;

private:
    BusFactory busFactory_;
    QString appName_;
    mutable std::mutex mutex_;
    std::optional<QDBusConnection> bus_;
    bool available_ = false;
    // Each alert summary replaces the previous one instead of piling up.
    quint32 lastId_ = 0;
};

} // namespace korvane
