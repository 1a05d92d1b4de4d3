#include "core/backup/damaged_database_recovery.h"

#include "core/backup/backup_service.h"
#include "core/backup/shop_identity.h"
#include "core/database/connection.h"
#include "core/database/shop_company.h"
#include "core/utils/log_categories.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <set>

namespace korvane {

namespace {

// Copies the backup page made before a restore: the shop as it was then,
// not a backup anyone chose.
bool isRollbackCopy(const QString &fileName)
{
    return fileName.startsWith(QLatin1String("pre-restore-"));
}

// The shop a copy holds, read before anything costly is done with it; none
// when it holds no single one.
std::optional<QString> shopOf(const QString &path)
{
    try {
        Connection copy = Connection::openFile(path, Connection::Mode::Inspect);
        const std::optional<CompanyOnFile> company =
            companyRows(copy) == 1 ? readShopCompany(copy) : std::optional<CompanyOnFile>();
        copy.closeChecked();
        if (!company || company->id.isEmpty())
            return std::nullopt;
        return company->id;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// What tells the copy's shop apart; throws when it cannot be read.
RestorableBackup described(const QString &path, const BackupMetadata &meta)
{
    Connection copy = Connection::openFile(path, Connection::Mode::Inspect);
    RestorableBackup found;
    found.path = path;
    found.checksum = meta.checksum;
    found.createdAt = meta.createdAt;
    if (const std::optional<CompanyOnFile> company = readShopCompany(copy)) {
        found.companyId = company->id;
        found.companyName = company->tradeName;
        found.companyTaxId = company->taxId;
        found.companyCreatedAt = company->createdAt;
        const auto zone = copy.query(QStringLiteral("SELECT COALESCE(timezone, '') FROM companies WHERE id = ?"),
                                     {company->id});
        if (!zone.empty())
            found.companyTimeZone = zone.front().at(0).toText();
    }
    const auto sale = copy.query(QStringLiteral("SELECT MAX(created_at) FROM sales"));
    if (!sale.empty() && !sale.front().at(0).isNull())
        found.lastSaleAt = Timestamp::fromSeconds(sale.front().at(0).toInteger());
    copy.closeChecked();
    return found;
}

// The shop this computer holds. The file kept beside the shop's file says
// it; the damaged file's row, when it can still be read, must agree.
std::optional<QString> heldShop(const QString &damagedPath)
{
    const std::optional<ShopIdentity> kept = ShopIdentity::readBeside(damagedPath);
    const std::optional<ShopIdentity> inFile = ShopIdentity::ofFile(damagedPath);
    if (kept && inFile && kept->companyId != inFile->companyId) {
        qCWarning(lcBackup, "the shop file names another shop than the one this computer held");
        return std::nullopt;
    }
    if (kept)
        return kept->companyId;
    if (inFile)
        return inFile->companyId;
    return std::nullopt;
}

} // namespace

RecoveryOffer DamagedDatabaseRecovery::latestRestorable(const QStringList &folders, const QString &damagedPath)
{
    RecoveryOffer offer;
    offer.companyId = heldShop(damagedPath);

    struct Candidate {
        QString path;
        BackupMetadata meta;
    };
    std::vector<Candidate> candidates;
    QFileInfoList files;
    for (const QString &folder : folders)
        files += QDir(folder).entryInfoList({QStringLiteral("*.sqlite")}, QDir::Files | QDir::Readable);
    for (const QFileInfo &file : files) {
        if (isRollbackCopy(file.fileName()))
            continue;
        // Without its description a copy has neither a checksum to match nor
        // a time of its own (a file's date changes when it is copied).
        if (auto meta = BackupMetadata::readBeside(file.absoluteFilePath()))
            candidates.push_back({file.absoluteFilePath(), std::move(*meta)});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        return a.meta.createdAt != b.meta.createdAt ? a.meta.createdAt > b.meta.createdAt : a.path < b.path;
    });

    BackupService checks;
    std::set<QString> shopsFound;
    for (const Candidate &candidate : candidates) {
        const std::optional<QString> shop = shopOf(candidate.path);
        if (!shop)
            continue;
        if (offer.companyId && *shop != *offer.companyId) {
            offer.otherShopsSkipped = true;
            continue;
        }
        // The shop unknown: each shop's newest good copy, once.
        if (shopsFound.count(*shop))
            continue;
        const Result<void> checked = checks.checkRestorable(candidate.path, candidate.meta.checksum, *shop);
        if (checked.isFailure())
            continue;
        try {
            RestorableBackup found = described(candidate.path, candidate.meta);
            if (offer.companyId) {
                offer.backup = std::move(found);
                return offer;
            }
            shopsFound.insert(*shop);
            offer.shops.push_back(std::move(found));
        } catch (const std::exception &e) {
            qCWarning(lcBackup, "%s passed over: %s", qPrintable(candidate.path), e.what());
        }
    }
    return offer;
}

QString DamagedDatabaseRecovery::keptPathFor(const QString &activePath, const Clock &clock)
{
    return activePath + QStringLiteral(".damaged-") +
           clock.nowUtc().toDateTime().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

Result<QString> DamagedDatabaseRecovery::restore(const QString &activePath, const RestorableBackup &backup,
                                                 const QString &companyId, const Clock &clock)
{
    const QString kept = keptPathFor(activePath, clock);
    BackupService service;
    service.setExpectedCompany(companyId);
    const Result<RestoreMetadata> done = service.restore(backup.path, activePath, kept, backup.checksum);
    if (done.isFailure())
        return done.failure();
    try {
        const std::optional<ShopIdentity> restored = ShopIdentity::ofFile(activePath);
        if (restored)
            ShopIdentity::writeBeside(activePath, *restored);
    } catch (const std::exception &e) {
        // The next start writes it from the restored file.
        qCWarning(lcBackup, "the shop's identity file was not written: %s", e.what());
    }
    return kept;
}

} // namespace korvane
