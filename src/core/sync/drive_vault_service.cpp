/*
 * Shop operations on the Drive vault run here as coroutines over one shared Context: registering,
 * reconnecting, joining, synchronizing and changing the key. The public methods that change
 * something queue their step through VaultLock, while the steps call each other directly because
 * they already run inside it. A step typically checks the local companies row, the stored binding
 * and the claims in the vault before it writes. The recovery key is kept in the local secrets and
 * tested against a key-check file in the vault. The binding in app_settings records which claim
 * and account this computer works with, and synchronizeStep refuses to run until it is enabled.
 */
#include "core/sync/drive_vault_service.h"

#include "core/database/app_database.h"
#include "core/database/shop_company.h"
#include "core/network/drive_errors.h"
#include "core/network/google_drive_auth_service.h"
#include "core/sync/replica/drive_replica_sync.h"
#include "core/sync/replica/replica_packets.h"
#include "core/sync/vault_backup.h"
#include "core/sync/vault_cipher.h"
#include "core/network/vault_secrets.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"
#include "core/utils/uuid.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace korvane {

using async::awaited;

// Everything a step needs, held by shared_ptr so a running coroutine keeps it alive after the
// service object is gone. The database, clock and generator are plain pointers and must outlive
// every running step.
struct DriveVaultService::Context {
    AppDatabase *db = nullptr;
    std::shared_ptr<DriveVaultStore> store;
    std::shared_ptr<VaultSecrets> secrets;
    QString documents;
    QString accountId;
    QString email;
    const Clock *clock = nullptr;
    UuidGenerator *uuids = nullptr;
    Wording words;

    // Built anew on each call; the copies of the shared pointers make that cheap.
    DriveVaultIdentity identity() const { return DriveVaultIdentity(store, secrets, *uuids); }
    // An empty progress function is allowed and simply reports nothing.
    void report(const Progress &progress, const char *text) const
    {
        if (progress)
            progress(worded(words, QString::fromUtf8(text)));
    }
};

