/*
 * Runs three chains of asynchronous steps: making a backup copy, checking a file chosen for
 * restore, and restoring it. Each chain starts on the page's thread, hands the slow work to the
 * database worker or a pool thread, and comes back through async::onOwner to update the page. The
 * busy flag spans a chain and keeps the others from starting, so each of its ends has to clear it,
 * except a successful restore, which restarts the program. The check leaves the file and its
 * checksum in members, and the confirmed restore takes them from there.
 */
#include "features/backups/presentation/backup_page_model.h"

#include "core/controls/shell_services.h"
#include "core/controls/error_dialog.h"
#include "core/database/app_database.h"
#include "core/database/database_location.h"
#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/shop/shop_context.h"
#include "core/utils/date_text.h"
#include "core/utils/durable_file.h"
#include "core/utils/json.h"
#include "core/utils/log_categories.h"
#include "core/utils/uuid.h"
#include "l10n/localized_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>

namespace korvane {

namespace {

// What a pool thread hands back; error is set when it stopped on an exception
// (whose text would not survive the trip through the future).
struct MadeCopy {
    QString error;
    // Unset when the job threw before create returned, so error has to be tested before this is
    // dereferenced.
    std::optional<Result<BackupMetadata>> result;
};

// Same rule as for MadeCopy: when error is set, result is only its default value and says nothing
// about the file.
struct CheckedFile {
    QString error;
    Result<void> result;
    std::optional<QString> checksum;
};

// The "checksum" of the description beside a chosen file, when there is one.
std::optional<QString> describedChecksum(const QString &path)
{
    // The suffix is added to the whole name, so shop.sqlite is described by shop.sqlite.json.
    QFile file(path + QStringLiteral(".json"));
    // A missing description is allowed and means no checksum to compare. One that exists but can't
    // be opened or parsed throws instead, which ends the check with an error.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()).toStdString());
    QString error;
    const JsonValue json = parseJson(QString::fromUtf8(file.readAll()), &error);
    if (!error.isEmpty() || !json.isObject())
        throw std::runtime_error(QStringLiteral("%1: %2").arg(file.fileName(), error).toStdString());
    const JsonValue checksum = json.value(u"checksum");
    // A description without a text checksum counts the same as no description.
    if (!checksum.isString())
        return std::nullopt;
    return checksum.toString();
}

// "12.34 MB": mebibytes, two decimals, a point.
QString megabytes(qint64 bytes)
{
    // 1048576 is 1024 * 1024, so 1572864 bytes give "1.50 MB". QString::number ignores the locale,
    // hence the point.
    return QStringLiteral("%1 MB").arg(QString::number(double(bytes) / 1048576.0, 'f', 2));
}

} // namespace

BackupPageModel::BackupPageModel(QObject *parent)
    : PageViewModel(parent), history_({QStringLiteral("backupId"), QStringLiteral("path"), QStringLiteral("status")},
                                QStringLiteral("backupId"))
{
    // The time zone is looked up each time the role is computed, because the services are not
    // there yet when the page is constructed.
    history_.addRole("createdText", [this](const ResultRow &row) {
        return formatDateTime(Timestamp::fromSeconds(row.integer(u"created_at")),
                              shopZoneOf(services() ? services()->databaseHandle() : nullptr));
    });
    history_.addRole("sizeText", [](const ResultRow &row) {
        return QStringLiteral("%1 · schema %2").arg(megabytes(row.integer(u"size_bytes"))).arg(row.integer(u"schema_version"));
    });
}

BackupPageModel::~BackupPageModel() = default;

void BackupPageModel::servicesReady()
{
    if (!db())
        return;
    history_.watch(*db(), BackupService::historyQuery(100));
    findRollbackCopies();
}

// Scans the backups folder on a pool thread and publishes the result as a list of maps. Called
// when the services arrive and again when the documents directory changes.
void BackupPageModel::findRollbackCopies()
{
    if (!db())
        return;
    struct Found {
        Timestamp at;
        qint64 size;
        QString path;
    };
    // The last look wins: the folder may change while one is under way.
    const int look = ++rollbackLook_;
    // directory() is evaluated here, on the page's thread, so the job holds its own copy of the
    // path and never reads documents_.
    async::onOwner(async::onPool([folder = directory()] {
        std::vector<Found> found;
        for (const QFileInfo &file : QDir(folder).entryInfoList({QStringLiteral("pre-restore-*.sqlite")}, QDir::Files)) {
            // A file that matches the pattern but whose name yields no time is left out.
            if (const auto at = BackupService::rollbackCopyTime(file.fileName()))
                found.push_back({*at, file.size(), file.absoluteFilePath()});
        }
        std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.at > b.at; });
        return found;
    }), this, [this, look](QFuture<std::vector<Found>> done) {
        // If look 1 is still running when the folder changes, rollbackLook_ becomes 2 and the
        // result of look 1 is dropped, whichever finishes first.
        if (look != rollbackLook_)
            return;
        QVariantList copies;
        try {
            const QTimeZone zone = shopZoneOf(services() ? services()->databaseHandle() : nullptr);
            for (const Found &copy : done.result())
                copies << QVariantMap{{QStringLiteral("when"), formatDateTime(copy.at, zone)},
                                      {QStringLiteral("size"), megabytes(copy.size)},
                                      {QStringLiteral("path"), copy.path}};
        } catch (const std::exception &e) {
            // A failed scan is only logged. The list is still published below, empty in that case,
            // so copies from an earlier folder do not linger.
            qCWarning(lcBackup, "the rollback copies were not listed: %s", e.what());
        }
        rollbackCopies_ = copies;
        emit rollbackCopiesChanged();
    });
}

