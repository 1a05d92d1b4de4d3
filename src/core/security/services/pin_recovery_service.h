#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/security/pin_hasher.h"
#include "core/security/services/biometric_gate.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QFuture>
#include <QString>

namespace korvane {

// Sets a forgotten PIN anew once the biometric check has confirmed the person.
class PinRecoveryService {
public:
    static constexpr const char *kReason = "Confirmar identidade para recuperar o acesso ao Korvane";
    static constexpr const char *kAuditAction = "security.pin_recovered";

    // db, uuids and clock must outlive the futures this service returns; the
    // gate only until authenticate has returned.
    PinRecoveryService(AppDatabase &db, BiometricGate &gate, UuidGenerator &uuids, const Clock &clock);

    // Checks the PIN, asks the gate, then hashes on the thread pool and writes
    // on the database worker: never on the calling thread. Call it from the
    // user-interface thread: its steps come back there, through its event
    // loop. A refused check counts as a failed try of the user
    // (PinAttemptGuard); while the user must wait nothing is changed; a
    // recovery clears the count. Only the user who last signed in here with
    // a PIN may recover, and never one who manages users, settings or backups
    // (biometricRefusal; nothing is written then). Failures:
    // "O novo PIN deve ter entre 4 e 12 dígitos." (before any prompt),
    // PinAttemptGuard::waitFailure while the user must wait,
    // "Não foi possível confirmar a sua identidade. O PIN não foi alterado.",
    // "Não foi possível recuperar o acesso." with the error as cause.
    QFuture<Result<void>> resetWithBiometrics(const QString &newPin, const User &user);

    // The write after a confirmed check, on the database worker: the user's
    // new digest, updated_at and version + 1, and one audit row, in one
    // transaction. Throws when the user row is gone.
    static void storeRecoveredPin(AppDatabase &db, const User &user, const PinDigest &digest, UuidGenerator &uuids,
                                  const Clock &clock);

private:
    static QFuture<Result<void>> recover(QFuture<bool> confirmed, AppDatabase *db, UuidGenerator *uuids,
                                         const Clock *clock, QString newPin, User user);

    AppDatabase &db_;
    BiometricGate &gate_;
    UuidGenerator &uuids_;
    const Clock &clock_;
};

} // namespace korvane
