/*
 * Chooses the notification facility for the build and brings it up lazily. Showing an alert and
 * asking for permission both go through initialize() first, so callers need no set-up call. An
 * exception from the facility reaches the caller and stops the alert or request that triggered it.
 */
#include "core/notifications/local_notification_service.h"

#ifdef KORVANE_HAVE_DBUS
#include "core/notifications/dbus_notification_facility.h"
#endif

namespace korvane {

namespace {
class SilentFacility final : public NotificationFacility {
public:
    void initialize() override {}
    void show(const QString &, const QString &) override {}
};
} // namespace

std::unique_ptr<NotificationFacility> NotificationFacility::silent()
{
    return std::make_unique<SilentFacility>();
}

std::unique_ptr<NotificationFacility> NotificationFacility::platform()
{
#ifdef KORVANE_HAVE_DBUS
    return std::make_unique<DBusNotificationFacility>();
#else
    return silent();
#endif
}

// A null facility becomes the silent one, so the other methods use the pointer unchecked.
LocalNotificationService::LocalNotificationService(std::unique_ptr<NotificationFacility> facility)
    : facility_(facility ? std::move(facility) : NotificationFacility::silent())
{
}

LocalNotificationService &LocalNotificationService::instance()
{
    static LocalNotificationService service(NotificationFacility::platform());
    return service;
}

void LocalNotificationService::initialize()
{
    if (initialized_.load())
        return;
    // If this throws, the flag stays false and the next call starts over.
    facility_->initialize();
    initialized_.store(true);
}

void LocalNotificationService::show(const QString &title, const QString &body)
{
    initialize();
    facility_->show(title, body);
}

void LocalNotificationService::requestPermissions()
{
    initialize();
    if (facility_->asksPermission())
        facility_->requestPermission();
}

} // namespace korvane
