#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace korvane {

// A desktop notification could not be set up or shown.
class NotificationError : public std::runtime_error {
public:
    explicit NotificationError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The running desktop's notification facility. Every call may block briefly
// and may come from any thread; failures are thrown as NotificationError.
class NotificationFacility {
public:
    virtual ~NotificationFacility() = default;
    // Connects to the desktop's notification service. A machine without one
    // is not a failure: show() then does nothing.
    virtual void initialize() = 0;
    virtual void show(const QString &title, const QString &body) = 0;
    // Platforms that make programs ask before showing notifications say so.
    virtual bool asksPermission() const { return false; }
    virtual void requestPermission() {}

    // The facility of this machine: the freedesktop notification service over
    // the session bus where the program was built with D-Bus, else one that
    // shows nothing.
    static std::unique_ptr<NotificationFacility> platform();
    static std::unique_ptr<NotificationFacility> silent();
};

// The program's one gateway to desktop notifications. Initialises the
// facility once; a failed initialisation is tried again on the next call.
class LocalNotificationService {
public:
    explicit LocalNotificationService(std::unique_ptr<NotificationFacility> facility);

    // The process's instance, made on first use over the platform facility.
    static LocalNotificationService &instance();

    void initialize();
    void show(const QString &title, const QString &body);
    void requestPermissions();

    bool initialized() const { return initialized_.load(); }

private:
    std::unique_ptr<NotificationFacility> facility_;
    // Set only after the facility came up; overlapping first calls may both
    // initialise it, which the facilities tolerate.
    std::atomic<bool> initialized_{false};
};

} // namespace korvane
