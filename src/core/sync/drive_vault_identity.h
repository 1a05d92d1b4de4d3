#pragma once

#include "core/sync/vault_claim.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <memory>

namespace korvane {

class DriveVaultStore;
class UuidGenerator;
class VaultSecrets;

// Reads and publishes the vault's claims and keeps this computer's
// installation id. Holds nothing else; make one whenever needed.
class DriveVaultIdentity {
public:
    DriveVaultIdentity(std::shared_ptr<DriveVaultStore> store, std::shared_ptr<VaultSecrets> secrets);
    DriveVaultIdentity(std::shared_ptr<DriveVaultStore> store, std::shared_ptr<VaultSecrets> secrets,
                       UuidGenerator &uuids);

    // The id under the secret "installation", made (UUID v4) and kept on first use.
    QFuture<QString> installationId() const;
    // One claim per id, newest file first. A claim file that cannot be read
    // as a claim, or whose name does not match its id, is skipped with a
    // warning; two files of one id with different contents fail the call
    // with "Associações inconsistentes no Drive.", and so does any failure
    // to list or read.
    // With Refuse, a claim written by a newer version of the program fails
    // the call with kNewerClaimMessage instead of being skipped: changes to
    // claims and keys must not be decided on a partial list.
    enum class NewerClaims { Skip, Refuse };
    QFuture<QList<VaultClaim>> claims(NewerClaims newer = NewerClaims::Skip) const;
    static constexpr const char *kNewerClaimMessage =
        "Esta loja foi ligada por uma versão mais recente do programa. Atualize o programa neste computador.";
    // The claim at the end of the shop's one chain of claims; throws
    // StateError when the chain is missing, shared, forked or broken.
    static VaultClaim active(const QList<VaultClaim> &claims, const QString &companyId, const QString &accountId);
    // Writes the claim file (an existing one stays) and checks that the claim
    // is now the shop's active one.
    QFuture<void> publish(const VaultClaim &claim) const;

    static constexpr const char *kInstallationSecret = "installation";

private:
    std::shared_ptr<DriveVaultStore> store_;
    std::shared_ptr<VaultSecrets> secrets_;
    UuidGenerator *uuids_;
};

} // namespace korvane