namespace {

using Ctx = std::shared_ptr<DriveVaultService::Context>;
using Progress = DriveVaultService::Progress;

const char *const kOtherAccount = "Esta loja está associada a outra conta Google. Volte a ligar a conta original.";
const char *const kMissingKey = "Introduza a chave de recuperação desta loja.";
const char *const kKeyChanged =
    "A chave desta loja foi alterada noutro aparelho. Em Sincronização → Atualizar chave, introduza a nova chave.";

// The messages hold accented letters, so the bytes must be read as UTF-8.
StateError stateError(const char *text) { return StateError(QString::fromUtf8(text)); }

// The closing dash ends the id, so a listing for company 12 does not pick up the files of company
// 123.
QString backupPrefix(const QString &companyId) { return QStringLiteral("korvane-v2-backup-") + companyId + u'-'; }
QString changesPrefix(const QString &companyId) { return QStringLiteral("korvane-v3-changes-") + companyId + u'-'; }
QString snapshotPrefix(const QString &companyId) { return QStringLiteral("korvane-v3-snapshot-") + companyId + u'-'; }
// A key being put in place by a rotation; see rotateStep.
QString pendingKeyName(const QString &companyId, const QString &accountId)
{
    // For company c1 and account a1 this gives key.c1.a1.next, beside the key in use at key.c1.a1.
    return DriveVaultService::keySecretName(companyId, accountId) + QStringLiteral(".next");
}

struct CompanyRow {
    QString id;
    QString tradeName;
};

// The shop's company, and how many rows companies holds: operations on one
// shop refuse a file that holds several.
struct LocalShop {
    // Kept apart from company because callers differ: theCompany insists on one row, while
    // joinStep and synchronizeStep also accept none.
    qint64 rows = 0;
    CompanyRow company;
};

QFuture<LocalShop> localShop(const Ctx &c)
{
    return c->db->run([](AppDatabase &db) {
        LocalShop shop;
        shop.rows = companyRows(db);
        // With no company to read, the id and name stay empty, so callers look at rows before they
        // use them.
        if (const auto company = readShopCompany(db))
            shop.company = {company->id, company->tradeName};
        return shop;
    });
}

// Operations on one shop need exactly one companies row.
QFuture<CompanyRow> theCompany(Ctx c)
{
    auto call1 = localShop(c);
    const LocalShop shop = co_await awaited(call1);
    // Zero rows are refused as well as two or more.
    if (shop.rows != 1)
        throw StateError(QStringLiteral("A base de dados tem %1 lojas; esperava-se uma.").arg(shop.rows));
    co_return shop.company;
}

QFuture<std::optional<JsonValue>> readBinding(const Ctx &c)
{
    return c->db->run([](AppDatabase &db) { return DriveVaultService::binding(db); });
}

// No binding gives false, so a computer that was never linked passes this check.
bool bindingOfOtherAccount(const std::optional<JsonValue> &binding, const QString &accountId)
{
    return binding && binding->value(u"accountId").toString() != accountId;
}

// active() throws both for a shop without claims and for a conflict. Callers ask this first to
// tell an absent shop, which may be published again, from a disputed one.
bool claimsCompany(const QList<VaultClaim> &claims, const QString &companyId)
{
    return std::any_of(claims.cbegin(), claims.cend(), [&](const VaultClaim &cl) { return cl.companyId == companyId; });
}

QFuture<std::optional<QString>> storedKey(Ctx c, QString companyId)
{
    // The name includes the signed-in account, so a key saved under another account is not found.
    auto call2 = c->secrets->read(DriveVaultService::keySecretName(companyId, c->accountId));
    co_return co_await awaited(call2);
}

// Saves the claim as this computer's binding, with the email and the enabled flag that
// synchronizeStep looks for. It replaces any earlier binding, so steps call it only after their
// checks have passed.
QFuture<void> bindStep(Ctx c, VaultClaim claim)
{
    JsonObject object = claim.toJson().object();
    object.emplace_back(QStringLiteral("email"), c->email);
    object.emplace_back(QStringLiteral("enabled"), true);
    object.emplace_back(QStringLiteral("mode"), QStringLiteral("replica"));
    const JsonValue value(std::move(object));
    // Only the clock pointer and the value go into the database job, both by copy, because the job
    // may run after this line has passed.
    const Clock *clock = c->clock;
    auto call3 = c->db->run([value, clock](AppDatabase &db) {
        db.transaction([&] {
            DriveVaultService::setting(db, QString::fromLatin1(DriveVaultService::kBindingKey), value, *clock);
        });
    });
    co_await awaited(call3);
}

// Opens means the key fits, WrongKey that the envelope was refused with a StateError, and Damaged
// that its format could not be read. checkStoredKey treats the last two differently.
enum class KeyCheck { Opens, WrongKey, Damaged };

// Turns the exceptions of verifyKey into a value, so a caller can go on and try another key.
// Exceptions of other types pass through.
KeyCheck checkKey(const QByteArray &envelope, const QString &key, const QString &companyId)
{
    try {
        VaultCipher::verifyKey(envelope, key, companyId);
        return KeyCheck::Opens;
    } catch (const DriveFormatError &) {
        return KeyCheck::Damaged;
    } catch (const StateError &) {
        return KeyCheck::WrongKey;
    }
}

// Checks key against the shop's newest key-check file, else its newest older backup.
QFuture<void> verifyKeyStep(Ctx c, QString companyId, QString key)
{
    // A full file name also works as a listing prefix.
    auto call4 = c->store->list(DriveVaultService::keyCheckName(companyId));
    QList<VaultFile> files = co_await awaited(call4);
    if (files.isEmpty()) {
        auto call5 = c->store->list(backupPrefix(companyId));
        files = co_await awaited(call5);
    }
    // With neither a check file nor a backup there is nothing to test the key against, so it is
    // refused rather than accepted unproved.
    if (files.isEmpty())
        throw stateError("Sincronize primeiro a loja no computador principal para validar a chave.");
    auto call6 = c->store->read(files.first().id);
    const QByteArray bytes = co_await awaited(call6);
    // A key that does not fit makes this throw, and callers store the key only afterwards.
    VaultCipher::verifyKey(bytes, key, companyId);
}

// Whether key opens the newest snapshot or change packet of the shop: the
// data itself tells a damaged key-check file from a changed key.
QFuture<bool> keyOpensShopData(Ctx c, QString companyId, QString key)
{
    // Snapshots come first, and change packets are looked at only when there is no snapshot. The
    // first file found settles the answer, even when the key does not open it.
    for (const QString &prefix : {snapshotPrefix(companyId), changesPrefix(companyId)}) {
        auto call7 = c->store->list(prefix);
        const QList<VaultFile> files = co_await awaited(call7);
        if (files.isEmpty())
            continue;
        auto call8 = c->store->read(files.first().id);
        const QByteArray bytes = co_await awaited(call8);
        co_return checkKey(bytes, key, companyId) == KeyCheck::Opens;
    }
    // Without data nothing speaks for the key, so the answer is no and checkStoredKey leaves the
    // check file in place.
    co_return false;
}

// The content is just the company id encrypted with the key, enough to test a key without touching
// shop data. Steps that put a new check file in place of an old one remove the old one first.
QFuture<void> writeKeyCheck(Ctx c, QString companyId, QString key)
{
    auto call9 = c->store->create(DriveVaultService::keyCheckName(companyId),
                                      VaultCipher::encrypt(companyId.toUtf8(), key, companyId));
    co_await awaited(call9);
}

// The stored key must open the key-check file. Returns the key to use.
QFuture<QString> checkStoredKey(Ctx c, QString companyId, QString key)
{
    // Tries, in order, the stored key, the key set aside by a rotation, and the shop's data.
    // Callers must go on with the returned key, as it may differ from the one passed in.
    auto call10 = c->store->list(DriveVaultService::keyCheckName(companyId));
    const QList<VaultFile> files = co_await awaited(call10);
    // A vault without a check file cannot contradict the key; synchronizeStep writes one later in
    // the same run.
    if (files.isEmpty())
        co_return key;
    auto call11 = c->store->read(files.first().id);
    const QByteArray bytes = co_await awaited(call11);
    const KeyCheck result = checkKey(bytes, key, companyId);
    if (result == KeyCheck::Opens)
        co_return key;

    // A rotation here that stopped after writing the new key-check file left its key aside.
    const QString pendingName = pendingKeyName(companyId, c->accountId);
    // This comes before the data test. After a cut-short rotation, a packet sent late under the
    // old key would otherwise make the old key look right and replace the new check file.
    auto call12 = c->secrets->read(pendingName);
    const std::optional<QString> pending = co_await awaited(call12);
    if (pending && !pending->isEmpty() && checkKey(bytes, *pending, companyId) == KeyCheck::Opens) {
        // The key is written to its final place before the spare is cleared, so stopping between
        // the two leaves it in both places rather than in neither.
        auto call13 = c->secrets->write(DriveVaultService::keySecretName(companyId, c->accountId), *pending);
        co_await awaited(call13);
        auto call14 = c->secrets->write(pendingName, QString());
        co_await awaited(call14);
        co_return *pending;
    }

    // Reached for a wrong key and for a damaged file alike: a check file that disagrees with the
    // data is the one to replace.
    auto call15 = keyOpensShopData(c, companyId, key);
    const bool opensData = co_await awaited(call15);
    if (opensData) {
        qCWarning(lcVault) << "The vault's key-check file does not open with the key that opens its data; replacing it";
        // The listing may hold several files, and one left behind could be read as the newest next
        // time, so all of them go before the new one is written.
        for (const VaultFile &f : files) {
            auto call16 = c->store->remove(f.id);
            co_await awaited(call16);
        }
        auto call17 = writeKeyCheck(c, companyId, key);
        co_await awaited(call17);
        co_return key;
    }
    // Damage says nothing about the key, so the stored key is kept.
    if (result == KeyCheck::Damaged)
        throw DriveFormatError(QStringLiteral("O arquivo de verificação da chave no Google Drive está danificado."));
    // The key was really changed elsewhere. Blanking it makes later synchronizations stop at the
    // missing-key message until the new key is entered.
    auto call18 = c->secrets->write(DriveVaultService::keySecretName(companyId, c->accountId), QString());
    co_await awaited(call18);
    throw stateError(kKeyChanged);
}

// Publishes a root claim for a shop that has none left in the vault. Callers first make sure of
// that, since a second root would make active() refuse the shop.
QFuture<VaultClaim> republishStep(Ctx c, CompanyRow row, QString key, std::optional<QString> claimId)
{
    const QString checkName = DriveVaultService::keyCheckName(row.id);
    auto call19 = c->store->list(checkName);
    const QList<VaultFile> checks = co_await awaited(call19);
    // The key is tested before anything is written, so a computer holding an outdated key cannot
    // put the shop back.
    if (!checks.isEmpty()) {
        auto call20 = c->store->read(checks.first().id);
        const QByteArray bytes = co_await awaited(call20);
        VaultCipher::verifyKey(bytes, key, row.id);
    }
    VaultClaim claim;
    // Reusing the id from the binding keeps older backups reachable, because importOlderBackup
    // finds them by claim id. A new id is made only when the binding has none to offer.
    claim.id = claimId && !claimId->isEmpty() ? *claimId : c->uuids->v4();
    claim.companyId = row.id;
    claim.companyName = row.tradeName;
    claim.accountId = c->accountId;
    auto call21 = c->identity().installationId();
    claim.installationId = co_await awaited(call21);
    // publish() reads the claims back and throws if this claim did not become the active one.
    auto call22 = c->identity().publish(claim);
    co_await awaited(call22);
    co_return claim;
}

// A binding for another company gives nothing, so its claim id is not reused for this shop.
std::optional<QString> bindingClaimIdFor(const std::optional<JsonValue> &binding, const QString &companyId)
{
    if (binding && binding->value(u"companyId").toString() == companyId) {
        const QString id = binding->value(u"id").toString();
        if (!id.isEmpty())
            return id;
    }
    return std::nullopt;
}

// Publishes a first claim. Two computers registering the shop at once both
// see two roots; the one whose claim file came first keeps the shop and the
// other withdraws, so both end on one chain without talking to each other.
QFuture<void> publishFirstClaim(Ctx c, VaultClaim claim)
{
    auto call23 = c->store->create(claim.fileName(), claim.toJson().toJsonText().toUtf8());
    co_await awaited(call23);
    // Listed after our own file was created, so that file can take part in the comparison. The
    // listing is needed next to the claims because the creation time comes with the file.
    auto call24 = c->store->list(QString::fromLatin1(VaultClaim::kFilePrefix));
    QList<VaultFile> files = co_await awaited(call24);
    auto call25 = c->identity().claims(DriveVaultIdentity::NewerClaims::Refuse);
    const QList<VaultClaim> all = co_await awaited(call25);
    // Only roots of this shop compete; followers and claims of other shops do not decide who came
    // first.
    QSet<QString> rootNames;
    for (const VaultClaim &cl : all)
        if (cl.companyId == claim.companyId && !cl.parent)
            rootNames.insert(cl.fileName());
    // Equal times are settled by name, so both computers reach the same order from the same
    // listing.
    std::stable_sort(files.begin(), files.end(), [](const VaultFile &a, const VaultFile &b) {
        return a.createdTime != b.createdTime ? a.createdTime < b.createdTime : a.name < b.name;
    });
    // With root A created at second 1 and root B at second 2, both computers find A: the one that
    // wrote B withdraws and the one that wrote A goes on.
    const auto first = std::find_if(files.cbegin(), files.cend(), [&](const VaultFile &f) { return rootNames.contains(f.name); });
    if (first != files.cend() && first->name != claim.fileName()) {
        // Removal goes by file id, so each file carrying our claim's name is taken out.
        for (const VaultFile &f : files)
            if (f.name == claim.fileName()) {
                auto call26 = c->store->remove(f.id);
                co_await awaited(call26);
            }
        throw stateError("Esta loja já existe no Drive. Use Reconectar ou Restaurar loja existente.");
    }
    // Rival roots are left out because their computers withdraw them by the same rule. Left in,
    // they would make active() refuse the winner as well.
    QList<VaultClaim> kept;
    for (const VaultClaim &cl : all)
        if (cl.companyId != claim.companyId || cl.parent || cl.id == claim.id)
            kept << cl;
    // Catches what the root comparison does not look at, such as a follower that already hangs
    // from this claim or a claim of another account.
    if (DriveVaultIdentity::active(kept, claim.companyId, claim.accountId).id != claim.id)
        throw stateError("A caixa principal mudou. Volte a ligar a loja.");
}

// Row and binding travel together because registerStep needs the one and rotateStep needs both.
struct OwnShop {
    CompanyRow row;
    std::optional<JsonValue> binding;
};

// The one local shop and its binding, refused when another account bound it.
QFuture<OwnShop> ownShop(Ctx c)
{
    auto call1 = theCompany(c);
    const CompanyRow row = co_await awaited(call1);
    auto call2 = readBinding(c);
    const std::optional<JsonValue> binding = co_await awaited(call2);
    // Checked before the caller changes anything, so a shop linked to one account is not
    // registered or rotated under another.
    if (bindingOfOtherAccount(binding, c->accountId))
        throw stateError(kOtherAccount);
    co_return OwnShop{row, binding};
}

// Order matters: claim, stored key, check file, then binding. The binding comes last, so
// synchronization is not enabled before the key and its check file are in place.
QFuture<VaultClaim> registerStep(Ctx c, QString recoveryKey)
{
    // Normalized once, so the key that is stored and the key that encrypts the check file are the
    // same text.
    const QString key = VaultCipher::normalizeKey(recoveryKey);
    auto call27 = ownShop(c);
    const OwnShop shop = co_await awaited(call27);
    const CompanyRow &row = shop.row;
    auto call29 = c->identity().claims(DriveVaultIdentity::NewerClaims::Refuse);
    const QList<VaultClaim> all = co_await awaited(call29);
    // Any claim of this company is enough to refuse, even one in a broken chain; another root
    // would only add a conflict.
    if (claimsCompany(all, row.id))
        throw stateError("Esta loja já existe no Drive. Use Reconectar ou Restaurar loja existente.");
    VaultClaim claim;
    claim.id = c->uuids->v4();
    claim.companyId = row.id;
    claim.companyName = row.tradeName;
    claim.accountId = c->accountId;
    auto call30 = c->identity().installationId();
    claim.installationId = co_await awaited(call30);
    // The key is stored once this computer holds the shop, so a computer
    // that withdraws keeps nothing of a registration that did not happen.
    auto call31 = publishFirstClaim(c, claim);
    co_await awaited(call31);
    auto call32 = c->secrets->write(DriveVaultService::keySecretName(row.id, c->accountId), key);
    co_await awaited(call32);
    auto call33 = writeKeyCheck(c, row.id, key);
    co_await awaited(call33);
    auto call34 = bindStep(c, claim);
    co_await awaited(call34);
    co_return claim;
}

// Links a computer that already holds the shop. The recovery key is optional: without it, the key
// already stored for this account is used.
QFuture<void> reconnectStep(Ctx c, VaultClaim claim, std::optional<QString> recoveryKey)
{
    auto call35 = theCompany(c);
    const CompanyRow row = co_await awaited(call35);
    auto call36 = readBinding(c);
    const std::optional<JsonValue> binding = co_await awaited(call36);
    if (row.id != claim.companyId || bindingOfOtherAccount(binding, c->accountId))
        throw StateError(QStringLiteral("A conta Google não corresponde à loja local."));
    auto call37 = c->identity().claims(DriveVaultIdentity::NewerClaims::Refuse);
    const QList<VaultClaim> all = co_await awaited(call37);
    // The claim was picked from a list read earlier, so it must still be the end of the chain.
    if (DriveVaultIdentity::active(all, claim.companyId, c->accountId).id != claim.id)
        throw StateError(QStringLiteral("A associação da loja mudou. Volte a selecionar a loja."));
    if (recoveryKey) {
        const QString key = VaultCipher::normalizeKey(*recoveryKey);
        // Tested before it is written, so a mistyped key does not overwrite a good one.
        auto call38 = verifyKeyStep(c, claim.companyId, key);
        co_await awaited(call38);
        auto call39 = c->secrets->write(DriveVaultService::keySecretName(claim.companyId, c->accountId), key);
        co_await awaited(call39);
    }
    // Read back in both cases, so the binding is not saved while no key is stored.
    auto call40 = storedKey(c, claim.companyId);
    const std::optional<QString> stored = co_await awaited(call40);
    if (!stored)
        throw stateError(kMissingKey);
    auto call41 = bindStep(c, claim);
    co_await awaited(call41);
}

// Rebuilds the binding from what this computer still has. The stored key is required up front
// because the claim may have to be published again with it.
QFuture<void> restoreAssociationStep(Ctx c)
{
    auto call42 = theCompany(c);
    const CompanyRow row = co_await awaited(call42);
    auto call43 = storedKey(c, row.id);
    const std::optional<QString> key = co_await awaited(call43);
    if (!key)
        throw stateError(kMissingKey);
    auto call44 = readBinding(c);
    const std::optional<JsonValue> binding = co_await awaited(call44);
    if (bindingOfOtherAccount(binding, c->accountId))
        throw stateError(kOtherAccount);
    auto call45 = c->identity().claims(DriveVaultIdentity::NewerClaims::Refuse);
    const QList<VaultClaim> all = co_await awaited(call45);
    VaultClaim claim;
    // Claims that exist must form a valid chain, otherwise active() throws; only their complete
    // absence leads to publishing.
    if (claimsCompany(all, row.id)) {
        claim = DriveVaultIdentity::active(all, row.id, c->accountId);
    } else {
        auto call46 = republishStep(c, row, *key, bindingClaimIdFor(binding, row.id));
        claim = co_await awaited(call46);
    }
    auto call47 = bindStep(c, claim);
    co_await awaited(call47);
}

// Prepares a computer to receive a shop: it stores the key and the binding but brings no data.
// That is left to the synchronization that recoverLatest starts next.
QFuture<void> joinStep(Ctx c, VaultClaim claim, QString recoveryKey)
{
    auto call48 = localShop(c);
    const LocalShop shop = co_await awaited(call48);
    // No row, or one row for this very company, is accepted; one row for another company, or two
    // rows, is refused.
    if (!(shop.rows == 0 || (shop.rows == 1 && shop.company.id == claim.companyId)))
        throw StateError(QStringLiteral("Este dispositivo já pertence a outra loja."));
    auto call49 = c->identity().claims();
    const QList<VaultClaim> all = co_await awaited(call49);
    if (DriveVaultIdentity::active(all, claim.companyId, c->accountId).id != claim.id)
        throw StateError(QStringLiteral("Atualize a lista de lojas e tente novamente."));
    const QString key = VaultCipher::normalizeKey(recoveryKey);
    // The key is proved against the vault before the key or the binding is written, so a failed
    // attempt changes neither.
    auto call50 = verifyKeyStep(c, claim.companyId, key);
    co_await awaited(call50);
    auto call51 = c->secrets->write(DriveVaultService::keySecretName(claim.companyId, c->accountId), key);
    co_await awaited(call51);
    auto call52 = bindStep(c, claim);
    co_await awaited(call52);
}

// Imports the claim's newest older backup once per computer.
QFuture<void> importOlderBackup(Ctx c, VaultClaim claim, QString key, Progress progress)
{
    c->report(progress, "A verificar o backup mais recente…");
    // The claim id is part of the prefix, so backups made under another claim are not imported.
    auto call53 = c->store->list(backupPrefix(claim.companyId) + claim.id + u'-');
    const QList<VaultFile> files =
        co_await awaited(call53);
    if (files.isEmpty())
        co_return;
    const VaultFile newest = files.first();
    // The marker carries the file id, so a newer backup counts as not yet imported. It lives in
    // the local app_settings, which makes the record one per computer.
    const QString marker = QStringLiteral("sync.replica.backup.") + newest.id;
    auto call54 = c->db->run([marker](AppDatabase &db) {
        return db.selectFirst(QStringLiteral("SELECT 1 FROM app_settings WHERE key = ?"), {marker}).has_value();
    });
    const bool imported = co_await awaited(call54);
    if (imported)
        co_return;
    c->report(progress, "A preparar o backup da loja…");
    auto call55 = c->store->read(newest.id);
    const QByteArray sealed = co_await awaited(call55);
    // Decryption fails before any temporary file is prepared, so nothing needs clearing up at this
    // point.
    const QByteArray opened = VaultCipher::decrypt(sealed, key, claim.companyId);
    const QString companyId = claim.companyId;
    const QString documents = c->documents;
    auto call56 = c->db->run([opened, companyId, documents](AppDatabase &db) {
        return VaultBackup(db, documents).prepareRestore(opened, companyId);
    });
    const QString path = co_await awaited(call56);
    // The failure is kept rather than thrown, so the temporary directory is removed on both paths.
    std::exception_ptr failure;
    {
        // The inner block releases this reference to the restored database before its directory is
        // deleted.
        std::shared_ptr<AppDatabase> temporary;
        try {
            temporary = AppDatabase::openFile(path);
            // The source is named after the claim and not after this computer, so the imported
            // changes carry the same source whichever computer publishes them.
            auto call57 = DriveReplicaSync(*temporary, c->store, companyId, QStringLiteral("backup-") + claim.id,
                                              key, documents, *c->uuids, *c->clock)
                                 .publishInitial();
            co_await awaited(call57);
        } catch (...) {
            failure = std::current_exception();
        }
        // Work still queued on the temporary database must end before its file disappears.
        if (temporary)
            temporary->waitForIdle();
    }
    // Removes the whole directory that holds the restored file, not just the file.
    QDir(QFileInfo(path).absolutePath()).removeRecursively();
    if (failure)
        std::rethrow_exception(failure);
    const Clock *clock = c->clock;
    // The marker is set only after publishing succeeded, so a failed import is tried again at the
    // next synchronization.
    auto call58 = c->db->run([marker, clock](AppDatabase &db) {
        DriveVaultService::setting(db, marker, JsonValue(JsonObject{{QStringLiteral("imported"), true}}), *clock);
    });
    co_await awaited(call58);
}

// Writes UTC with milliseconds: a clock at 1500 ms gives 1970-01-01T00:00:01.500Z.
QString isoNow(const Clock &clock)
{
    return QDateTime::fromMSecsSinceEpoch(clock.nowUtc().millis(), Qt::UTC).toString(Qt::ISODateWithMs);
}

// Settles who owns the shop and which key applies before exchanging data. Each check throws before
// the exchange, so a refused run neither sends nor receives changes.
QFuture<QString> synchronizeStep(Ctx c, Progress progress)
{
    c->report(progress, "A verificar a associação da loja…");
    auto call59 = readBinding(c);
    const std::optional<JsonValue> binding = co_await awaited(call59);
    // Only a JSON true enables synchronization; a missing flag counts as off.
    if (!binding || binding->value(u"enabled") != JsonValue(true))
        throw StateError(QStringLiteral("Ligue esta loja ao Google Drive antes de sincronizar."));
    if (bindingOfOtherAccount(binding, c->accountId))
        throw StateError(QStringLiteral("A conta Google mudou. Volte a ligar a conta da loja."));
    const QString companyId = binding->value(u"companyId").toString();
    auto call60 = storedKey(c, companyId);
    const std::optional<QString> stored = co_await awaited(call60);
    if (!stored || stored->isEmpty())
        throw StateError(QStringLiteral("Chave indisponível. Volte a ligar a conta com a chave de recuperação."));
    // From here on key is used and not stored, since a finished-off rotation may have returned the
    // new key.
    auto call61 = checkStoredKey(c, companyId, *stored);
    const QString key = co_await awaited(call61);

    auto call62 = localShop(c);
    const LocalShop shop = co_await awaited(call62);
    // Zero rows are accepted, because a computer that has just joined holds no company until the
    // exchange brings one.
    if (shop.rows > 1 || (shop.rows == 1 && shop.company.id != companyId))
        throw StateError(QStringLiteral("A loja local não corresponde à associação Google Drive."));

    auto call63 = c->identity().claims();
    const QList<VaultClaim> all = co_await awaited(call63);
    VaultClaim claim;
    if (claimsCompany(all, companyId)) {
        claim = DriveVaultIdentity::active(all, companyId, c->accountId);
    } else {
        // Publishing again needs the local company row for the claim's name, and an empty computer
        // has none.
        if (shop.rows == 0)
            throw StateError(QStringLiteral("Esta loja já não existe no Google Drive. Sincronize primeiro no computador principal."));
        c->report(progress, "A restabelecer a associação da loja no Drive…");
        auto call64 = republishStep(c, shop.company, key, bindingClaimIdFor(binding, companyId));
        claim = co_await awaited(call64);
    }
    // Saved on every run, so the binding follows the chain when another claim has become the
    // active one.
    auto call65 = bindStep(c, claim);
    co_await awaited(call65);

    auto call66 = c->identity().installationId();
    const QString source = co_await awaited(call66);
    // Runs before the exchange, so what the import publishes to the store is there for it to pick
    // up.
    auto call67 = importOlderBackup(c, claim, key, progress);
    co_await awaited(call67);
    // Gives a vault without a check file one, after checkStoredKey has let the stored key through.
    auto call68 = writeKeyCheck(c, companyId, key);
    co_await awaited(call68);

    auto call69 =
        DriveReplicaSync(*c->db, c->store, companyId, source, key, c->documents, *c->uuids, *c->clock)
            .synchronize(progress, c->words);
    const ReplicaSyncResult result = co_await awaited(call69);

    const QStringList counts{QString::number(result.uploaded), QString::number(result.received)};
    const bool oneSent = result.uploaded == 1;
    const bool oneReceived = result.received == 1;
    // Portuguese needs its own wording for each singular. One sent and none received gives "1
    // alteração enviada, 0 recebidas"; three sent and one received gives "3 alterações enviadas, 1
    // recebida".
    const QString pattern = !(result.uploaded || result.received)
        ? QStringLiteral("Verificação concluída. Nenhuma alteração nova no dispositivo ou no Drive.")
        : oneSent && oneReceived ? QStringLiteral("Concluído: %1 alteração enviada, %2 recebida.")
        : oneSent                ? QStringLiteral("Concluído: %1 alteração enviada, %2 recebidas.")
        : oneReceived            ? QStringLiteral("Concluído: %1 alterações enviadas, %2 recebida.")
                                 : QStringLiteral("Concluído: %1 alterações enviadas, %2 recebidas.");
    // The stored summary keeps the original Portuguese wording, while the text returned below goes
    // through the chosen wording.
    const QString summary = AppFailure::fill(pattern, counts);
    const JsonValue success(JsonObject{{QStringLiteral("at"), isoNow(*c->clock)},
                                       {QStringLiteral("summary"), summary},
                                       {QStringLiteral("uploaded"), result.uploaded},
                                       {QStringLiteral("received"), result.received},
                                       {QStringLiteral("conflicts"), result.conflicts}});
    const Clock *clock = c->clock;
    auto call70 = c->db->run([success, clock](AppDatabase &db) {
        // One transaction, so a reader does not find the new success next to an old failure.
        db.transaction([&] {
            DriveVaultService::setting(db, QString::fromLatin1(DriveVaultService::kLastSuccessKey), success, *clock);
            db.execute(QStringLiteral("DELETE FROM app_settings WHERE key = ?"),
                       {QString::fromLatin1(DriveVaultService::kLastFailureKey)});
        });
    });
    co_await awaited(call70);
    const QString shown = worded(c->words, pattern, counts);
    if (result.conflicts == 0)
        co_return shown;
    co_return shown + QLatin1Char(' ')
        + worded(c->words,
                 result.conflicts == 1
                     ? QStringLiteral("%1 edição concorrente; as duas versões foram guardadas nos conflitos.")
                     : QStringLiteral("%1 edições concorrentes; as duas versões foram guardadas nos conflitos."),
                 {QString::number(result.conflicts)});
}

// Replaces the key by emptying the vault of what the old key encrypted and filling it again from
// this computer. The order of the steps lets checkStoredKey finish the key change if the program
// stops after the new check file is written.
QFuture<QString> rotateStep(Ctx c, Progress progress)
{
    auto call71 = ownShop(c);
    const OwnShop shop = co_await awaited(call71);
    const CompanyRow &row = shop.row;
    const std::optional<JsonValue> &binding = shop.binding;
    // A claim this version cannot read must not be deleted or outvoted.
    auto call73 = c->identity().claims(DriveVaultIdentity::NewerClaims::Refuse);
    (void)co_await awaited(call73);

    // Merge what the other computers sent under the old key first: the
    // rotation deletes their packets.
    auto call74 = storedKey(c, row.id);
    const std::optional<QString> oldKey = co_await awaited(call74);
    // Without a stored key, or with synchronization off, there is no way to merge, and the
    // rotation goes on with the local data alone.
    if (oldKey && !oldKey->isEmpty() && binding && binding->value(u"enabled") == JsonValue(true)) {
        auto call75 = synchronizeStep(c, progress);
        (void)co_await awaited(call75);
    }

    c->report(progress, "A gerar a nova chave…");
    const QString newKey = VaultCipher::newRecoveryKey();
    // Kept aside until stored, so a rotation cut short after writing the new
    // key-check file still leaves this computer a key that opens the vault.
    const QString pendingName = pendingKeyName(row.id, c->accountId);
    auto call76 = c->secrets->write(pendingName, newKey);
    co_await awaited(call76);

    // Read again, because the synchronization above may have published a claim.
    auto call77 = c->identity().claims(DriveVaultIdentity::NewerClaims::Refuse);
    const QList<VaultClaim> all = co_await awaited(call77);
    // Stays empty when the shop has no claims or when their chain is broken; both cases end in a
    // new root claim below.
    std::optional<VaultClaim> active;
    if (claimsCompany(all, row.id)) {
        try {
            active = DriveVaultIdentity::active(all, row.id, c->accountId);
        } catch (const StateError &) {
        }
    }

    c->report(progress, "A remover os dados cifrados com a chave antiga…");
    QStringList prefixes{backupPrefix(row.id), changesPrefix(row.id), snapshotPrefix(row.id),
                         DriveVaultService::keyCheckName(row.id)};
    // A broken chain is taken apart entirely. Any old claim left behind would clash with the new
    // root or hang loose from it.
    if (!active)
        for (const VaultClaim &cl : all)
            if (cl.companyId == row.id)
                prefixes << cl.fileName();
    // Files are collected before the first removal, and the ids make sure a file found under two
    // prefixes is removed once.
    QList<VaultFile> gathered;
    QSet<QString> ids;
    for (const QString &prefix : prefixes) {
        auto call78 = c->store->list(prefix);
        const QList<VaultFile> files = co_await awaited(call78);
        for (const VaultFile &f : files)
            if (!ids.contains(f.id)) {
                ids.insert(f.id);
                gathered << f;
            }
    }
    for (const VaultFile &f : gathered) {
        auto call79 = c->store->remove(f.id);
        co_await awaited(call79);
    }

    // Check file, stored key, then clearing the spare. While the first two do not match, the spare
    // copy is what opens the check file.
    auto call80 = writeKeyCheck(c, row.id, newKey);
    co_await awaited(call80);
    auto call81 = c->secrets->write(DriveVaultService::keySecretName(row.id, c->accountId), newKey);
    co_await awaited(call81);
    auto call82 = c->secrets->write(pendingName, QString());
    co_await awaited(call82);

    VaultClaim claim;
    if (active) {
        claim = *active;
    } else {
        // The new key passes the test inside republishStep, because the check file written above
        // was made with it.
        auto call83 = republishStep(c, row, newKey, bindingClaimIdFor(binding, row.id));
        claim = co_await awaited(call83);
    }
    auto call84 = bindStep(c, claim);
    co_await awaited(call84);
    // The old packets and snapshots are gone, so this run starts the vault's data anew under the
    // new key. If it fails, the new key is not returned here, but it is already stored and
    // currentKey() gives it.
    auto call85 = synchronizeStep(c, progress);
    (void)co_await awaited(call85);
    co_return newKey;
}

// Gives the active claim of each shop in the vault, in the order the shops first appear among the
// claims.
QFuture<QList<VaultClaim>> storesStep(Ctx c)
{
    auto call86 = c->identity().claims();
    const QList<VaultClaim> all = co_await awaited(call86);
    QStringList companiesSeen;
    for (const VaultClaim &cl : all)
        if (!companiesSeen.contains(cl.companyId))
            companiesSeen << cl.companyId;
    QList<VaultClaim> out;
    std::optional<StateError> firstError;
    for (const QString &companyId : companiesSeen) {
        // One shop with a broken chain does not hide the others: of two shops with one broken, the
        // list holds the good one.
        try {
            out << DriveVaultIdentity::active(all, companyId, c->accountId);
        } catch (const StateError &e) {
            if (!firstError)
                firstError = e;
        }
    }
    // The error surfaces only when no shop could be listed. A vault without claims gives an empty
    // list and no error.
    if (out.isEmpty() && firstError)
        throw *firstError;
    co_return out;
}

// Zero milliseconds stands for an unknown time. Taken as a real one, it would win each search for
// the earliest file.
std::optional<Timestamp> knownTime(const VaultFile &file)
{
    if (file.createdTime.millis() == 0)
        return std::nullopt;
    return file.createdTime;
}

// The result has one entry per store, in the same order, so callers can match them by position. A
// time that cannot be found stays empty.
QFuture<QList<DriveVaultService::StoreActivity>> activityStep(Ctx c, QList<VaultClaim> stores)
{
    auto listingClaims = c->store->list(QString::fromLatin1(VaultClaim::kFilePrefix));
    const QList<VaultFile> claimFiles = co_await awaited(listingClaims);
    auto claimsCall = c->identity().claims();
    const QList<VaultClaim> all = co_await awaited(claimsCall);
    QList<DriveVaultService::StoreActivity> out;
    for (const VaultClaim &store : stores) {
        DriveVaultService::StoreActivity activity;
        for (const VaultClaim &claim : all) {
            if (claim.companyId != store.companyId)
                continue;
            for (const VaultFile &file : claimFiles) {
                // Claims carry no creation time, so it is taken from the file of the same name.
                // The earliest wins: claim files made at 100 and 300 give 100.
                const std::optional<Timestamp> at = file.name == claim.fileName() ? knownTime(file) : std::nullopt;
                if (at && (!activity.since || *at < *activity.since))
                    activity.since = at;
            }
        }
        // The latest time over packets and snapshots together wins, so either kind can mark the
        // last change.
        for (const QString &prefix : {replica::packetPrefix(store.companyId), replica::snapshotPrefix(store.companyId)}) {
            auto listing = c->store->list(prefix);
            const QList<VaultFile> files = co_await awaited(listing);
            for (const VaultFile &file : files) {
                const std::optional<Timestamp> at = knownTime(file);
                if (at && (!activity.lastChange || *at > *activity.lastChange))
                    activity.lastChange = at;
            }
        }
        out << activity;
    }
    co_return out;
}

} // namespace

