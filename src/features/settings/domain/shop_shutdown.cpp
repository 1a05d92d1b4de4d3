/*
 * Erases a shop from this computer in an order that keeps failure recoverable. The coroutine at
 * the end drives the rest: it stops the sync, reads the vault binding, renames the local folders,
 * empties the database, then deletes the renamed folders and removes the stored credentials.
 * Database and folder work runs as jobs on the database object, and the list of renamed folders
 * passes from job to job, so a failed wipe can put them back. Once the wipe has committed, folders
 * and credentials that cannot be removed are only logged.
 */
#include "features/settings/domain/shop_shutdown.h"

#include "core/database/app_settings_store.h"
#include "core/network/async.h"
#include "core/network/google_drive_auth_service.h"
#include "core/shop/shop_context.h"
#include "core/sync/drive_vault_service.h"
#include "core/sync/oplog/operation_log_key.h"
#include "core/sync/replica/replica_packet_writer.h"
#include "core/utils/log_categories.h"
#include "features/settings/domain/admin_pin_check.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace korvane {

namespace {

const QString kDeviceIdKey = QStringLiteral("device.id");
// Appended to the full path, so product_images becomes product_images.shutdown beside it; the move
// is then a rename within one parent directory and copies no files.
const QString kAsideSuffix = QStringLiteral(".shutdown");

[[noreturn]] void folderFailure(const QString &path)
{
    throw std::runtime_error(
        QStringLiteral("A pasta \"%1\" não pôde ser apagada; feche os programas que a usam e tente de novo.")
            .arg(QDir::toNativeSeparators(path))
            .toStdString());
}

} // namespace

// The sign-in service is captured by reference, so it must outlive the returned credentials and
// any removal started with them. The older token store works on the same secure storage as the
// other entries.
ShopCredentials ShopCredentials::forApplication(GoogleDriveAuthService &google)
{
    ShopCredentials credentials;
    credentials.storage = KeychainSecureStorage::forApplicationData();
    credentials.disconnectGoogle = [&google] { return google.disconnect(); };
    credentials.legacyTokens = std::make_shared<SecureOAuthTokenStore>(credentials.storage);
    return credentials;
}

const QStringList &ShopShutdown::localFolders()
{
    static const QStringList folders{QStringLiteral("product_images"), QStringLiteral("company_branding"),
                                     QStringLiteral("sync_snapshots"), QStringLiteral("sync-assets"),
                                     QStringLiteral("recovered-assets")};
    return folders;
}

Result<void> ShopShutdown::verifyAdminPin(const QString &typed)
{
    return AdminPinCheck(db_, clock_).verify(typed, kNoAdministratorMessage);
}

void ShopShutdown::wipeDatabase()
{
    // Read before the deletes, because the company row holding the device id is among the rows
    // that go.
    const std::optional<Company> company = readCompany(db_);
    db_.execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
    try {
        db_.transaction([&] {
            // First, so the report sums' triggers stop: every row goes anyway.
            db_.execute(QStringLiteral("DELETE FROM report_sum_state"));
            for (const TableInfo *table : schema::allTableInfos()) {
                const QString name = QString::fromLatin1(table->sqlName);
                // The backups' rows stay, and app_settings is handled separately below because one
                // of its keys must survive.
                if (name == QLatin1String("app_settings") || name == QLatin1String("backups"))
                    continue;
                db_.execute(QStringLiteral("DELETE FROM \"%1\"").arg(name));
            }
            // An existing device id setting survives this delete. When there was a company row,
            // its id is then written over the setting, inside the same transaction; without one
            // the setting stays as it was.
            db_.execute(QStringLiteral("DELETE FROM app_settings WHERE key <> ?"), {kDeviceIdKey});
            if (company)
                writeAppSetting(db_, kDeviceIdKey, company->deviceId, clock_.nowUtc());
        });
    } catch (...) {
        db_.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
        throw;
    }
    db_.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
}

// Folders that do not exist are skipped, so the result may list fewer than localFolders(). If the
// third of three existing folders cannot be moved, the first two are renamed back before the
// exception leaves.
ShopShutdown::SetAside ShopShutdown::setAsideLocalFiles(const QString &documentsDirectory)
{
    SetAside aside;
    const QDir documents(documentsDirectory);
    for (const QString &name : localFolders()) {
        const QString origin = documents.filePath(name);
        if (!QFileInfo(origin).isDir())
            continue;
        const QString temporary = origin + kAsideSuffix;
        // A leftover of an earlier shutdown holds an erased shop's files only.
        bool moved = !QFileInfo::exists(temporary) || QDir(temporary).removeRecursively();
        // QDir::rename does not overwrite an existing target, hence the removal of a leftover
        // first; if that removal failed, the rename is not tried.
        moved = moved && QDir().rename(origin, temporary);
        if (!moved) {
            // The failing folder has not been added to the lists yet, so only the moves that
            // succeeded are undone.
            restoreLocalFiles(aside);
            folderFailure(origin);
        }
        // Both lists grow together: restoreLocalFiles pairs them by index.
        aside.moved << temporary;
        aside.origins << origin;
    }
    return aside;
}

