/*
 * Checks how LocalNotificationService drives the facility it owns: initialising on first use,
 * trying again after a failure, asking permission only where the facility says so, and handing
 * over title and body. ScriptedFacility takes the platform's place and records calls in memory.
 * With KORVANE_HAVE_DBUS defined, DBusNotificationFacility goes behind the same service and meets
 * a fake server on a private bus, a bus with no server, or no bus. Tests that inspect their
 * facility take a reference before moving the pointer into the service.
 */
#include "core/notifications/local_notification_service.h"

#ifdef KORVANE_HAVE_DBUS
#include "core/notifications/dbus_notification_facility.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QThread>
#endif

#include "support/fixtures.h"
#include "support/private_bus.h"

#include <QtTest>

#include <mutex>

using namespace korvane;

namespace {

class ScriptedFacility : public NotificationFacility {
public:
    void initialize() override
    {
        // Counted before the throw, so a failed attempt adds to the number too: with
        // failInitializations at 1, the first call throws, the second succeeds and the count is 2.
        ++initializations;
        if (failInitializations > 0) {
            --failInitializations;
            throw NotificationError(QStringLiteral("not ready"));
        }
    }
    void show(const QString &title, const QString &body) override { shown << title + QLatin1Char('|') + body; }
    bool asksPermission() const override { return asks; }
    void requestPermission() override { ++permissionRequests; }

    int initializations = 0;
    int failInitializations = 0;
    int permissionRequests = 0;
    bool asks = false;
    QStringList shown;
};

} // namespace

#ifdef KORVANE_HAVE_DBUS
// A notification server on a private bus, answering from its own thread.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString app;
        uint replaces = 0;
        QString summary;
        QString body;
        int timeout = 0;
    };

    std::vector<Call> calls()
    {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    // Arms a single refusal: Notify clears the flag as it refuses, and the call after that is
    // answered normally.
    void failNext()
    {
        std::lock_guard guard(mutex_);
        fail_ = true;
    }

public slots:
    uint Notify(const QString &app, uint replaces, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int timeout)
    {
        std::lock_guard guard(mutex_);
        if (fail_) {
            fail_ = false;
            // sendErrorReply has already answered the caller, so QtDBus ignores the 0 returned
            // below. A refused call is left out of calls_.
            sendErrorReply(QDBusError::Failed, QStringLiteral("server refused"));
            return 0;
        }
        calls_.push_back({app, replaces, summary, body, timeout});
        // The ids start at 41 because the call is stored first: 40 + 1, then 40 + 2. Such an id
        // cannot be mistaken for the 0 of a first notification.
        return static_cast<uint>(40 + calls_.size());
    }

private:
    // Guards calls_ and fail_, which the test thread and the server's thread both touch; calls()
    // therefore hands out a copy made under the lock.
    std::mutex mutex_;
    std::vector<Call> calls_;
    bool fail_ = false;
};

#endif

class TestLocalNotificationService : public QObject {
    Q_OBJECT

private slots:
    void showInitialisesOnce()
    {
        auto facility = std::make_unique<ScriptedFacility>();
        // Moving the unique_ptr leaves the object where it is, so f stays usable for as long as
        // the service keeps the facility.
        ScriptedFacility &f = *facility;
        LocalNotificationService service(std::move(facility));
        QVERIFY(!service.initialized());
        service.show("Stock baixo", "2 produtos precisam de reposição.");
        QCOMPARE(f.initializations, 1);
        QVERIFY(service.initialized());
        service.show("A", "B");
        service.initialize();
        QCOMPARE(f.initializations, 1);
        QCOMPARE(f.shown, (QStringList{"Stock baixo|2 produtos precisam de reposição.", "A|B"}));
    }

    void failedInitialisationIsTriedAgain()
    {
        auto facility = std::make_unique<ScriptedFacility>();
        ScriptedFacility &f = *facility;
        f.failInitializations = 1;
        LocalNotificationService service(std::move(facility));
        // The scripted failure comes out of show() itself and the message is dropped, so after the
        // retry shown holds a single A|B.
        QVERIFY_THROWS_EXCEPTION(NotificationError, service.show("A", "B"));
        QVERIFY(!service.initialized());
        QVERIFY(f.shown.isEmpty());
        service.show("A", "B");
        QCOMPARE(f.initializations, 2);
        QCOMPARE(f.shown, QStringList{"A|B"});
    }