// The database, clock and generator are kept by address, so they must outlive the service and any
// step still running.
DriveVaultService::DriveVaultService(AppDatabase &db, std::shared_ptr<DriveVaultStore> store,
                                     std::shared_ptr<VaultSecrets> secrets, QString documentsDir, QString accountId,
                                     QString email, const Clock &clock, UuidGenerator &uuids)
    : c_(std::make_shared<Context>())
{
    c_->db = &db;
    c_->store = std::move(store);
    c_->secrets = std::move(secrets);
    c_->documents = std::move(documentsDir);
    c_->accountId = std::move(accountId);
    c_->email = std::move(email);
    c_->clock = &clock;
    c_->uuids = &uuids;
}

DriveVaultService::DriveVaultService(AppDatabase &db, const GoogleDriveSession &session,
                                     std::shared_ptr<VaultSecrets> secrets, QString documentsDir, const Clock &clock,
                                     UuidGenerator &uuids)
    : DriveVaultService(db, std::make_shared<GoogleDriveVaultStore>(session), std::move(secrets),
                        std::move(documentsDir), session.accountId, session.email, clock, uuids)
{
}

// One tail for the whole process, so operations of separate service objects share it. It begins as
// a finished future, which leaves the first operation nothing to wait for.
QFuture<void> &VaultLock::tail()
{
    static QFuture<void> last = async::ready();
    return last;
}

