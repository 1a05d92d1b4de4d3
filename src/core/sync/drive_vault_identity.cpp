/*
 * Claim files in the store are turned into a checked list of claims, and from that list the one
 * that currently holds a shop is worked out. claims() lists the files and hands them to ClaimsRun,
 * which reads them one after another and stops at the first failure it may not ignore. active()
 * then follows parent links through the result, and publish() uses both to confirm a claim it has
 * just written. The installation id lives apart from this, in the local secrets.
 */
#include "core/sync/drive_vault_identity.h"

#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/sync/drive_vault_store.h"
#include "core/network/vault_secrets.h"
#include "core/utils/uuid.h"

#include <QHash>
#include <algorithm>
#include "core/utils/log_categories.h"
#include <QSet>
#include <QStringDecoder>

namespace korvane {

DriveVaultIdentity::DriveVaultIdentity(std::shared_ptr<DriveVaultStore> store, std::shared_ptr<VaultSecrets> secrets)
    : DriveVaultIdentity(std::move(store), std::move(secrets), UuidGenerator::instance())
{
}

// The generator is kept as a pointer, which keeps the object copyable for publish(); it must
// outlive this object and its copies.
DriveVaultIdentity::DriveVaultIdentity(std::shared_ptr<DriveVaultStore> store, std::shared_ptr<VaultSecrets> secrets,
                                       UuidGenerator &uuids)
    : store_(std::move(store)), secrets_(std::move(secrets)), uuids_(&uuids)
{
}

QFuture<QString> DriveVaultIdentity::installationId() const
{
    // The continuations capture copies of the members instead of this, so the identity object may
    // be gone before the secret is read.
    const QString name = QString::fromLatin1(kInstallationSecret);
    auto secrets = secrets_;
    UuidGenerator *uuids = uuids_;
    return async::then(secrets->read(name), [secrets, uuids, name](std::optional<QString> stored) {
        if (stored)
            return async::ready(*stored);
        const QString made = uuids->v4();
        // The new id is handed out only after the write succeeds, so a failed write fails the call
        // and no unsaved id gets used.
        return async::then(secrets->write(name, made), [made]() { return made; });
    });
}

namespace {

// Parses one claim file; throws DriveFormatError when it holds no claim.
VaultClaim parseClaimFile(const QByteArray &bytes)
{
    // QString::fromUtf8 would quietly replace invalid bytes; the decoder reports them, so a
    // damaged file is rejected here.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        throw DriveFormatError(QStringLiteral("não é UTF-8 válido"));
    QString error;
    const JsonValue json = parseJson(text, &error);
    if (!error.isEmpty())
        throw DriveFormatError(error);
    return VaultClaim::fromJson(json);
}

// A claim written by a later version of the program: its schema is a number above ours.
bool isNewerSchema(const QByteArray &bytes)
{
    // Decoding is lenient and parse errors are ignored, since this runs on bytes that
    // parseClaimFile has already refused.
    const JsonValue json = parseJson(QString::fromUtf8(bytes));
    const JsonValue schema = json.isObject() ? json.value(u"schema") : JsonValue();
    // A schema of 3 or 2.5 counts as newer, 2 or 2.0 does not, and neither does a number held in a
    // string.
    return (schema.isInteger() && schema.toInteger() > 2) || (schema.isDouble() && schema.toDouble() > 2.0);
}

// State of one claims() call. Each pending read captures a shared pointer to it, which keeps it
// alive until the promise is settled.
struct ClaimsRun : std::enable_shared_from_this<ClaimsRun> {
    std::shared_ptr<DriveVaultStore> store;
    QList<VaultFile> files;
    QList<VaultClaim> kept;
    QHash<QString, QString> encodings; // claim id -> compact JSON
    async::Promise<QList<VaultClaim>> promise;
    bool refuseNewer = false;

    // Reads one file at a time and starts the next from the callback, so kept follows the order of
    // the listing.
    void next(qsizetype index)
    {
        if (index >= files.size()) {
            promise.resolve(std::move(kept));
            return;
        }
        auto self = shared_from_this();
        async::whenFinished(store->read(files[index].id), [self, index](QFuture<QByteArray> done) {
            QByteArray bytes;
            try {
                // result() rethrows whatever made the read fail.
                bytes = done.result();
            } catch (...) {
                // A file we could not fetch may be a rival claim: never decide without it.
                self->promise.fail(std::current_exception());
                return;
            }
            try {
                self->take(self->files[index], bytes);
            } catch (...) {
                self->promise.fail(std::current_exception());
                return;
            }
            self->next(index + 1);
        });
    }

