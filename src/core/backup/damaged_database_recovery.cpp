#include "core/backup/damaged_database_recovery.h"

#include "core/backup/backup_service.h"
#include "core/database/connection.h"
#include "core/database/shop_company.h"
#include "core/utils/log_categories.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace korvane {

namespace {

// Copies the backup page made before a restore: the shop as it was then,
// not a backup anyone chose.
bool isRollbackCopy(const QString &fileName)
{
    return fileName.startsWith(QLatin1String("pre-restore-"));
}

} // namespace

std::optional<QString> DamagedDatabaseRecovery::companyOf(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    try {
        Connection file = Connection::openFile(path, Connection::Mode::ReadOnly);
        const auto company = readShopCompany(file);
        file.closeChecked();
        if (!company || company->id.isEmpty())
            return std::nullopt;
        return company->id;
    } catch (const std::exception &e) {
        qCWarning(lcBackup, "the damaged file's shop cannot be read: %s", e.what());
        return std::nullopt;
    }
}

RecoveryOffer DamagedDatabaseRecovery::latestRestorable(const QStringList &folders, const QString &damagedPath)
{
    RecoveryOffer offer;
    offer.companyId = companyOf(damagedPath);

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
    for (const Candidate &candidate : candidates) {
        const Result<void> checked = checks.checkRestorable(candidate.path, candidate.meta.checksum, offer.companyId);
        if (checked.isFailure()) {
            if (checked.failure().code() == QLatin1String(BackupService::kOtherShopCode))
                offer.otherShopsSkipped = true;
            continue;
        }
        try {
            Connection copy = Connection::openFile(candidate.path, Connection::Mode::ReadOnly);
            const auto company = readShopCompany(copy);
            copy.closeChecked();
            RestorableBackup found;
            found.path = candidate.path;
            found.checksum = candidate.meta.checksum;
            if (company) {
                found.companyName = company->tradeName;
                found.companyTaxId = company->taxId;
                found.companyCreatedAt = company->createdAt;
            }
            found.createdAt = candidate.meta.createdAt;
            offer.backup = std::move(found);
            return offer;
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
                                                 const std::optional<QString> &companyId, const Clock &clock)
{
    const QString kept = keptPathFor(activePath, clock);
    BackupService service;
    service.setExpectedCompany(companyId);
    const Result<RestoreMetadata> done = service.restore(backup.path, activePath, kept, backup.checksum);
    if (done.isFailure())
        return done.failure();
    return kept;
}

} // namespace korvane
