/*
 * Checks fingerprint confirmation against a pretend fprintd reader on a private D-Bus bus, so
 * neither real hardware nor the system bus takes part. A Finger value picks how the reader
 * behaves, FakeFingerprintService serves it from a thread of its own, and platformOn builds the
 * client that SystemBiometricGate drives. The tests hold the gate's yes or no against the device's
 * counters of claims, starts, stops and releases. The bus must exist before the service and the
 * gate, and tests that need it skip when it has no address.
 */
#include "core/security/services/biometric_gate.h"

#ifdef KORVANE_HAVE_DBUS
#include "core/security/services/fprintd_biometric_platform.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QThread>
#include <QTimer>
#endif

#include "support/fixtures.h"
#include "support/private_bus.h"

#include <QtTest>

#include <atomic>

using namespace korvane;

#ifdef KORVANE_HAVE_DBUS
namespace {

// The manager hands out this path, the device is registered at it and VerifyStatus is sent from
// it, so all three have to stay the same.
const QString kDevicePath = QStringLiteral("/net/reactivated/Fprint/Device/0");
const QString kServerConnection = QStringLiteral("fake-fprintd");

// How the fake reader answers a verification.
enum class Finger { Match, NoMatch, RetryThenMatch, Silent, Busy, ServiceQuits, NoEnrolledFinger };

// A fingerprint service's reader on a private bus, answering from its own thread.
class FakeDevice : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Device")

public:
    // Copies of a QDBusConnection refer to the same connection, so signals sent through bus_ come
    // from the connection that owns the service name.
    FakeDevice(Finger finger, QDBusConnection bus) : finger_(finger), bus_(std::move(bus)) {}

    // Atomic because the slots run on the service's thread while the test reads the values from
    // its own.
    std::atomic<int> claims{0};
    std::atomic<int> releases{0};
    std::atomic<int> verifyStarts{0};
    std::atomic<int> verifyStops{0};
    std::atomic<bool> claimed{false};

public slots:
    QStringList ListEnrolledFingers(const QString &)
    {
        if (finger_ == Finger::NoEnrolledFinger) {
            // sendErrorReply also holds back the normal reply, so the empty list returned next
            // never reaches the caller.
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoEnrolledPrints"), QStringLiteral("none"));
            return {};
        }
        return {QStringLiteral("right-index-finger")};
    }
    void Claim(const QString &)
    {
        // A refused claim is not counted: with Finger::Busy the count stays 0, and a second claim
        // while the reader is held changes nothing.
        if (finger_ == Finger::Busy || claimed) {
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.AlreadyInUse"), QStringLiteral("in use"));
            return;
        }
        ++claims;
        claimed = true;
    }
    void Release()
    {
        // A release without a claim is an error and is not counted, so one claim can add at most
        // one release.
        if (!claimed) {
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.ClaimDevice"), QStringLiteral("not claimed"));
            return;
        }
        ++releases;
        claimed = false;
    }
    void VerifyStart(const QString &)
    {
        ++verifyStarts;
        switch (finger_) {
        case Finger::Match:
            status(QStringLiteral("verify-match"), true);
            break;
        case Finger::NoMatch:
            status(QStringLiteral("verify-no-match"), true);
            break;
        case Finger::RetryThenMatch:
            // The first status says the check goes on (done is false, after 20 ms) and the second
            // ends it after 60 ms. A client that stopped at the first would miss the match.
            status(QStringLiteral("verify-swipe-too-short"), false);
            status(QStringLiteral("verify-match"), true, 60);
            break;
        case Finger::ServiceQuits:
            // The name goes away 20 ms after the start and no status is ever sent, so the client
            // can end only by noticing the loss or by running out of time.
            QTimer::singleShot(20, this, [this] { bus_.unregisterService(QStringLiteral("net.reactivated.Fprint")); });
            break;
        case Finger::Silent:
        case Finger::Busy:
        case Finger::NoEnrolledFinger:
            break;
        }
    }
    void VerifyStop() { ++verifyStops; }

private:
    // The timer lets VerifyStart return, and its reply leave, before the signal is sent. With this
    // as context the lambda runs on the device's thread and is dropped if the device is gone.
    void status(const QString &result, bool done, int afterMs = 20)
    {
        QTimer::singleShot(afterMs, this, [this, result, done] {
            QDBusMessage signal = QDBusMessage::createSignal(kDevicePath, QStringLiteral("net.reactivated.Fprint.Device"),
                                                             QStringLiteral("VerifyStatus"));
            signal << result << done;
            bus_.send(signal);
        });
    }

