#include "core/backup/backup_service.h"

#include "core/database/app_database.h"
#include "core/database/connection.h"
#include "core/database/database_error.h"
#include "core/database/file_check.h"
#include "core/database/shop_company.h"
#include "core/utils/durable_file.h"
#include "core/utils/log_categories.h"
#include "core/utils/sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace korvane {

namespace {

const QString kMissing = QStringLiteral("O arquivo de backup não existe.");
const QString kAltered = QStringLiteral("O backup está corrompido ou foi alterado.");
const QString kDamaged = QStringLiteral("O backup não passou na verificação de integridade.");
const QString kUnverifiable = QStringLiteral("Não foi possível validar o backup.");
const QString kNotOurs = QStringLiteral("O arquivo não é um backup do Korvane.");
const QString kNewer = QStringLiteral("O backup exige uma versão mais recente do Korvane.");
const QString kForeign = QStringLiteral("O backup pertence a outra loja.");
const QString kWorkFolderPrefix = QStringLiteral(".korvane-restore-");
const QString kUnfinishedSuffix = QStringLiteral(".korvane-partial");

// Thrown from the copy's steps when the caller asked it to stop.
struct StopRequested {};

// A failure that a phase reports in words of its own.
class PhaseError : public std::runtime_error {
public:
    explicit PhaseError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The check of a copy gave a failure the caller returns as it came.
struct CheckFailed {
    AppFailure failure;
};

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Keeps the current file at rollback without moving it: a hard link where
// the file system has them (instant), a flushed copy otherwise. The active
// file never leaves its place until the backup replaces it in one rename.
void keepCopy(const QString &active, const QString &rollback, const ByteProgress &progress)
{
#ifdef Q_OS_UNIX
    if (::link(QFile::encodeName(active).constData(), QFile::encodeName(rollback).constData()) == 0) {
        syncFolderToDisk(QFileInfo(rollback).absolutePath());
        return;
    }
#endif
    copyFileDurably(active, rollback, progress);
}

} // namespace

JsonValue BackupMetadata::toJson() const
{
    return JsonObject{{QStringLiteral("path"), path},
                      {QStringLiteral("checksum"), checksum},
                      {QStringLiteral("sizeBytes"), sizeBytes},
                      {QStringLiteral("schemaVersion"), schemaVersion},
                      {QStringLiteral("createdAt"), isoTime(createdAt)}};
}

QString BackupMetadata::isoTime(Timestamp t)
{
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(t.millis(), Qt::UTC);
    QString text = dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    const qint64 micros = t.micros() - t.millis() * 1000;
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

std::optional<Timestamp> BackupMetadata::parseIsoTime(const QString &text)
{
    // yyyy-MM-ddTHH:mm:ss, then 3 or 6 fraction digits, then Z.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})\\.(\\d{3}|\\d{6})Z$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QDateTime seconds = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!seconds.isValid())
        return std::nullopt;
    seconds.setTimeSpec(Qt::UTC);
    const QString fraction = match.captured(2);
    const qint64 micros = fraction.toLongLong() * (fraction.size() == 3 ? 1000 : 1);
    return Timestamp::fromMicros(seconds.toSecsSinceEpoch() * 1000000 + micros);
}

std::optional<BackupMetadata> BackupMetadata::readBeside(const QString &path)
{
    QFile file(path + QStringLiteral(".json"));
    // A description is a few hundred bytes; anything far larger is not one.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return std::nullopt;
    const JsonValue json = parseJson(QString::fromUtf8(file.readAll()));
    if (!json.isObject())
        return std::nullopt;
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    BackupMetadata meta;
    meta.path = json.value(u"path").toString();
    meta.checksum = json.value(u"checksum").toString();
    meta.sizeBytes = json.value(u"sizeBytes").toInteger();
    meta.schemaVersion = int(json.value(u"schemaVersion").toInteger());
    const auto created = parseIsoTime(json.value(u"createdAt").toString());
    if (!hex.match(meta.checksum).hasMatch() || !created)
        return std::nullopt;
    meta.createdAt = *created;
    return meta;
}

BackupService::BackupService(AppDatabase &db) : db_(&db) {}

BackupService::BackupService() = default;

void BackupService::report(const QString &step, qint64 done, qint64 total) const
{
    if (progress_)
        progress_(step, done, total);
}

QString BackupService::phaseName(RestorePhase phase)
{
    switch (phase) {
    case RestorePhase::PrepareCopy:
        return QStringLiteral("preparar a cópia do backup");
    case RestorePhase::PrepareRollback:
        return QStringLiteral("preparar a cópia de segurança do estado atual");
    case RestorePhase::FinishWrites:
        return QStringLiteral("concluir as escritas pendentes no banco");
    case RestorePhase::CloseDatabase:
        return QStringLiteral("fechar o banco atual");
    case RestorePhase::KeepCurrent:
        return QStringLiteral("guardar o banco atual");
    case RestorePhase::Install:
        return QStringLiteral("instalar o backup");
    case RestorePhase::VerifyRestored:
        return QStringLiteral("verificar o banco restaurado");
    }
    return {};
}

QString BackupService::unfinishedPathFor(const QString &path)
{
    const QFileInfo target(path);
    return target.absolutePath() + QStringLiteral("/.") + target.fileName() + kUnfinishedSuffix;
}

namespace {

// A copy cut short, with whatever the engine made beside it.
void removeUnfinished(const QString &partial)
{
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(partial + QLatin1String(suffix));
}

} // namespace

Result<BackupMetadata> BackupService::create(const QString &path)
{
    // Written under a name of its own and given its name once whole: a copy
    // cut short (a shutdown, a kill, a full disk) never passes for a backup,
    // and the next start removes it.
    const QString partial = unfinishedPathFor(path);
    bool described = false;
    const auto leaveNothing = [&] {
        removeUnfinished(partial);
        if (described && !QFileInfo::exists(path))
            QFile::remove(path + QStringLiteral(".json"));
    };
    try {
        const QString folder = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(folder))
            throw std::runtime_error(QStringLiteral("%1: cannot create the folder").arg(path).toStdString());
        removeUnfinished(partial);
        const QString source = db_ ? db_->path() : QString();
        if (source.isEmpty())
            throw std::runtime_error("the database has no file");
        const QString copying = QStringLiteral("A criar a cópia…");
        report(copying, 0, 0);
        {
            // A connection of its own: the program's keeps serving the window
            // while the copy is written.
            Connection from = Connection::openFile(source, Connection::Mode::ReadOnly);
            const bool whole = from.copyTo(partial, [this, &copying](qint64 done, qint64 total) {
                report(copying, done, total);
                return !stopRequested();
            });
            from.closeChecked();
            if (!whole)
                throw StopRequested{};
        }
        syncFileToDisk(partial);
        const QString checksum = sha256HexOfFile(partial, [this](qint64 done, qint64 total) {
            if (stopRequested())
                throw StopRequested{};
            report(QStringLiteral("A calcular o checksum…"), done, total);
        });
        if (checkBeforeNaming_) {
            // Every page of the copy read back through the engine, as the
            // start checks the shop's file: a page copy cannot part an index
            // from its table, and the whole check costs about eight times as
            // long on a large file.
            report(QStringLiteral("A verificar a integridade…"), 0, 0);
            if (!quickCheckFile(partial))
                throw std::runtime_error("the copy failed its check");
        }
        if (stopRequested())
            throw StopRequested{};
        BackupMetadata meta;
        meta.path = path;
        meta.checksum = checksum;
        meta.sizeBytes = QFileInfo(partial).size();
        meta.schemaVersion = AppDatabase::schemaVersion;
        meta.createdAt = clock_->nowUtc();
        // Described before it is named: a copy under its name always has its
        // description beside it.
        described = true;
        writeFileDurably(path + QStringLiteral(".json"), meta.toJson().toJsonText().toUtf8());
        renameWithRetry(partial, path);
        syncFolderToDisk(folder);
        return meta;
    } catch (const StopRequested &) {
        leaveNothing();
        return StorageFailure(QLatin1String(kStoppedCode), QStringLiteral("A cópia foi cancelada."), {}, {});
    } catch (...) {
        leaveNothing();
        return StorageFailure(QStringLiteral("Não foi possível criar o backup."), std::current_exception());
    }
}

int BackupService::removeUnfinishedCopies(const QString &folder)
{
    int removed = 0;
    const QFileInfoList left = QDir(folder).entryInfoList({QStringLiteral(".*") + kUnfinishedSuffix + QLatin1Char('*')},
                                                         QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &file : left) {
        if (file.isSymLink())
            continue;
        if (QFile::remove(file.absoluteFilePath()))
            ++removed;
        else
            qCWarning(lcBackup, "cannot remove %s", qPrintable(file.absoluteFilePath()));
    }
    return removed;
}

Result<void> BackupService::verify(const QString &path, const std::optional<QString> &expectedChecksum)
{
    if (!QFileInfo(path).isFile())
        return ValidationFailure(kMissing);
    try {
        if (expectedChecksum) {
            const QString actual = sha256HexOfFile(path, [this](qint64 done, qint64 total) {
                report(QStringLiteral("A verificar o backup…"), done, total);
            });
            if (actual != *expectedChecksum)
                return ValidationFailure(kAltered);
        }
        report(QStringLiteral("A verificar a integridade…"), 0, 0);
        Connection file = Connection::openFile(path, Connection::Mode::Inspect);
        const bool ok = file.integrityOk();
        file.closeChecked();
        if (!ok)
            return ValidationFailure(kDamaged);
        return {};
    } catch (const DatabaseError &e) {
        // Damage bad enough that the check itself stops is damage all the same.
        if (e.kind() == DatabaseErrorKind::Corrupt)
            return ValidationFailure(kDamaged);
        return StorageFailure(kUnverifiable, std::current_exception());
    } catch (...) {
        return StorageFailure(kUnverifiable, std::current_exception());
    }
}

Result<void> BackupService::checkRestorable(const QString &path, const std::optional<QString> &expectedChecksum,
                                            const std::optional<QString> &companyId)
{
    const Result<void> verified = verify(path, expectedChecksum);
    if (verified.isFailure())
        return verified;
    try {
        Connection file = Connection::openFile(path, Connection::Mode::Inspect);
        const qint64 version = file.query(QStringLiteral("PRAGMA user_version")).at(0).at(0).toInteger();
        if (version > AppDatabase::schemaVersion)
            return ValidationFailure(kNewer);
        const bool hasCompanies =
            !file.query(QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'companies'"))
                 .empty();
        if (version < 1 || !hasCompanies)
            return ValidationFailure(kNotOurs);
        // A copy holding another shop's rows as well is not this shop's either.
        if (companyId && (companyRows(file) != 1 || readShopCompany(file)->id != *companyId))
            return ValidationFailure(QLatin1String(kOtherShopCode), kForeign);
        file.closeChecked();
        return {};
    } catch (...) {
        return StorageFailure(kUnverifiable, std::current_exception());
    }
}

Result<void> BackupService::checkForThisShop(const QString &path, const std::optional<QString> &expectedChecksum)
{
    std::optional<QString> company;
    try {
        company = currentCompany();
    } catch (...) {
        return StorageFailure(kUnverifiable, std::current_exception());
    }
    return checkRestorable(path, expectedChecksum, company);
}

std::optional<QString> BackupService::currentDeviceId()
{
    if (!db_)
        return std::nullopt;
    const auto stored = db_->selectFirst(QStringLiteral("SELECT value_json FROM app_settings WHERE key = 'device.id'"));
    if (stored && !stored->at(0).toText().isEmpty())
        return stored->at(0).toText();
    const auto company = readShopCompany(*db_);
    if (company && !company->deviceId.isEmpty())
        return company->deviceId;
    return std::nullopt;
}

namespace {

// The copy about to be installed takes this computer's device id; a copy of
// this computer's own is left byte for byte as it is.
void keepDeviceIdentity(const QString &copy, const QString &deviceId, Timestamp now)
{
    Connection file = Connection::openFile(copy, Connection::Mode::Aside);
    const auto others = file.query(
        QStringLiteral("SELECT (SELECT COUNT(*) FROM companies WHERE device_id IS NOT ?1) + "
                       "(SELECT COUNT(*) FROM app_settings WHERE key = 'device.id' AND value_json IS NOT ?1)"),
        {deviceId});
    if (others.at(0).at(0).toInteger() == 0) {
        file.closeChecked();
        return;
    }
    file.execute(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        file.execute(QStringLiteral("UPDATE companies SET device_id = ?"), {deviceId});
        file.execute(QStringLiteral("INSERT OR REPLACE INTO app_settings (key, value_json, updated_at) "
                                    "VALUES ('device.id', ?, ?)"),
                     {deviceId, now.sqlSeconds()});
        file.execute(QStringLiteral("COMMIT"));
    } catch (...) {
        file.execute(QStringLiteral("ROLLBACK"));
        throw;
    }
    file.closeChecked();
}

} // namespace

std::optional<QString> BackupService::currentCompany()
{
    if (!db_)
        return expectedCompany_;
    const auto company = readShopCompany(*db_);
    if (!company)
        return std::nullopt;
    return company->id;
}

bool BackupService::isRetryableRenameError(const std::error_code &error)
{
#ifdef Q_OS_WIN
    // Access denied, sharing violation, lock violation: another program
    // (an antivirus, a backup tool) holds the file for a moment.
    if (error.category() == std::system_category())
        return error.value() == 5 || error.value() == 32 || error.value() == 33;
#endif
    const std::error_condition condition = error.default_error_condition();
    return condition == std::errc::device_or_resource_busy || condition == std::errc::text_file_busy ||
           condition == std::errc::resource_unavailable_try_again || condition == std::errc::no_lock_available;
}

int BackupService::removeStaleWorkFolders(const QString &folder)
{
    int removed = 0;
    const QFileInfoList left = QDir(folder).entryInfoList({kWorkFolderPrefix + QLatin1Char('*')},
                                                         QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &work : left) {
        if (work.isSymLink())
            continue;
        if (QDir(work.absoluteFilePath()).removeRecursively())
            ++removed;
        else
            qCWarning(lcBackup, "cannot remove %s", qPrintable(work.absoluteFilePath()));
    }
    return removed;
}

std::optional<Timestamp> BackupService::rollbackCopyTime(const QString &fileName)
{
    static const QRegularExpression form(QStringLiteral("^pre-restore-(\\d{1,15})\\.sqlite$"));
    const QRegularExpressionMatch match = form.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    return Timestamp::fromMillis(match.captured(1).toLongLong());
}

int BackupService::pruneRollbackCopies(const QString &folder, int keep)
{
    struct Copy {
        Timestamp at;
        QString path;
    };
    std::vector<Copy> copies;
    for (const QFileInfo &file :
         QDir(folder).entryInfoList({QStringLiteral("pre-restore-*.sqlite")}, QDir::Files)) {
        if (const auto at = rollbackCopyTime(file.fileName()); at && !file.isSymLink())
            copies.push_back({*at, file.absoluteFilePath()});
    }
    std::sort(copies.begin(), copies.end(), [](const Copy &a, const Copy &b) { return a.at > b.at; });
    int removed = 0;
    for (size_t i = size_t(std::max(keep, 0)); i < copies.size(); ++i) {
        // A copy kept beside a log of its own goes with it.
        for (const char *suffix : {"-wal", "-shm", ""})
            QFile::remove(copies[i].path + QLatin1String(suffix));
        if (QFileInfo::exists(copies[i].path))
            qCWarning(lcBackup, "cannot remove %s", qPrintable(copies[i].path));
        else
            ++removed;
    }
    return removed;
}

void BackupService::renameWithRetry(const QString &from, const QString &to)
{
    for (int retry = 0;; ++retry) {
        std::error_code error;
        if (rename_) {
            error = rename_(from, to);
        } else {
            // Replaces to in one step, on every platform.
            std::filesystem::rename(fsPath(from), fsPath(to), error);
        }
        if (!error)
            return;
        if (retry >= 5 || !isRetryableRenameError(error))
            throw std::system_error(error, QStringLiteral("rename %1 -> %2").arg(from, to).toStdString());
        const int wait = (retry + 1) * 100;
        if (sleep_)
            sleep_(wait);
        else
            QThread::msleep(wait);
    }
}

// One restore, phase by phase. What the phases have done so far decides
// what a failure undoes and what its message says.
class BackupService::RestoreRun {
public:
    RestoreRun(BackupService &service, const QString &source, const QString &activePath, const QString &rollbackPath,
               const std::optional<QString> &expectedChecksum, std::optional<QString> company,
               std::optional<QString> deviceId)
        : service_(service), source_(source), activePath_(activePath), rollbackPath_(rollbackPath),
          activeFolder_(QFileInfo(activePath).absolutePath()), expectedChecksum_(expectedChecksum),
          company_(std::move(company)), deviceId_(std::move(deviceId))
    {
    }
    RestoreRun(const RestoreRun &) = delete;
    RestoreRun &operator=(const RestoreRun &) = delete;
    // The work folder goes whatever the outcome.
    ~RestoreRun()
    {
        if (work_)
            work_->remove();
    }

    // Every phase in order; throws what stopped one (CheckFailed for a copy
    // that fails its check).
    void run()
    {
        step(RestorePhase::PrepareCopy, QStringLiteral("A preparar a cópia do backup…"), &RestoreRun::prepareCopy);
        step(RestorePhase::PrepareRollback, QStringLiteral("A preparar a cópia de segurança do estado atual…"),
             &RestoreRun::prepareRollback);
        step(RestorePhase::FinishWrites, QStringLiteral("A concluir as escritas pendentes…"), &RestoreRun::finishWrites);
        step(RestorePhase::CloseDatabase, QStringLiteral("A fechar o banco atual…"), &RestoreRun::closeDatabase);
        step(RestorePhase::KeepCurrent, QStringLiteral("A guardar o banco atual…"), &RestoreRun::keepCurrent);
        step(RestorePhase::Install, QStringLiteral("A instalar o backup…"), &RestoreRun::install);
        step(RestorePhase::VerifyRestored, QStringLiteral("A verificar o banco restaurado…"),
             &RestoreRun::verifyRestored);
    }

    // What a phase's error leaves: the file put back if the backup was
    // already in its place, and the failure that says so.
    AppFailure failed(const std::exception_ptr &error)
    {
        const std::exception_ptr rollbackError = moved_ ? putBack() : nullptr;
        // The path is the one value; the rest is fixed text the page translates.
        QString message = QStringLiteral("Não foi possível restaurar ao ") + phaseName(phase_) + QStringLiteral(". ");
        message += rollbackError ? QStringLiteral("Não foi possível repor o estado anterior. A cópia de segurança "
                                                  "está em: %1.")
                                 : QStringLiteral("O estado anterior foi preservado.");
        if (closed_)
            message += QStringLiteral(" Reabra a aplicação antes de tentar novamente.");
        std::exception_ptr cause = error;
        if (rollbackError) {
            cause = std::make_exception_ptr(std::runtime_error(
                QStringLiteral("Erro original: %1\nErro ao repor o banco: %2")
                    .arg(errorText(error), errorText(rollbackError))
                    .toStdString()));
        }
        qCWarning(lcBackup, "restore failed: %s", qPrintable(errorText(cause)));
        if (rollbackError)
            return StorageFailure(QStringLiteral("backup.restore_failed"), message, {rollbackPath_}, cause);
        return StorageFailure(message, cause);
    }

private:
    void step(RestorePhase phase, const QString &text, void (RestoreRun::*body)())
    {
        phase_ = phase;
        service_.report(text, 0, 0);
        if (service_.phaseHook_)
            service_.phaseHook_(phase, false);
        (this->*body)();
        if (service_.phaseHook_)
            service_.phaseHook_(phase, true);
    }

    // The backup copied beside the active file, checked again, with this
    // computer's device identity.
    void prepareCopy()
    {
        work_ = std::make_unique<QTemporaryDir>(activeFolder_ + QLatin1Char('/') + kWorkFolderPrefix +
                                                QStringLiteral("XXXXXX"));
        work_->setAutoRemove(false);
        if (!work_->isValid())
            throw std::runtime_error(QStringLiteral("%1: %2").arg(activeFolder_, work_->errorString()).toStdString());
        workCopy_ = work_->filePath(QStringLiteral("database.sqlite"));
        copyFileDurably(source_, workCopy_, [this](qint64 done, qint64 total) {
            service_.report(QStringLiteral("A preparar a cópia do backup…"), done, total);
        });
        const Result<void> checked = service_.checkRestorable(workCopy_, expectedChecksum_, company_);
        if (checked.isFailure())
            throw CheckFailed{checked.failure()};
        if (deviceId_)
            keepDeviceIdentity(workCopy_, *deviceId_, service_.clock_->nowUtc());
    }

    void prepareRollback()
    {
        if (!QDir().mkpath(QFileInfo(rollbackPath_).absolutePath()))
            throw std::runtime_error(QStringLiteral("%1: cannot create the folder").arg(rollbackPath_).toStdString());
        if (QFileInfo::exists(rollbackPath_))
            throw std::runtime_error(
                QStringLiteral("O destino da cópia de segurança já existe: %1").arg(rollbackPath_).toStdString());
    }

    void finishWrites()
    {
        if (!service_.db_)
            return;
        const ResultRow row = service_.db_->selectSingle(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        if (row.at(0).toInteger() != 0)
            throw PhaseError(
                QStringLiteral("O banco está em uso. Feche as outras instâncias do Korvane e tente novamente."));
    }

    void closeDatabase()
    {
        // From here on the program must be reopened, even if closing fails.
        closed_ = true;
        if (service_.db_)
            service_.db_->close();
    }

    void keepCurrent()
    {
        keepCopy(activePath_, rollbackPath_, [this](qint64 done, qint64 total) {
            service_.report(QStringLiteral("A guardar o banco atual…"), done, total);
        });
        // The log was emptied and the connection closed; a log with pages
        // left belongs to someone else's writes, and would be read into
        // the restored file.
        const QString wal = activePath_ + QStringLiteral("-wal");
        // A file the program could not open keeps its log beside it too:
        // it may hold what is needed to read the damaged file later.
        if (!service_.db_ && QFileInfo(wal).size() > 0)
            copyFileDurably(wal, rollbackPath_ + QStringLiteral("-wal"));
        else if (QFileInfo(wal).size() > 0)
            throw PhaseError(
                QStringLiteral("O banco está em uso. Feche as outras instâncias do Korvane e tente novamente."));
        for (const QString &companion : {wal, activePath_ + QStringLiteral("-shm")}) {
            if (QFileInfo::exists(companion) && !QFile::remove(companion))
                throw std::runtime_error(QStringLiteral("%1: cannot remove").arg(companion).toStdString());
        }
    }

    void install()
    {
        moved_ = true;
        service_.renameWithRetry(workCopy_, activePath_);
        syncFolderToDisk(activeFolder_);
    }

    void verifyRestored()
    {
        Connection restored = Connection::openFile(activePath_, Connection::Mode::Inspect);
        const bool ok = restored.integrityOk();
        restored.closeChecked();
        if (!ok)
            throw std::runtime_error("integrity_check failed after restore");
    }

    // The file kept at the rollback path back in place; the error if that
    // failed too.
    std::exception_ptr putBack()
    {
        try {
            const QString back = work_->filePath(QStringLiteral("rollback.sqlite"));
            copyFileDurably(rollbackPath_, back);
            for (const QString &companion : {activePath_ + QStringLiteral("-wal"), activePath_ + QStringLiteral("-shm")})
                QFile::remove(companion);
            service_.renameWithRetry(back, activePath_);
            syncFolderToDisk(activeFolder_);
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    }

    BackupService &service_;
    const QString source_;
    const QString activePath_;
    const QString rollbackPath_;
    const QString activeFolder_;
    const std::optional<QString> expectedChecksum_;
    const std::optional<QString> company_;
    const std::optional<QString> deviceId_;
    std::unique_ptr<QTemporaryDir> work_;
    QString workCopy_;
    RestorePhase phase_ = RestorePhase::PrepareCopy;
    bool closed_ = false; // the program's database was closed: it must be reopened
    bool moved_ = false;  // the backup may be in the active file's place
};

Result<RestoreMetadata> BackupService::restore(const QString &source, const QString &activePath,
                                               const QString &rollbackPath,
                                               const std::optional<QString> &expectedChecksum)
{
    // Nothing is touched before the backup is known to be whole, of a version
    // we open and of this shop.
    std::optional<QString> company;
    std::optional<QString> deviceId;
    try {
        company = currentCompany();
        deviceId = currentDeviceId();
    } catch (...) {
        return StorageFailure(kUnverifiable, std::current_exception());
    }
    if (const Result<void> checked = checkRestorable(source, expectedChecksum, company); checked.isFailure())
        return checked.failure();

    RestoreRun restoring(*this, source, activePath, rollbackPath, expectedChecksum, company, deviceId);
    try {
        restoring.run();
    } catch (const CheckFailed &failed) {
        return failed.failure;
    } catch (...) {
        return restoring.failed(std::current_exception());
    }
    return RestoreMetadata{};
}

StreamListModel::Query BackupService::historyQuery(int pageSize)
{
    return {QStringLiteral("SELECT id AS backupId, path, status, created_at, size_bytes, schema_version "
                           "FROM backups ORDER BY created_at DESC, id DESC"),
            {},
            pageSize};
}

void BackupService::recordSavedCopy(AppDatabase &db, const QString &id, const QString &location,
                                    const BackupMetadata &meta, const QString &deviceId)
{
    db.insert(db.backups(), BackupsCompanion::insert(id, location, meta.checksum, AppDatabase::schemaVersion,
                                                     meta.sizeBytes, deviceId, meta.createdAt,
                                                     QStringLiteral("valid")));
}

} // namespace korvane
