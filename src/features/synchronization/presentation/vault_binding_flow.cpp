/*
 * Decides how a shop is joined to its Drive vault and carries that out as one coroutine. It first
 * gathers the facts: the company id, the claims in the vault, the key kept for this account, the
 * log mode and the local binding. Two of these, whether the company is claimed and whether a key
 * is kept, then choose between restoring, registering and reconnecting. The person is asked only
 * where consent or a key is needed, and a refusal ends with Unbound before any of those steps is
 * called.
 */
#include "features/synchronization/presentation/vault_binding_flow.h"

#include "core/database/app_database.h"
#include "core/network/async.h"
#include "core/network/vault_secrets.h"
#include "core/sync/drive_vault_identity.h"
#include "core/sync/vault_cipher.h"

#include <algorithm>

namespace korvane {

using async::awaited;

QFuture<QString> vaultCompanyId(AppDatabase &db)
{
    return db.run([](AppDatabase &d) { return DriveVaultService::onlyCompanyId(d); });
}

QFuture<std::optional<JsonValue>> readBinding(AppDatabase &db)
{
    return db.run([](AppDatabase &d) { return DriveVaultService::binding(d); });
}

// An empty stored string counts as no key, so callers need to test only the optional.
std::optional<QString> keptKey(const std::optional<QString> &stored)
{
    if (!stored || stored->isEmpty())
        return std::nullopt;
    return stored;
}

// The coroutine holds db by reference across its suspensions, so the database must outlive the
// returned future; the other arguments are copied or moved into it.
QFuture<VaultBinding> bindShopToVault(AppDatabase &db, DriveVaultService service, GoogleDriveSession session,
                                      std::shared_ptr<VaultSecrets> secrets, VaultBindingQuestions ask)
{
    auto companyCall = vaultCompanyId(db);
    const QString company = co_await awaited(companyCall);
    auto claimsCall = service.identity().claims();
    const QList<VaultClaim> all = co_await awaited(claimsCall);
    const bool claimed =
        std::any_of(all.cbegin(), all.cend(), [&](const VaultClaim &c) { return c.companyId == company; });
    // The secret's name is made from both company and account, so the key is looked up for this
    // pair.
    auto keyCall = secrets->read(DriveVaultService::keySecretName(company, session.accountId));
    const std::optional<QString> storedText = co_await awaited(keyCall);
    const std::optional<QString> stored = keptKey(storedText);

    auto modeCall = db.run([](AppDatabase &d) { return DriveVaultService::operationLogInUse(d); });
    const bool logInUse = co_await awaited(modeCall);
    auto bindingCall = readBinding(db);
    const std::optional<JsonValue> binding = co_await awaited(bindingCall);
    // Asked only when no binding exists yet and the shop already uses the operation log or has a
    // key. A shop with neither goes straight on.
    if (!binding && (logInUse || stored)) {
        auto asked = ask.moveToVault();
        if (!co_await awaited(asked))
            co_return VaultBinding::Unbound;
    }

    // A key is kept but no claim names this company: the association is restored from what is
    // there, with no new key.
    if (!claimed && stored) {
        auto restore = service.restoreAssociation();
        co_await awaited(restore);
        co_return VaultBinding::Bound;
    }
    if (!claimed) {
        // The new key is shown before registration, so the shop is registered only with a key the
        // person has answered for.
        auto asked = ask.keepNewKey(VaultCipher::newRecoveryKey());
        const std::optional<QString> key = co_await awaited(asked);
        if (!key)
            co_return VaultBinding::Unbound;
        auto registered = service.registerShop(*key);
        co_await awaited(registered);
        co_return VaultBinding::Registered;
    }
    // Reached only when at least one claim names this company, so there is a claim to choose from.
    const VaultClaim active = DriveVaultIdentity::active(all, company, session.accountId);
    if (stored) {
        auto reconnect = service.reconnect(active);
        co_await awaited(reconnect);
        co_return VaultBinding::Bound;
    }
    // The shop is claimed but no key is kept for it here, so the person must supply the existing
    // one; a new key is not offered.
    auto asked = ask.recoveryKey(QStringLiteral("Ligar à loja existente"));
    const std::optional<QString> key = co_await awaited(asked);
    if (!key)
        co_return VaultBinding::Unbound;
    auto reconnect = service.reconnect(active, *key);
    co_await awaited(reconnect);
    co_return VaultBinding::Bound;
}

} // namespace korvane