// Also creates the folder, so merely reading folderUrl makes it appear on disk. A folder given
// through setDocumentsDirectory takes precedence over the platform's.
QString BackupPageModel::directory() const
{
    const QString documents = documents_.isEmpty() ? DatabaseLocation::platform().documentsDirectory : documents_;
    const QString folder = QDir(documents).filePath(QStringLiteral("korvane_backups"));
    QDir().mkpath(folder);
    return folder;
}

void BackupPageModel::setBusy(bool busy)
{
    if (this->busy() == busy)
        return;
    // Going idle also resets the step text and the bar, so the next operation does not open with
    // the last one's progress.
    if (!busy) {
        progressText_.clear();
        progress_ = -1;
        emit progressChanged();
    }
    PageViewModel::setBusy(busy);
}

void BackupPageModel::setProgress(const QString &text, qint64 done, qint64 total)
{
    progressText_ = text;
    // 50 of 200 gives 0.25. A total of 0 gives -1, the unknown size, and avoids the division.
    progress_ = total > 0 ? double(done) / double(total) : -1;
    emit progressChanged();
}

// The returned function is called from pool or worker threads, so it posts each report to the
// page's thread rather than touching members. It holds a QPointer because a job can outlast the
// page.
BackupService::Progress BackupPageModel::progressForwarder()
{
    QPointer<BackupPageModel> self(this);
    return [self](const QString &text, qint64 done, qint64 total) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, text, done, total] {
                // The page may have gone between the posting of the report and its delivery.
                if (self)
                    self->setProgress(text, done, total);
            },
            Qt::QueuedConnection);
    };
}

// Uses services() unchecked: create, checkChosenFile and restoreConfirmed each return early
// without services, and the later steps follow from them.
void BackupPageModel::showFailure(const AppFailure &failure)
{
    if (failure.hasCause())
        qCWarning(lcBackup, "%s %s", qPrintable(failure.message()), qPrintable(failure.causeText()));
    services()->alerts()->showTranslatedAlert(this, services()->alerts()->translated(failure),
                                              QStringLiteral("Operação não concluída"), AppAlerts::Error);
}

void BackupPageModel::showError(const QString &message, const QString &cause)
{
    qCWarning(lcBackup, "%s %s", qPrintable(message), qPrintable(cause));
    services()->alerts()->showAppError(this, message, cause);
}