// The direct counterpart of theCompany, for code that already has the database at hand.
QString DriveVaultService::onlyCompanyId(AppDatabase &db)
{
    const qint64 rows = companyRows(db);
    if (rows != 1)
        throw StateError(QStringLiteral("A base de dados tem %1 lojas; esperava-se uma.").arg(rows));
    return readShopCompany(db)->id;
}

// EXISTS stops at the first match and the query gives a single 0 or 1, so the size of the log
// matters little.
bool DriveVaultService::operationLogInUse(Database &db)
{
    return db.selectSingle(QStringLiteral("SELECT EXISTS (SELECT 1 FROM sync_operations WHERE status = 'synced') "
                                          "OR EXISTS (SELECT 1 FROM applied_operations)"))
               .at(0)
               .toInteger()
           != 0;
}

std::unique_ptr<StreamSubscription> DriveVaultService::watchRecords(AppDatabase &db, QObject *context,
                                                                    std::function<void(const Records &)> onRecords)
{
    // Three subqueries in one SELECT give a single row even when the tables are empty: the count
    // is then 0 and a missing setting is NULL.
    return db.watch(
        QStringLiteral("SELECT (SELECT COUNT(*) FROM sync_operations WHERE status = 'pending') AS pending, "
                       "(SELECT value_json FROM app_settings WHERE key = 'sync.last_success') AS success, "
                       "(SELECT value_json FROM app_settings WHERE key = 'sync.last_failure') AS failure"),
        {}, context, [onRecords = std::move(onRecords)](const std::vector<ResultRow> &rows) {
            if (rows.empty())
                return;
            const ResultRow &row = rows.front();
            // A NULL failure becomes an empty optional, which tells no recorded failure from a
            // recorded one.
            onRecords({static_cast<int>(row.integer(u"pending")), row.text(u"success"),
                       row.value(u"failure").isNull() ? std::nullopt : std::optional<QString>(row.text(u"failure"))});
        });
}