// A failed rename is logged rather than thrown, so the remaining folders are still put back and
// the error that led here is the one reported.
void ShopShutdown::restoreLocalFiles(const SetAside &aside)
{
    for (qsizetype i = 0; i < aside.moved.size(); ++i)
        if (!QDir().rename(aside.moved.at(i), aside.origins.at(i)))
            qCWarning(lcShutdown).noquote() << "Pasta não reposta:" << aside.moved.at(i);
}

void ShopShutdown::deleteSetAside(const SetAside &aside)
{
    for (const QString &path : aside.moved)
        if (!QDir(path).removeRecursively())
            qCWarning(lcShutdown).noquote() << "Pasta não apagada:" << path;
}

// A coroutine: the parameters are taken by value so that they live in its frame across the
// suspensions. The removals are first collected as functions and then run strictly one after
// another.
QFuture<void> ShopShutdown::clearCredentials(std::optional<JsonValue> binding, ShopCredentials credentials)
{
    std::vector<std::function<QFuture<void>()>> steps;
    if (credentials.disconnectGoogle)
        steps.push_back(credentials.disconnectGoogle);
    if (credentials.legacyTokens)
        steps.push_back([tokens = credentials.legacyTokens] { return tokens->clear(); });
    const std::shared_ptr<SecureStorage> storage = credentials.storage;
    if (storage) {
        steps.push_back([storage] { return storage->remove(SecureVaultSecrets::storageKey(QStringLiteral("oauth"))); });
        steps.push_back(
            [storage] { return storage->remove(SecureVaultSecrets::storageKey(QStringLiteral("installation"))); });
        // Without a binding both ids are empty and the two vault entries below are not touched.
        const QString companyId = binding ? binding->value(u"companyId").toString() : QString();
        const QString accountId = binding ? binding->value(u"accountId").toString() : QString();
        // Only this shop's key: others bound on this computer keep theirs.
        if (!companyId.isEmpty() && !accountId.isEmpty()) {
            for (const QString &name : {DriveVaultService::keySecretName(companyId, accountId),
                                        OperationLogKey::keptName(companyId, accountId)})
                steps.push_back([storage, name] { return storage->remove(SecureVaultSecrets::storageKey(name)); });
        }
    }
    for (const auto &step : steps) {
        // A step can fail by throwing before it returns a future, or through the future itself.
        // The first kind is turned into a failed future, so both end in the handlers below and the
        // loop goes on.
        QFuture<void> started;
        try {
            started = step();
        } catch (...) {
            started = async::failed<void>(std::current_exception());
        }
        try {
            co_await async::awaited(started);
        } catch (const std::exception &e) {
            qCWarning(lcShutdown).noquote() << "Credencial não removida:" << QString::fromUtf8(e.what());
        } catch (...) {
            qCWarning(lcShutdown).noquote() << "Credencial não removida";
        }
    }
}

// Holding db by value keeps the database open for the whole sequence. Each step is awaited before
// the next starts, since each relies on the one before having finished.
QFuture<void> ShopShutdown::run(std::shared_ptr<AppDatabase> db, const Clock &clock, ShopShutdownSteps steps)
{
    if (steps.stopBackgroundSync) {
        QFuture<void> stopped = steps.stopBackgroundSync();
        co_await async::awaited(stopped);
    }
    // Read first: the wipe deletes the setting.
    QFuture<std::optional<JsonValue>> bindingRead = db->run([](AppDatabase &d) { return DriveVaultService::binding(d); });
    const std::optional<JsonValue> binding = co_await async::awaited(bindingRead);

    const QString documents = steps.documentsDirectory;
    QFuture<SetAside> asideMade = db->run([documents](AppDatabase &) { return setAsideLocalFiles(documents); });
    const SetAside aside = co_await async::awaited(asideMade);

    // The folders are put back inside the worker job itself, before the failure reaches the await;
    // the rethrow then ends the sequence with credentials still in place.
    QFuture<void> wiped = db->run([aside, &clock](AppDatabase &d) {
        try {
            ShopShutdown(d, clock).wipeDatabase();
        } catch (...) {
            restoreLocalFiles(aside);
            throw;
        }
    });
    co_await async::awaited(wiped);

    // From here on the shop is gone: nothing left stops the restart.
    QFuture<void> deleted = db->run([aside](AppDatabase &d) {
        deleteSetAside(aside);
        // Changes not yet sent, kept beside the database: the shop's rows too.
        const QString spilled = replica::OutgoingPacketWriter::spillDirFor(d.path());
        if (!spilled.isEmpty() && QFileInfo::exists(spilled) && !QDir(spilled).removeRecursively())
            qCWarning(lcShutdown).noquote() << "Pasta não apagada:" << spilled;
    });
    co_await async::awaited(deleted);
    // The binding read at the start is used here, as its setting no longer exists in the database.
    QFuture<void> cleared = clearCredentials(binding, steps.credentials);
    co_await async::awaited(cleared);
}

} // namespace korvane
