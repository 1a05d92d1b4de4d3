#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"

#include <QString>

namespace korvane {

// The administrator's PIN asked before loading demo data or shutting the shop
// down: the oldest active administrator (a system role whose name holds
// "admin") with a PIN, checked through PinAttemptGuard so wrong PINs make the
// next try wait, as on the start page. Slow (the PIN derivation): call it on
// the database worker.
class AdminPinCheck {
public:
    static inline const QString kWrongMessage = QStringLiteral("PIN de administrador incorreto.");
    static constexpr const char *kWrongCode = "settings.wrong_admin_pin";

    explicit AdminPinCheck(AppDatabase &db, const Clock &clock) : db_(db), clock_(clock) {}

    // The administrator's id, or none.
    std::optional<User> administrator();
    // Success for the right PIN, typed as is; noAdministrator when there is
    // nobody to ask; kWrongMessage, or the wait, otherwise.
    Result<void> verify(const QString &typed, const QString &noAdministrator);

private:
    AppDatabase &db_;
    const Clock &clock_;
};

} // namespace korvane
