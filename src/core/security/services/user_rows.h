#pragma once

#include "core/database/app_database.h"
#include "core/security/pin_hasher.h"

#include <QString>

#include <optional>

namespace korvane {

// Inserts a user. A row the table refuses raises InvalidDataError whose text
// leaves out the PIN digest, so the digest never reaches a log or a screen.
void insertUserRow(AppDatabase &db, const UsersCompanion &values);

// The user has a PIN when either half of the digest is stored; a half-stored
// digest then never verifies (see pinUnlocks).
bool userHasPin(const User &user);

// The stored digest when both halves are there.
std::optional<PinDigest> storedPinDigest(const User &user);

// Whether typed opens the account: true for a user without a PIN, the PIN
// check otherwise (slow: keep off the user-interface thread). A digest with
// one half missing never matches.
bool pinUnlocks(const User &user, const QString &typed);

// "Os PINs informados não são iguais." when the two typed PINs differ.
std::optional<QString> pinConfirmationError(const QString &pin, const QString &confirmation);

} // namespace korvane