std::optional<JsonValue> DriveVaultService::binding(Database &db)
{
    const auto row = db.selectFirst(QStringLiteral("SELECT value_json FROM app_settings WHERE key = ?"),
                                    {QString::fromLatin1(kBindingKey)});
    if (!row)
        return std::nullopt;
    QString error;
    JsonValue value = parseJson(row->at(0).toText(), &error);
    // Damaged JSON throws instead of counting as no binding; otherwise the shop would look
    // unlinked and the check for another account would be passed over.
    if (!error.isEmpty() || !value.isObject())
        throw DriveFormatError(QStringLiteral("A associação ao Google Drive guardada neste computador está danificada."));
    return value;
}

void DriveVaultService::setting(Database &db, const QString &key, const JsonValue &value, const Clock &clock)
{
    // Replaces the whole row for the key. It opens no transaction, so callers that change several
    // settings together wrap it in their own.
    db.execute(QStringLiteral("INSERT OR REPLACE INTO app_settings (key, value_json, updated_at) VALUES (?, ?, ?)"),
               {key, value.toJsonText(), clock.nowUtc().sqlSeconds()});
}

// The account is part of the name, so one shop linked under two accounts keeps two separate keys.
QString DriveVaultService::keySecretName(const QString &companyId, const QString &accountId)
{
    return QStringLiteral("key.") + companyId + u'.' + accountId;
}