// First step of a backup: reads the device id on the worker, then chooseWhere asks for the path
// and makeCopy writes the file. Busy stays set through all three, including while the save dialog
// is open.
void BackupPageModel::create()
{
    if (busy() || !db() || !services())
        return;
    setBusy(true);
    async::onOwner(db()->run([](AppDatabase &d) { return requireCompany(d).deviceId; }),
        this, [this](QFuture<QString> done) {
        try {
            chooseWhere(done.result());
        } catch (const std::exception &e) {
            showError(QStringLiteral("Não foi possível criar ou guardar o backup."), errorMessage(e));
            setBusy(false);
        }
    });
}

void BackupPageModel::chooseWhere(const QString &deviceId)
{
    // Where first: a large shop's copy is written once, there, with its
    // progress, instead of the owner waiting for a copy before the question.
    const QString stamp = BackupMetadata::isoTime(clock().nowUtc()).replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString name = QStringLiteral("korvane-backup-%1.sqlite").arg(stamp);
    const QString title =
        translated( QStringLiteral("Escolha onde guardar a cópia de segurança"));
    async::onOwner(services()->fileSaveService().pickPath(title, name),
        this, [this, deviceId](QFuture<Result<std::optional<QString>>> done) {
            try {
                const Result<std::optional<QString>> picked = done.result();
                if (picked.isFailure()) {
                    setBusy(false);
                    showFailure(picked.failure());
                    return;
                }
                // Cancelled: nothing was written, nothing is said.
                if (!picked.value()) {
                    setBusy(false);
                    return;
                }
                makeCopy(*picked.value(), deviceId);
            } catch (const std::exception &e) {
                setBusy(false);
                showError(QStringLiteral("Não foi possível criar ou guardar o backup."), errorMessage(e));
            }
        });
}

void BackupPageModel::makeCopy(const QString &path, const QString &deviceId)
{
    // The job holds its own share of the database, so closing the page does not end the database
    // under a running copy.
    auto db = databasePointer();
    auto progress = progressForwarder();
    // One flag shared by the page and the job. stop() sets it from the page's thread while the
    // copy polls it from the pool, hence the atomic. A non-null stop_ is also what makes stoppable
    // true.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    stop_ = stop;
    emit stoppableChanged();
    setProgress(QStringLiteral("A criar a cópia…"), 0, 0);
    // Taken on the page's thread, so the job carries a finished id and does not call the generator
    // from the pool.
    const QString id = uuids().v7();
    // The copy reads the file on a connection of its own, away from the
    // worker; once whole it is recorded, whether or not the page is still open.
    async::onOwner(async::onPool([db, progress, path, &clock = clock(), stop, id, deviceId] {
        MadeCopy made;
        try {
            BackupService service(*db);
            service.setProgress(progress);
            // Captured by reference, so the clock has to outlive the job, even when the page does
            // not.
            service.setClock(clock);
            service.setStopRequest([stop] { return stop->load(); });
            made.result = service.create(path);
            if (made.result->isSuccess()) {
                const BackupMetadata meta = made.result->value();
                // The row is written on the database worker, and only for a copy that succeeded.
                // The pool thread waits for it, so the page announces success after the recording
                // job has finished.
                db->run([id, path, meta, deviceId](AppDatabase &d) {
                      BackupService::recordSavedCopy(d, id, path, meta, deviceId);
                  }).waitForFinished();
            }
        } catch (const std::exception &e) {
            made.error = errorMessage(e);
        }
        return made;
    }), this, [this, path](QFuture<MadeCopy> done) {
        // Dropping the flag first makes stoppable false and turns a late stop() into a no-op.
        stop_.reset();
        emit stoppableChanged();
        setBusy(false);
        const MadeCopy made = done.result();
        if (!made.error.isEmpty()) {
            showError(QStringLiteral("Não foi possível criar ou guardar o backup."), made.error);
            return;
        }
        if (made.result->isFailure()) {
            // Stopped on the owner's word: nothing is left, nothing to say.
            if (made.result->failure().code() != QLatin1String(BackupService::kStoppedCode))
                showFailure(made.result->failure());
            return;
        }
        const QString language = services()->language();
        services()->alerts()->showTranslatedAlert(
            this, translateAppText(language, QStringLiteral("Backup criado, validado e guardado em ")) + path);
    });
}