    Finger finger_;
    QDBusConnection bus_;
};

class FakeManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Manager")

public slots:
    QDBusObjectPath GetDefaultDevice() { return QDBusObjectPath(kDevicePath); }
};

// The service with one reader, on its own connection and thread.
class FakeFingerprintService {
public:
    // The objects move to the thread before they are registered, so their slots run there and a
    // client call that blocks the test's thread can still be answered. The service name comes
    // last: whoever sees it finds both objects in place. connection_ is declared before device_
    // because the device copies it.
    FakeFingerprintService(test::PrivateBus &bus, Finger finger)
        : connection_(bus.connect(kServerConnection)), device_(finger, connection_)
    {
        manager_.moveToThread(&thread_);
        device_.moveToThread(&thread_);
        thread_.start();
        connection_.registerObject(QStringLiteral("/net/reactivated/Fprint/Manager"), &manager_,
                                   QDBusConnection::ExportAllSlots);
        connection_.registerObject(kDevicePath, &device_, QDBusConnection::ExportAllSlots);
        registered_ = connection_.registerService(QStringLiteral("net.reactivated.Fprint"));
    }
    ~FakeFingerprintService()
    {
        // Unregistering first stops new calls. The thread is then ended and waited for, because
        // device_ and manager_ are destroyed afterwards from the test's thread.
        connection_.unregisterObject(kDevicePath);
        connection_.unregisterObject(QStringLiteral("/net/reactivated/Fprint/Manager"));
        thread_.quit();
        thread_.wait();
    }

    bool registered() const { return registered_; }
    FakeDevice &device() { return device_; }

private:
    QDBusConnection connection_;
    QThread thread_;
    FakeManager manager_;
    FakeDevice device_;
    bool registered_ = false;
};

// The lambda keeps a reference to bus, so bus must outlive the returned platform. The tests get
// this by declaring the bus before the gate.
std::unique_ptr<BiometricPlatform> platformOn(test::PrivateBus &bus, int verifyTimeoutMs = 5000)
{
    FprintdBiometricPlatform::Timing timing;
    timing.callTimeoutMs = 2000;
    timing.verifyTimeoutMs = verifyTimeoutMs;
    return std::make_unique<FprintdBiometricPlatform>(
        [&bus] { return bus.connect(QStringLiteral("fingerprint-client")); }, timing);
}

bool answerOf(QFuture<bool> answer)
{
    // The answer comes through this thread's event loop: wait without blocking it.
    if (!QTest::qWaitFor([&] { return answer.isFinished(); }, 30000))
        return false;
    // A future can finish without a result, as a cancelled one does; the count is checked first so
    // that this reads as false.
    return answer.resultCount() > 0 && answer.result();
}

} // namespace
#endif

