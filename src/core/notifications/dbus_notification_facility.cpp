// Built only where Qt has D-Bus; elsewhere the silent facility stands in.
#ifdef KORVANE_HAVE_DBUS

#include "core/notifications/dbus_notification_facility.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace korvane {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

QString errorText(const QDBusError &error)
{
    return error.name() + QStringLiteral(": ") + error.message();
}
} // namespace

DBusNotificationFacility::DBusNotificationFacility(BusFactory bus, QString appName)
    : busFactory_(std::move(bus)), appName_(std::move(appName))
{
}

bool DBusNotificationFacility::available() const
{
    std::lock_guard guard(mutex_);
    return available_;
}

// Separates two outcomes that matter to LocalNotificationService: a missing bus or service returns
// normally and counts as initialised, while a failed bus query throws and so is tried again. State
// is reset before the queries, so a throw leaves show() doing nothing.
void DBusNotificationFacility::initialize()
{
    QDBusConnection bus = busFactory_ ? busFactory_() : QDBusConnection::sessionBus();
    std::lock_guard guard(mutex_);
    available_ = false;
    bus_.reset();
    if (!bus.isConnected() || !bus.interface())
        return;

    // Reports only services already running, hence the second look at the activatable names.
    QDBusReply<bool> registered = bus.interface()->isServiceRegistered(kService);
    if (!registered.isValid())
        throw NotificationError(errorText(registered.error()));
    bool present = registered.value();
    if (!present) {
        // A notification server that the bus starts on the first call.
        QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
        if (!activatable.isValid())
            throw NotificationError(errorText(activatable.error()));
        present = activatable.value().contains(kService);
    }
    if (!present)
        return;
    bus_ = bus;
    available_ = true;
}

void DBusNotificationFacility::show(const QString &title, const QString &body)
{
    // Held through the blocking call, so two alerts cannot both replace the same old id;
    // available() may wait as long as that call.
    std::lock_guard guard(mutex_);
    if (!available_ || !bus_)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // The order and types are fixed by the Notify signature: the replaced id must be unsigned
    // 32-bit and the expiry signed 32-bit. Id 0 asks for a new notification, and expiry -1 leaves
    // the duration to the server.
    call << appName_ << lastId_ << QString() << title << body << QStringList() << QVariantMap() << qint32(-1);
    const QDBusMessage reply = bus_->call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw NotificationError(reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
    // The server answers with the id it used, which the next call passes back to replace this
    // alert.
    if (!reply.arguments().isEmpty())
        lastId_ = reply.arguments().constFirst().toUInt();
}

} // namespace korvane

#endif // KORVANE_HAVE_DBUS