// Only requests the stop. The copy notices it at its next poll and returns a failure with
// kStoppedCode; makeCopy's continuation then resets the page.
void BackupPageModel::stop()
{
    if (stop_)
        stop_->store(true);
}

void BackupPageModel::checkChosenFile(const QUrl &file)
{
    // A URL that is not a local file is passed on as its text, and the check decides about it.
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (busy() || !db() || !services() || path.isEmpty())
        return;
    setBusy(true);
    setProgress(QStringLiteral("A verificar o backup…"), 0, 0);
    // The shop the file must hold, read where the database is.
    async::onOwner(db()->run([](AppDatabase &d) -> std::optional<QString> {
        const auto company = readCompany(d);
        return company ? std::optional<QString>(company->id) : std::nullopt;
    }), this, [this, path](QFuture<std::optional<QString>> done) {
        try {
            checkFile(path, done.result());
        } catch (const std::exception &e) {
            setBusy(false);
            showError(QStringLiteral("Não foi possível concluir a restauração."), errorMessage(e));
        }
    });
}

void BackupPageModel::checkFile(const QString &path, const std::optional<QString> &companyId)
{
    auto progress = progressForwarder();
    async::onOwner(async::onPool([progress, path, companyId] {
        CheckedFile checked;
        try {
            checked.checksum = describedChecksum(path);
            // Built without a database: the check works on the chosen file, and the company id
            // arrives as a plain value.
            BackupService service;
            service.setProgress(progress);
            checked.result = service.checkRestorable(path, checked.checksum, companyId);
        } catch (const std::exception &e) {
            checked.error = errorMessage(e);
        }
        return checked;
    }), this, [this, path](QFuture<CheckedFile> done) {
        // Busy has to end before confirmRequested, because restoreConfirmed returns at once while
        // the page is busy.
        setBusy(false);
        const CheckedFile checked = done.result();
        if (!checked.error.isEmpty()) {
            showError(QStringLiteral("Não foi possível concluir a restauração."), checked.error);
            return;
        }
        if (checked.result.isFailure()) {
            showFailure(checked.result.failure());
            return;
        }
        // Stored only after the check has passed. The checksum is kept too, so the restore
        // compares against the value the check used rather than reading the description again.
        chosenFile_ = path;
        chosenChecksum_ = checked.checksum;
        emit confirmRequested(path);
    });
}

void BackupPageModel::restoreConfirmed()
{
    if (busy() || !db() || !services() || chosenFile_.isEmpty())
        return;
    setBusy(true);
    auto progress = progressForwarder();
    const QString source = chosenFile_;
    const std::optional<QString> checksum = chosenChecksum_;
    // The name fits the pre-restore-*.sqlite pattern that findRollbackCopies looks for, and the
    // milliseconds keep successive restores from sharing a file.
    const QString rollback =
        QDir(directory()).filePath(QStringLiteral("pre-restore-%1.sqlite").arg(clock().nowUtc().millis()));
    // On the worker: nothing else writes between the last checkpoint and the
    // close, and no job runs on the file while it is swapped.
    async::onOwner(db()->run([progress, source, checksum, rollback](AppDatabase &d) {
        BackupService service(d);
        service.setProgress(progress);
        return service.restore(source, d.path(), rollback, checksum);
    }), this, [this](QFuture<Result<RestoreMetadata>> done) {
        try {
            const Result<RestoreMetadata> restored = done.result();
            if (restored.isSuccess()) {
                // Busy stays set on purpose: the database has been closed for the swap, and
                // create, checkChosenFile and restoreConfirmed all refuse to start until the
                // restart.
                services()->restartProgram();
                return;
            }
            setBusy(false);
            showFailure(restored.failure());
        } catch (const std::exception &e) {
            setBusy(false);
            showError(QStringLiteral("Não foi possível concluir a restauração."), errorMessage(e));
        }
    });
}

} // namespace korvane

#include "moc_backup_page_model.cpp"