class TestFprintdBiometrics : public QObject {
    Q_OBJECT

#ifdef KORVANE_HAVE_DBUS
private slots:
    void verificationEndsAsTheReaderAnswers_data()
    {
        // The claims column also gives the expected releases. A busy reader is never claimed, so
        // nothing has to be stopped or released either.
        QTest::addColumn<int>("finger");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<int>("claims");
        QTest::addColumn<int>("stops");
        QTest::newRow("match") << int(Finger::Match) << true << 1 << 1;
        QTest::newRow("retry, then match") << int(Finger::RetryThenMatch) << true << 1 << 1;
        QTest::newRow("no match") << int(Finger::NoMatch) << false << 1 << 1;
        QTest::newRow("no finger in time") << int(Finger::Silent) << false << 1 << 1;
        QTest::newRow("reader busy") << int(Finger::Busy) << false << 0 << 0;
    }
    void verificationEndsAsTheReaderAnswers()
    {
        QFETCH(int, finger);
        QFETCH(bool, confirmed);
        QFETCH(int, claims);
        QFETCH(int, stops);
        test::TempFolder folder;
        test::PrivateBus bus(folder.path());
        if (bus.address().isEmpty())
            QSKIP("dbus-daemon is not installed");
        FakeFingerprintService service(bus, Finger(finger));
        QVERIFY(service.registered());

        // 300 ms keeps the silent case short and still leaves room for the retry case, whose match
        // is sent after 60 ms.
        SystemBiometricGate gate(platformOn(bus, 300));
        QVERIFY(gate.isAvailable());
        QCOMPARE(answerOf(gate.authenticate(QStringLiteral("Desbloquear o Korvane"))), confirmed);

        // The stop and the release travel the bus after the answer.
        FakeDevice &device = service.device();
        QCOMPARE(device.claims.load(), claims);
        QTRY_COMPARE(device.verifyStops.load(), stops);
        // Whatever the ending, the reader is free for the next program.
        QTRY_COMPARE(device.releases.load(), claims);
        QVERIFY(!device.claimed);
    }

    void serviceLeavingMidwayGivesFalse()
    {
        test::TempFolder folder;
        test::PrivateBus bus(folder.path());
        if (bus.address().isEmpty())
            QSKIP("dbus-daemon is not installed");
        FakeFingerprintService service(bus, Finger::ServiceQuits);
        SystemBiometricGate gate(platformOn(bus));
        QElapsedTimer clock;
        clock.start();
        // This waits on the future itself because answerOf also gives false when the wait runs
        // out, which would hide an answer that never came. The platform keeps its 5000 ms limit,
        // so a false caused by that limit would miss the 4000 ms bound below.
        QFuture<bool> answer = gate.authenticate(QStringLiteral("Desbloquear o Korvane"));
        QVERIFY(QTest::qWaitFor([&] { return answer.isFinished(); }, 30000));
        QVERIFY(!answer.result());
        // Told by the bus at once, not by the reader's long wait.
        QVERIFY(clock.elapsed() < 4000);
        // One start shows that the service left during a verification, not before it.
        QCOMPARE(service.device().verifyStarts.load(), 1);
    }

    void nothingToCheckWithoutServiceOrFinger()
    {
        test::TempFolder folder;
        test::PrivateBus bus(folder.path());
        if (bus.address().isEmpty())
            QSKIP("dbus-daemon is not installed");
        {
            // No fingerprint service on the bus at all.
            SystemBiometricGate gate(platformOn(bus));
            QVERIFY(!gate.isAvailable());
            QVERIFY(!answerOf(gate.authenticate(QStringLiteral("Desbloquear o Korvane"))));
        }
        // The service joins the same bus only after the first gate's block has closed. This reader
        // exists but has no enrolled finger, and the claim count of 0 shows it is left alone.
        FakeFingerprintService service(bus, Finger::NoEnrolledFinger);
        SystemBiometricGate gate(platformOn(bus));
        QVERIFY(!gate.isAvailable());
        QVERIFY(!answerOf(gate.authenticate(QStringLiteral("Desbloquear o Korvane"))));
        QCOMPARE(service.device().claims.load(), 0);
    }

    void noBusAtAllIsNotAvailable()
    {
        // The address names a socket inside an empty temporary folder, so connecting fails. Qt
        // keeps connections by name for the whole process, which is why the name is dropped at the
        // end.
        test::TempFolder folder;
        const QString address = QStringLiteral("unix:path=") + folder.file(QStringLiteral("no-bus"));
        SystemBiometricGate gate(std::make_unique<FprintdBiometricPlatform>(
            [address] { return QDBusConnection::connectToBus(address, QStringLiteral("fingerprint-headless")); }));
        QVERIFY(!gate.isAvailable());
        QVERIFY(!answerOf(gate.authenticate(QStringLiteral("Desbloquear o Korvane"))));
        QDBusConnection::disconnectFromBus(QStringLiteral("fingerprint-headless"));
    }
#endif
};

QTEST_GUILESS_MAIN(TestFprintdBiometrics)
#include "test_fprintd_biometrics.moc"
