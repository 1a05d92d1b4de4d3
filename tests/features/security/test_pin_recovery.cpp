/*
 * Checks that a fingerprint can replace a forgotten PIN only under the right conditions, and that
 * SystemBiometricGate turns platform answers into a plain yes or no. The recovery tests make a
 * shop on a real database file, usually add a seller through pinOwner, run PinRecoveryService with
 * a ScriptedGate and then read the rows back. What must stay unchanged is checked as closely as
 * what must change: the user row, the audit log and the stored count of failed tries. The last
 * tests put a ScriptedPlatform under the real gate and compare the order of its calls.
 */
#include "core/security/services/biometric_gate.h"
#include "core/security/services/biometric_owner.h"
#include "core/security/services/pin_attempts.h"
#include "core/security/services/pin_recovery_service.h"
#include "core/security/services/user_rows.h"
#include "features/security/security_fixture.h"
#include "support/drive/future_wait.h"

#include <QTest>

#include <stdexcept>

using namespace korvane;
using namespace korvane::test;

namespace {

// A gate that answers as told and remembers what it was asked.
class ScriptedGate : public BiometricGate {
public:
    explicit ScriptedGate(bool answer) : answer_(answer) {}
    bool isAvailable() const override { return true; }
    QFuture<bool> authenticate(const QString &reason) override
    {
        reasons.append(reason);
        // The future is already finished, so the service goes on without a real prompt.
        return QtFuture::makeReadyFuture(answer_);
    }
    // An empty list proves that the user was never prompted, and its length tells how often they
    // were.
    QStringList reasons;

private:
    bool answer_;
};

// A platform whose answers and failures the test chooses.
class ScriptedPlatform : public BiometricPlatform {
public:
    // SupportError is thrown straight from the call, while the two verify failures travel inside
    // the returned future. The runtime error stands for something that happens in use, such as a
    // cancelled prompt; the logic error stands for a bug.
    enum class Fail { None, SupportError, VerifyRuntimeError, VerifyLogicError };
    // The gate takes ownership of the platform, so the calls are written to a list that belongs to
    // the test. That list must outlive the gate.
    ScriptedPlatform(bool supported, bool canCheck, bool verified, Fail fail, QStringList *calls)
        : supported_(supported), canCheck_(canCheck), verified_(verified), fail_(fail), calls_(calls)
    {
    }
    bool isDeviceSupported() override
    {
        // Noted before the throw, so a call that fails still shows up in the order.
        calls_->append(QStringLiteral("supported"));
        if (fail_ == Fail::SupportError)
            throw std::runtime_error("platform unavailable");
        return supported_;
    }
    bool canCheckBiometrics() override
    {
        calls_->append(QStringLiteral("canCheck"));
        return canCheck_;
    }
    QFuture<bool> verify(const QString &reason) override
    {
        calls_->append(QStringLiteral("verify:") + reason);
        if (fail_ == Fail::VerifyRuntimeError)
            return QtFuture::makeExceptionalFuture<bool>(std::make_exception_ptr(std::runtime_error("cancelled")));
        if (fail_ == Fail::VerifyLogicError)
            return QtFuture::makeExceptionalFuture<bool>(std::make_exception_ptr(std::logic_error("bug")));
        return QtFuture::makeReadyFuture(verified_);
    }

private:
    bool supported_, canCheck_, verified_;
    Fail fail_;
    QStringList *calls_;
};

// A seller with PIN 1234 who last signed in with it on this computer: the
// one user whose PIN a fingerprint here may recover.
User pinOwner(Shop &shop)
{
    // The seller gets a role of their own because administrators are refused this kind of
    // recovery.
    const QString role = addRole(shop.database(), shop.company, QStringLiteral("Vendas"), {QStringLiteral("sales.create")});
    User user = addUser(shop.database(), shop.company, role, QStringLiteral("Rui"), QStringLiteral("rui"), true, pin1234());
    // Without this record the seller would be refused like the "nobody" case below. The fixed time
    // lies before the 1'750'000'000 at which the clock-driven tests start.
    rememberPinSignIn(shop.database(), user.id, Timestamp::fromSeconds(1'700'000'000));
    return user;
}

} // namespace

// QTest data columns need a registered metatype. The macro has to stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(ScriptedPlatform::Fail)

class TestPinRecovery : public QObject {
    Q_OBJECT

private slots:
    void badNewPinStopsBeforeAnyPrompt_data()
    {
        // The lengths 3 and 13 lie just outside the allowed 4 to 12. " 1234" would pass if it were
        // trimmed, so the PIN has to be judged as typed.
        QTest::addColumn<QString>("pin");
        QTest::newRow("3 digits") << "123";
        QTest::newRow("13 digits") << "1234567890123";
        QTest::newRow("letters") << "12ab";
        QTest::newRow("blank around") << " 1234";
        QTest::newRow("empty") << "";
    }

    void badNewPinStopsBeforeAnyPrompt()
    {
        QFETCH(QString, pin);
        TempFolder folder;
        Shop shop = makeShop(folder);
        // The gate would say yes, so the failure can only come from the check of the new PIN.
        ScriptedGate gate(true);
        const Result<void> result =
            settledResult(PinRecoveryService(shop.database(), gate, UuidGenerator::instance(), Clock::system()).resetWithBiometrics(pin, shop.admin));
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isValidation());
        QCOMPARE(result.failure().message(), QStringLiteral("O novo PIN deve ter entre 4 e 12 dígitos."));
        QVERIFY(gate.reasons.isEmpty());
    }

    void refusedCheckChangesNothing()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        User user = pinOwner(shop);
        SystemBiometricGate gate; // this computer has no biometric service
        QVERIFY(!gate.isAvailable());

        const Result<void> result =
            settledResult(PinRecoveryService(shop.database(), gate, UuidGenerator::instance(), Clock::system()).resetWithBiometrics(QStringLiteral("5678"), user));
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(),
                 QStringLiteral("Não foi possível confirmar a sua identidade. O PIN não foi alterado."));
        const User after = reload(shop.database(), user.id);
        // The whole row is compared, so a raised version or a new updatedAt would fail here even
        // with the PIN unchanged.
        QCOMPARE(after, user);
        QVERIFY(pinUnlocks(after, QStringLiteral("1234")));
        QCOMPARE(integer(shop.database(), QStringLiteral("SELECT COUNT(*) FROM audit_logs")), 0);
    }

    void confirmedRecoveryStoresPinAndAudits()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        User user = pinOwner(shop);
        ScriptedGate gate(true);
        // A fixed clock and counted ids let the stored times and the audit id be compared exactly.
        FixedClock clock(Timestamp::fromSeconds(1'750'000'000));
        CountingUuids uuids;

        const Result<void> result = settledResult(
            PinRecoveryService(shop.database(), gate, uuids, clock).resetWithBiometrics(QStringLiteral("98765"), user));
        QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.failure().causeText() : QString()));
        // Comparing the whole list also proves that there was just one prompt.
        QCOMPARE(gate.reasons, QStringList{QStringLiteral("Confirmar identidade para recuperar o acesso ao Korvane")});

        const User after = reload(shop.database(), user.id);
        QCOMPARE(after.version, user.version + 1);
        QCOMPARE(after.updatedAt, clock.nowUtc());
        QCOMPARE(after.name, user.name);
        QCOMPARE(after.active, user.active);
        QVERIFY(pinUnlocks(after, QStringLiteral("98765")));
        // The new PIN replaces the old one; both must not work side by side.
        QVERIFY(!pinUnlocks(after, QStringLiteral("1234")));

        const auto audits = shop.db->selectRows(shop.db->auditLogs());
        QCOMPARE(audits.size(), size_t(1));
        const AuditLog &audit = audits.front();
        // The 7 in the third group and the final 1 show that the audit row took the first id
        // handed out, and that it came from v7().
        QCOMPARE(audit.id, QStringLiteral("00000000-0000-7000-8000-000000000001"));
        QCOMPARE(audit.companyId, user.companyId);
        QCOMPARE(audit.userId, std::optional<QString>(user.id));
        QCOMPARE(audit.action, QStringLiteral("security.pin_recovered"));
        QCOMPARE(audit.entityType, QStringLiteral("user"));
        QCOMPARE(audit.entityId, user.id);
        // Both stay empty, so no digest of the old or new PIN is copied into the log.
        QCOMPARE(audit.beforeJson, std::nullopt);
        QCOMPARE(audit.afterJson, std::nullopt);
        QCOMPARE(audit.deviceId, user.deviceId);
        QCOMPARE(audit.createdAt, clock.nowUtc());
    }

    // Recovery keeps to the wait of repeated failures: refused checks count,
    // nothing is recovered while the wait runs, and a recovery clears it.
    void recoveryKeepsToTheWaitOfFailures()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        User user = pinOwner(shop);
        FixedClock clock(Timestamp::fromSeconds(1'750'000'000));
        ScriptedGate refuse(false);
        ScriptedGate confirm(true);
        // Two services with opposite gates share one database and one clock. The refusals counted
        // by the first must hold back the second, so the count cannot live in the service object.
        PinRecoveryService refused(shop.database(), refuse, UuidGenerator::instance(), clock);
        PinRecoveryService confirmed(shop.database(), confirm, UuidGenerator::instance(), clock);
        for (int i = 0; i < 3; ++i)
            QVERIFY(settledResult(refused.resetWithBiometrics(QStringLiteral("5678"), user)).isFailure());

        // This gate confirms, so the failure comes from the wait that the three refusals started,
        // as the code below shows.
        const Result<void> during = settledResult(confirmed.resetWithBiometrics(QStringLiteral("5678"), user));
        QVERIFY(during.isFailure());
        QCOMPARE(during.failure().code(), QStringLiteral("security.pin_wait"));
        QVERIFY(pinUnlocks(reload(shop.database(), user.id), QStringLiteral("1234")));

        // The clock stood still until now, so moving it 30 seconds takes it from the start of the
        // wait to its end.
        clock.advanceMillis(30'000);
        QVERIFY(settledResult(confirmed.resetWithBiometrics(QStringLiteral("5678"), user)).isSuccess());
        QVERIFY(pinUnlocks(reload(shop.database(), user.id), QStringLiteral("5678")));
        // No time left is not enough: the stored tries must be gone too, or the next failure would
        // add to the old ones.
        QCOMPARE(PinAttemptGuard(shop.database(), clock).secondsLeft(user.id), qint64(0));
        QCOMPARE(integer(shop.database(), QStringLiteral("SELECT COUNT(*) FROM app_settings WHERE key LIKE "
                                                           "'security.pin_attempts.%'")),
                 0);
    }

    // A fingerprint says who is at the computer, not which user they are.
    void recoveryOnlyForThisComputersPinUser_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("message");
        // The first case targets the administrator while the seller is the remembered PIN user,
        // and it expects the "not owner" message. So the ownership rule answers before the rule
        // about administrators.
        QTest::newRow("another user's PIN") << "other" << QString::fromUtf8(biometric_owner::kRecoveryNotOwner);
        QTest::newRow("nobody signed in with a PIN yet") << "nobody" << QString::fromUtf8(biometric_owner::kRecoveryNotOwner);
        QTest::newRow("an administrator, even the PIN user") << "admin" << QString::fromUtf8(biometric_owner::kRecoveryManager);
    }
    void recoveryOnlyForThisComputersPinUser()
    {
        QFETCH(QString, who);
        QFETCH(QString, message);
        TempFolder folder;
        // The administrator gets a PIN here, so the cases aimed at them have a stored PIN that
        // must survive.
        Shop shop = makeShop(folder, QStringLiteral("4321"));
        const User seller = pinOwner(shop);
        User target = seller;
        if (who == QLatin1String("other")) {
            target = shop.admin;
        } else if (who == QLatin1String("nobody")) {
            // Deleting the setting undoes what pinOwner remembered, as on a computer where nobody
            // has used a PIN yet.
            shop.db->execute(QStringLiteral("DELETE FROM app_settings WHERE key = ?"),
                             {QString::fromLatin1(biometric_owner::kSetting)});
        } else {
            target = shop.admin;
            // Now the administrator is the remembered PIN user, so only the rule about
            // administrators is left to refuse them.
            rememberPinSignIn(shop.database(), shop.admin.id, Timestamp::fromSeconds(1'700'000'100));
        }
        ScriptedGate gate(true);
        const Result<void> result =
            settledResult(PinRecoveryService(shop.database(), gate, UuidGenerator::instance(), Clock::system()).resetWithBiometrics(QStringLiteral("5678"), target));
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), message);
        const User after = reload(shop.database(), target.id);
        // target was read before the attempt, so equality means that the refusal wrote nothing to
        // the row.
        QCOMPARE(after, target);
        QVERIFY(!pinUnlocks(after, QStringLiteral("5678")));
        QCOMPARE(integer(shop.database(), QStringLiteral("SELECT COUNT(*) FROM audit_logs")), 0);
        // A refusal by this rule is no failed try of the user.
        QCOMPARE(integer(shop.database(), QStringLiteral("SELECT COUNT(*) FROM app_settings WHERE key LIKE "
                                                           "'security.pin_attempts.%'")),
                 0);
    }

    void staleRowStillRaisesTheVersionByOne()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        User user = pinOwner(shop);
        // The row moves to version 5 while user still holds the version read earlier. The result
        // must be 5 + 1 = 6, counted from the stored row and not from the caller's copy.
        shop.db->execute(QStringLiteral("UPDATE users SET version = 5 WHERE id = ?"), {user.id});
        ScriptedGate gate(true);
        QVERIFY(settledResult(PinRecoveryService(shop.database(), gate, UuidGenerator::instance(), Clock::system()).resetWithBiometrics(QStringLiteral("2468"), user))
                    .isSuccess());
        QCOMPARE(reload(shop.database(), user.id).version, 6);
    }

    void missingUserIsAFailureNotASuccess()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        User ghost = shop.admin;
        ghost.id = QStringLiteral("no-such-user");
        // The unknown id is remembered as the PIN user, so the ownership rule lets it through and
        // the failure comes from storing the PIN for a row that does not exist.
        rememberPinSignIn(shop.database(), ghost.id, Timestamp::fromSeconds(1'700'000'000));
        ScriptedGate gate(true);
        const Result<void> result =
            settledResult(PinRecoveryService(shop.database(), gate, UuidGenerator::instance(), Clock::system()).resetWithBiometrics(QStringLiteral("2468"), ghost));
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isStorage());
        QCOMPARE(result.failure().message(), QStringLiteral("Não foi possível recuperar o acesso."));
        QVERIFY(result.failure().hasCause());
        // The log must not tell of a recovery that changed no user.
        QCOMPARE(integer(shop.database(), QStringLiteral("SELECT COUNT(*) FROM audit_logs")), 0);
    }

    void systemGateAsksInOrderAndTurnsFailuresIntoFalse_data()
    {
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("canCheck");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<ScriptedPlatform::Fail>("fail");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QStringList>("calls");
        using F = ScriptedPlatform::Fail;
        // Each list ends at the call that settles the answer: an unsupported device is not asked
        // canCheck, and without biometrics there is no prompt.
        const QString verify = QStringLiteral("verify:Desbloquear o Korvane");
        QTest::newRow("verified") << true << true << true << F::None << true
                                  << QStringList{"supported", "canCheck", verify};
        QTest::newRow("refused") << true << true << false << F::None << false
                                 << QStringList{"supported", "canCheck", verify};
        // The later answers are true on purpose, so a gate that skipped the first one would
        // confirm and fail the test.
        QTest::newRow("unsupported device") << false << true << true << F::None << false << QStringList{"supported"};
        QTest::newRow("no biometrics") << true << false << true << F::None << false
                                       << QStringList{"supported", "canCheck"};
        QTest::newRow("platform error") << true << true << true << F::SupportError << false
                                        << QStringList{"supported"};
        QTest::newRow("cancelled") << true << true << true << F::VerifyRuntimeError << false
                                   << QStringList{"supported", "canCheck", verify};
    }

    void systemGateAsksInOrderAndTurnsFailuresIntoFalse()
    {
        QFETCH(bool, supported);
        QFETCH(bool, canCheck);
        QFETCH(bool, verified);
        QFETCH(ScriptedPlatform::Fail, fail);
        QFETCH(bool, expected);
        QFETCH(QStringList, calls);
        // Declared before the gate, because the platform inside the gate writes to it through a
        // pointer.
        QStringList seen;
        SystemBiometricGate gate(std::make_unique<ScriptedPlatform>(supported, canCheck, verified, fail, &seen));
        QFuture<bool> answer = gate.authenticate(QStringLiteral("Desbloquear o Korvane"));
        QCOMPARE(settledResult(answer), expected);
        QCOMPARE(seen, calls);
    }

    void systemGatePassesProgrammingErrorsOn()
    {
        QStringList seen;
        // The same route as the "cancelled" case, but with a logic_error. The gate must not turn
        // it into false, or a bug would look like a refused finger.
        SystemBiometricGate gate(std::make_unique<ScriptedPlatform>(true, true, true,
                                                                    ScriptedPlatform::Fail::VerifyLogicError, &seen));
        QFuture<bool> answer = gate.authenticate(QStringLiteral("x"));
        QVERIFY(failedWith<std::logic_error>(answer));
    }
};

// Runs without a graphical application but still with an event loop, which waiting on futures
// needs.
QTEST_GUILESS_MAIN(TestPinRecovery)
#include "test_pin_recovery.moc"