    void permissionIsAskedOnlyWherePlatformsAsk_data()
    {
        QTest::addColumn<bool>("asks");
        QTest::newRow("desktop without permissions") << false;
        QTest::newRow("platform with permissions") << true;
    }
    void permissionIsAskedOnlyWherePlatformsAsk()
    {
        QFETCH(bool, asks);
        auto facility = std::make_unique<ScriptedFacility>();
        ScriptedFacility &f = *facility;
        f.asks = asks;
        LocalNotificationService service(std::move(facility));
        service.requestPermissions();
        QCOMPARE(f.initializations, 1);
        QCOMPARE(f.permissionRequests, asks ? 1 : 0);
    }

#ifdef KORVANE_HAVE_DBUS
    void desktopServiceReceivesTheNotification()
    {
        test::TempFolder folder;
        test::PrivateBus bus(folder.path());
        if (bus.address().isEmpty())
            QSKIP("dbus-daemon is not installed");

        QThread serverThread;
        FakeNotificationServer server;
        // QtDBus runs a slot in the thread its object lives in, so a thread of its own lets Notify
        // answer while the test thread is inside show().
        server.moveToThread(&serverThread);
        serverThread.start();
        QDBusConnection serverBus = bus.connect(QStringLiteral("notification-server"));
        QVERIFY(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                         QDBusConnection::ExportAllSlots));
        QVERIFY(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));

        // The factory holds bus by reference, so bus has to outlive the service; declared earlier,
        // it is destroyed later.
        auto facility = std::make_unique<DBusNotificationFacility>(
            [&bus] { return bus.connect(QStringLiteral("notification-client")); });
        DBusNotificationFacility &dbus = *facility;
        LocalNotificationService service(std::move(facility));
        service.show(QStringLiteral("Dívidas a vencer"), QStringLiteral("3 dívidas precisam de atenção."));
        QVERIFY(dbus.available());
        service.show(QStringLiteral("Stock baixo"), QStringLiteral("1 produtos precisam de reposição."));

        const auto calls = server.calls();
        QCOMPARE(calls.size(), size_t(2));
        QCOMPARE(calls[0].app, QStringLiteral("Korvane"));
        QCOMPARE(calls[0].summary, QStringLiteral("Dívidas a vencer"));
        QCOMPARE(calls[0].body, QStringLiteral("3 dívidas precisam de atenção."));
        // In the notification protocol, 0 means that nothing is replaced, and a timeout of -1
        // leaves the duration to the server.
        QCOMPARE(calls[0].replaces, 0u);
        QCOMPARE(calls[0].timeout, -1);
        // The next summary replaces the one before.
        QCOMPARE(calls[1].replaces, 41u);

        server.failNext();
        QVERIFY_THROWS_EXCEPTION(NotificationError, service.show(QStringLiteral("A"), QStringLiteral("B")));

        // The object leaves the bus before its thread stops, and the thread is waited for because
        // destroying a running QThread aborts the program.
        serverBus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        serverThread.quit();
        serverThread.wait();
    }

    void busWithoutNotificationServerShowsNothingQuietly()
    {
        test::TempFolder folder;
        test::PrivateBus bus(folder.path());
        if (bus.address().isEmpty())
            QSKIP("dbus-daemon is not installed");
        auto facility = std::make_unique<DBusNotificationFacility>(
            [&bus] { return bus.connect(QStringLiteral("lonely-client")); });
        DBusNotificationFacility &dbus = *facility;
        LocalNotificationService service(std::move(facility));
        // The bus works but nobody owns the notification name: show() returns without throwing and
        // initialising counts as done, so only available() reveals that no server was there.
        service.show(QStringLiteral("A"), QStringLiteral("B"));
        QVERIFY(service.initialized());
        QVERIFY(!dbus.available());
    }

    void noBusAtAllShowsNothingQuietly()
    {
        test::TempFolder folder;
        const QString address = QStringLiteral("unix:path=") + folder.file(QStringLiteral("no-bus"));
        auto facility = std::make_unique<DBusNotificationFacility>(
            [address] { return QDBusConnection::connectToBus(address, QStringLiteral("headless")); });
        LocalNotificationService service(std::move(facility));
        service.show(QStringLiteral("A"), QStringLiteral("B"));
        service.requestPermissions();
        QVERIFY(service.initialized());
        // QtDBus keeps named connections in a table for the whole process, so the name is released
        // by hand.
        QDBusConnection::disconnectFromBus(QStringLiteral("headless"));
    }
#endif
};

QTEST_GUILESS_MAIN(TestLocalNotificationService)
#include "test_local_notification_service.moc"