    void take(const VaultFile &file, const QByteArray &bytes)
    {
        VaultClaim claim;
        try {
            claim = parseClaimFile(bytes);
        } catch (const DriveFormatError &e) {
            // The StateError leaves take() and is caught in next(), which fails the whole call.
            if (refuseNewer && isNewerSchema(bytes))
                throw StateError(QString::fromUtf8(DriveVaultIdentity::kNewerClaimMessage));
            // One damaged file must not stop every computer of the account.
            qCWarning(lcVault).noquote()
                << "Ignoring claim file" << file.name << "(" + e.message() + ")";
            return;
        }
        if (file.name != claim.fileName()) {
            qCWarning(lcVault).noquote()
                << "Ignoring claim file" << file.name << "(its name does not match claim" << claim.id + ")";
            return;
        }
        // The text is built again from the parsed claim, so two files that differ only in spacing
        // count as equal.
        const QString encoding = claim.toJson().toJsonText();
        const auto seen = encodings.constFind(claim.id);
        if (seen != encodings.constEnd()) {
            if (*seen != encoding)
                throw StateError(QStringLiteral("Associações inconsistentes no Drive."));
            return;
        }
        encodings.insert(claim.id, encoding);
        kept.append(std::move(claim));
    }
};

} // namespace

QFuture<QList<VaultClaim>> DriveVaultIdentity::claims(NewerClaims newer) const
{
    auto store = store_;
    return async::then(store->list(QString::fromLatin1(VaultClaim::kFilePrefix)), [store, newer](QList<VaultFile> files) {
        auto run = std::make_shared<ClaimsRun>();
        run->store = store;
        run->refuseNewer = newer == NewerClaims::Refuse;
        run->files = std::move(files);
        // The future is taken before the run starts, because an empty listing settles the promise
        // inside next(0).
        const auto future = run->promise.future();
        run->next(0);
        return future;
    });
}

// Walks from the root to the claim nobody follows. With A as root, B naming A as parent and C
// naming B, the result is C.
VaultClaim DriveVaultIdentity::active(const QList<VaultClaim> &claims, const QString &companyId,
                                      const QString &accountId)
{
    QList<VaultClaim> shop;
    for (const VaultClaim &claim : claims) {
        if (claim.companyId == companyId)
            shop.append(claim);
    }
    const bool otherAccount = std::any_of(shop.cbegin(), shop.cend(),
                                          [&](const VaultClaim &c) { return c.accountId != accountId; });
    if (shop.isEmpty() || otherAccount)
        throw StateError(QStringLiteral("A conta Google não corresponde à loja."));

    QList<VaultClaim> roots;
    for (const VaultClaim &claim : shop) {
        if (!claim.parent)
            roots.append(claim);
    }
    // A shop whose claims all name a parent has no root and is refused here too.
    if (roots.size() != 1)
        throw StateError(QStringLiteral("Há associações concorrentes. A sincronização foi suspensa; contacte o suporte."));

    const StateError broken(QStringLiteral("Transferências concorrentes detetadas. Contacte o suporte antes de sincronizar."));
    QSet<QString> visited;
    VaultClaim current = roots.first();
    for (;;) {
        // The list comes from the caller, so a repeated id must end the walk instead of looping.
        if (visited.contains(current.id))
            throw broken;
        visited.insert(current.id);
        QList<VaultClaim> followers;
        for (const VaultClaim &claim : shop) {
            if (claim.parent && *claim.parent == current.id)
                followers.append(claim);
        }
        if (followers.isEmpty()) {
            // Claims the walk never reached hang from a missing parent or from each other. With A,
            // B after A, and D after an absent X, two of three are visited and the chain is
            // refused.
            if (visited.size() != shop.size())
                throw broken;
            return current;
        }
        if (followers.size() > 1)
            throw broken;
        current = followers.first();
    }
}

QFuture<void> DriveVaultIdentity::publish(const VaultClaim &claim) const
{
    // The continuation runs after publish() has returned, so it works on a copy of this object.
    const DriveVaultIdentity self = *this;
    auto written = store_->create(claim.fileName(), claim.toJson().toJsonText().toUtf8());
    auto all = async::then(written, [self](QString) { return self.claims(); });
    return async::then(all, [claim](QList<VaultClaim> claims) {
        // active() also throws by itself when the new claim has added a second root or a fork.
        if (active(claims, claim.companyId, claim.accountId).id != claim.id)
            throw StateError(QStringLiteral("A caixa principal mudou. Volte a ligar a loja."));
    });
}

} // namespace korvane