QString DriveVaultService::keyCheckName(const QString &companyId)
{
    return QStringLiteral("korvane-v3-key-") + companyId + QStringLiteral(".bin");
}

DriveVaultIdentity DriveVaultService::identity() const { return c_->identity(); }

// Copies of the service share the Context, so the wording changes for them and for steps already
// running.
void DriveVaultService::setWording(Wording words) { c_->words = std::move(words); }

QFuture<VaultClaim> DriveVaultService::registerShop(const QString &recoveryKey)
{
    // The lambda holds the Context and not the service, so the operation can wait its turn after
    // the service object is destroyed.
    auto c = c_;
    return VaultLock::run<VaultClaim>([c, recoveryKey] { return registerStep(c, recoveryKey); });
}

QFuture<void> DriveVaultService::reconnect(const VaultClaim &claim, std::optional<QString> recoveryKey)
{
    auto c = c_;
    return VaultLock::run<void>([c, claim, recoveryKey] { return reconnectStep(c, claim, recoveryKey); });
}

QFuture<void> DriveVaultService::restoreAssociation()
{
    auto c = c_;
    return VaultLock::run<void>([c] { return restoreAssociationStep(c); });
}

QFuture<void> DriveVaultService::join(const VaultClaim &claim, const QString &recoveryKey)
{
    auto c = c_;
    return VaultLock::run<void>([c, claim, recoveryKey] { return joinStep(c, claim, recoveryKey); });
}

