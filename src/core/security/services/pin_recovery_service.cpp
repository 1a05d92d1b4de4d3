/*
 * Replaces a user's PIN after a biometric check, in steps joined by a coroutine: await the gate's
 * answer, hash the new PIN on the thread pool, write on the database worker. Refusals are decided
 * in that last step, which looks at biometricRefusal, then the wait, then the outcome of the
 * check, before it stores anything. What is thrown after the gate's answer ends as a
 * StorageFailure in the returned future.
 */
#include "core/security/services/pin_recovery_service.h"

#include "core/database/audit_trail.h"
#include "core/network/async.h"
#include "core/security/services/biometric_owner.h"
#include "core/security/pin_hasher.h"
#include "core/security/services/pin_attempts.h"

#include <optional>
#include <stdexcept>

namespace korvane {

PinRecoveryService::PinRecoveryService(AppDatabase &db, BiometricGate &gate, UuidGenerator &uuids, const Clock &clock)
    : db_(db), gate_(gate), uuids_(uuids), clock_(clock)
{
}

QFuture<Result<void>> PinRecoveryService::resetWithBiometrics(const QString &newPin, const User &user)
{
    if (!PinHasher::isValidPin(newPin))
        return QtFuture::makeReadyFuture(
            Result<void>(ValidationFailure(QStringLiteral("O novo PIN deve ter entre 4 e 12 dígitos."))));

    QFuture<bool> confirmed = gate_.authenticate(QString::fromUtf8(kReason));
    // recover is static and gets pointers to what it needs, so the coroutine does not touch this
    // object and the service may be destroyed while a recovery is still running.
    AppDatabase *db = &db_;
    UuidGenerator *uuids = &uuids_;
    const Clock *clock = &clock_;
    return recover(confirmed, db, uuids, clock, newPin, user);
}

// The PIN, the user and the future are taken by value because the coroutine outlives the call:
// references to the caller's arguments could dangle after the first co_await.
QFuture<Result<void>> PinRecoveryService::recover(QFuture<bool> confirmed, AppDatabase *db, UuidGenerator *uuids,
                                                  const Clock *clock, QString newPin, User user)
{
    bool ok = false;
    try {
        ok = co_await async::awaited(confirmed);
    } catch (const std::exception &) {
        // A gate that throws is treated like a refused check, so it takes the counted path below
        // instead of ending as a storage error.
        ok = false;
    }
    try {
        // On the thread pool: the derivation is slow.
        auto hashing = async::onPool([ok, newPin] { return ok ? std::optional(PinHasher().hash(newPin)) : std::nullopt; });
        // Empty when the check was refused: the slow derivation is skipped, but the flow still
        // goes to the database worker, where the failed try has to be recorded.
        const std::optional<PinDigest> digest = co_await async::awaited(hashing);
        // Recovery keeps to the wait of repeated failures like the PIN
        // itself: a refused check counts, a recovery clears the count.
        auto storing = db->run([user, digest, uuids, clock](AppDatabase &d) -> Result<void> {
            // A fingerprint resets only the PIN of the one it stands for.
            if (const auto refusal = biometricRefusal(d, user.id, BiometricUse::PinRecovery))
                return Result<void>(*refusal);
            PinAttemptGuard guard(d, *clock);
            // Tested before the digest, so a refused check during a wait is not counted and does
            // not lengthen the wait.
            if (const qint64 left = guard.secondsLeft(user.id); left > 0)
                return PinAttemptGuard::waitFailure(left);
            if (!digest) {
                guard.recordFailure(user.id);
                return ValidationFailure(
                    QStringLiteral("Não foi possível confirmar a sua identidade. O PIN não foi alterado."));
            }
            // One transaction around both steps: the new PIN is not stored with the old failure
            // count still in force, and the count is not cleared if storing the PIN throws.
            d.transaction([&] {
                storeRecoveredPin(d, user, *digest, *uuids, *clock);
                guard.clear(user.id);
            });
            return Result<void>::success();
        });
        co_return co_await async::awaited(storing);
    } catch (...) {
        co_return Result<void>(
            StorageFailure(QStringLiteral("Não foi possível recuperar o acesso."), std::current_exception()));
    }
}

void PinRecoveryService::storeRecoveredPin(AppDatabase &db, const User &user, const PinDigest &digest,
                                           UuidGenerator &uuids, const Clock &clock)
{
    // Read once, so the user's updated_at and the audit row carry the same time.
    const Timestamp now = clock.nowUtc();
    db.transaction([&] {
        // Raised in place so a stale copy of the row never lowers the version.
        const int changed = db.execute(QStringLiteral("UPDATE users SET pin_hash = ?, pin_salt = ?, updated_at = ?, "
                                                      "version = version + 1 WHERE id = ?"),
                                       {digest.hash(), digest.salt(), now, user.id});
        // The user came from an earlier read and the row may be gone by now. Throwing here comes
        // before the audit entry, so no recovery is logged that did not happen.
        if (changed != 1)
            throw DatabaseError(QStringLiteral("User %1 not found").arg(user.id));
        AuditEntry entry;
        entry.companyId = user.companyId;
        entry.userId = user.id;
        entry.action = QString::fromLatin1(kAuditAction);
        entry.entityType = QStringLiteral("user");
        entry.entityId = user.id;
        entry.deviceId = user.deviceId;
        entry.createdAt = now;
        AuditTrail(db, uuids).append(entry);
    });
}

} // namespace korvane
