#pragma once

#ifdef KORVANE_HAVE_DBUS

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace korvane::test {

// A private message bus for one test, in folder; stopped when the object goes.
// address() is empty where dbus-daemon is not installed.
class PrivateBus {
public:
    explicit PrivateBus(const QString &folder)
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        QFile config(folder + QStringLiteral("/bus.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return;
        // Anonymous peers: credential checks do not work in every sandbox,
        // and only this test's own processes reach the socket's folder.
        config.write(QStringLiteral("<busconfig><type>session</type><listen>unix:tmpdir=%1</listen>"
                                    "<auth>ANONYMOUS</auth><allow_anonymous/><policy context=\"default\">"
                                    "<allow user=\"*\"/><allow send_destination=\"*\"/><allow own=\"*\"/>"
                                    "<allow receive_sender=\"*\"/><allow receive_type=\"*\"/></policy></busconfig>")
                         .arg(folder)
                         .toUtf8());
        config.close();
        process_.start(daemon, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address")});
        if (!process_.waitForStarted(30000))
            return;
        while (!process_.canReadLine() && process_.waitForReadyRead(30000)) {
        }
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        for (const QString &name : names_)
            QDBusConnection::disconnectFromBus(name);
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            process_.waitForFinished(30000);
        }
    }
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    QString address() const { return address_; }
    // A named connection to the bus, closed with the bus.
    QDBusConnection connect(const QString &name)
    {
        if (!names_.contains(name))
            names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }
    // Closes one connection now, as a service that quits.
    void disconnect(const QString &name)
    {
        names_.removeAll(name);
        QDBusConnection::disconnectFromBus(name);
    }

private:
    QProcess process_;
    QString address_;
    QStringList names_;
};

} // namespace korvane::test

#endif // KORVANE_HAVE_DBUS