QFuture<QString> DriveVaultService::rotateKey(Progress onProgress)
{
    auto c = c_;
    return VaultLock::run<QString>([c, onProgress] { return rotateStep(c, onProgress); });
}

QFuture<QString> DriveVaultService::synchronize(Progress onProgress)
{
    auto c = c_;
    return VaultLock::run<QString>([c, onProgress] { return synchronizeStep(c, onProgress); });
}

namespace {
// Works on a copy of the service, which shares its Context. join and synchronize each queue for
// the lock themselves, so this must not itself run inside VaultLock::run.
QFuture<void> recoverStep(DriveVaultService service, VaultClaim claim, QString key, Progress progress, QString validating)
{
    if (progress)
        progress(validating);
    auto call87 = service.join(claim, key);
    co_await awaited(call87);
    auto call88 = service.synchronize(progress);
    (void)co_await awaited(call88);
}
} // namespace

QFuture<void> DriveVaultService::recoverLatest(const VaultClaim &claim, const QString &recoveryKey,
                                               Progress onProgress)
{
    return recoverStep(*this, claim, recoveryKey, std::move(onProgress),
                       worded(c_->words, QStringLiteral("A validar a chave…")));
}

// Gives nothing when there is no binding, or when the key is missing or blank. The company comes
// from the binding but the account from the current session. It only reads and does not queue for
// the lock.
QFuture<std::optional<QString>> DriveVaultService::currentKey() const
{
    auto c = c_;
    return async::then(readBinding(c), [c](std::optional<JsonValue> binding) {
        if (!binding)
            return async::ready(std::optional<QString>());
        return async::then(storedKey(c, binding->value(u"companyId").toString()), [](std::optional<QString> key) {
            return key && !key->isEmpty() ? key : std::optional<QString>();
        });
    });
}

QFuture<QList<VaultClaim>> DriveVaultService::stores() const { return storesStep(c_); }

QFuture<QList<DriveVaultService::StoreActivity>> DriveVaultService::activity(const QList<VaultClaim> &stores) const
{
    return activityStep(c_, stores);
}

QFuture<QList<VaultFile>> DriveVaultService::backups(const QString &companyId, std::optional<QString> claimId) const
{
    // With a claim id the prefix narrows to that claim: company c1 and claim k1 give
    // korvane-v2-backup-c1-k1-, and without one all backups of c1 match.
    return c_->store->list(backupPrefix(companyId) + (claimId ? *claimId + u'-' : QString()));
}

} // namespace korvane
