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

namespace korvane {

namespace {

// What a pool thread hands back; error is set when it stopped on an exception
// (whose text would not survive the trip through the future).
struct MadeCopy {
    QString error;
    std::optional<Result<BackupMetadata>> result;
    QString workFile;
};

struct CheckedFile {
    QString error;
    Result<void> result;
    std::optional<QString> checksum;
};

// The "checksum" of the description beside a chosen file, when there is one.
std::optional<QString> describedChecksum(const QString &path)
{
    QFile file(path + QStringLiteral(".json"));
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()).toStdString());
    QString error;
    const JsonValue json = parseJson(QString::fromUtf8(file.readAll()), &error);
    if (!error.isEmpty() || !json.isObject())
        throw std::runtime_error(QStringLiteral("%1: %2").arg(file.fileName(), error).toStdString());
    const JsonValue checksum = json.value(u"checksum");
    if (!checksum.isString())
        return std::nullopt;
    return checksum.toString();
}

} // namespace

BackupPageModel::BackupPageModel(QObject *parent)
    : PageViewModel(parent), history_({QStringLiteral("backupId"), QStringLiteral("path"), QStringLiteral("status")},
                                QStringLiteral("backupId"))
{
    history_.addRole("createdText", [this](const ResultRow &row) {
        return formatDateTime(Timestamp::fromSeconds(row.integer(u"created_at")),
                              shopZoneOf(services() ? services()->databaseHandle() : nullptr));
    });
    history_.addRole("sizeText", [](const ResultRow &row) {
        return QStringLiteral("%1 MB · schema %2")
            .arg(QString::number(double(row.integer(u"size_bytes")) / 1048576.0, 'f', 2))
            .arg(row.integer(u"schema_version"));
    });
}

BackupPageModel::~BackupPageModel() = default;

void BackupPageModel::componentComplete()
{
    db_ = services() ? services()->databasePointer() : nullptr;
    if (!db_)
        return;
    history_.watch(*db_, BackupService::historyQuery(100));
}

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
    progress_ = total > 0 ? double(done) / double(total) : -1;
    emit progressChanged();
}

BackupService::Progress BackupPageModel::progressForwarder()
{
    QPointer<BackupPageModel> self(this);
    return [self](const QString &text, qint64 done, qint64 total) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, text, done, total] {
                if (self)
                    self->setProgress(text, done, total);
            },
            Qt::QueuedConnection);
    };
}

void BackupPageModel::finish(const QString &workFile, std::function<void()> then)
{
    // A large shop's copy takes a while to delete: not on the window's thread.
    async::onOwner(async::onPool([workFile] {
        if (workFile.isEmpty())
            return;
        QFile::remove(workFile);
        QFile::remove(workFile + QStringLiteral(".json"));
    }), this, [this, then = std::move(then)](QFuture<void>) {
        if (then)
            then();
        setBusy(false);
    });
}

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

void BackupPageModel::create()
{
    if (busy() || !db_ || !services())
        return;
    setBusy(true);
    setProgress(QStringLiteral("A criar a cópia…"), 0, 0);
    async::onOwner(db_->run([](AppDatabase &d) { return requireCompany(d).deviceId; }),
        this, [this](QFuture<QString> done) {
        try {
            makeCopy(done.result());
        } catch (const std::exception &e) {
            showError(QStringLiteral("Não foi possível criar ou guardar o backup."), errorMessage(e));
            setBusy(false);
        }
    });
}

void BackupPageModel::makeCopy(const QString &deviceId)
{
    auto db = db_;
    auto progress = progressForwarder();
    const QString stamp = BackupMetadata::isoTime(clock_->nowUtc()).replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString workFile = QDir(QDir::tempPath()).filePath(QStringLiteral("korvane-backup-%1.sqlite").arg(stamp));
    // The copy reads the file on a connection of its own, away from the worker.
    async::onOwner(async::onPool([db, progress, workFile, clock = clock_] {
        MadeCopy made;
        made.workFile = workFile;
        try {
            BackupService service(*db);
            service.setProgress(progress);
            service.setClock(*clock);
            made.result = service.create(workFile);
        } catch (const std::exception &e) {
            made.error = errorMessage(e);
        }
        return made;
    }), this, [this, deviceId](QFuture<MadeCopy> done) {
        const MadeCopy made = done.result();
        if (!made.error.isEmpty()) {
            finish(made.workFile, [this, error = made.error] {
                showError(QStringLiteral("Não foi possível criar ou guardar o backup."), error);
            });
            return;
        }
        if (made.result->isFailure()) {
            finish(made.workFile, [this, failure = made.result->failure()] { showFailure(failure); });
            return;
        }
        saveCopy(made.workFile, made.result->value(), deviceId);
    });
}

void BackupPageModel::saveCopy(const QString &workFile, const BackupMetadata &meta, const QString &deviceId)
{
    setProgress(QStringLiteral("A guardar o arquivo…"), 0, 0);
    const QString title =
        translateAppText(services()->language(), QStringLiteral("Escolha onde guardar a cópia de segurança"));
    async::onOwner(services()->fileSaveService().saveCopyOf(workFile, title, QFileInfo(workFile).fileName()),
        this, [this, workFile, meta, deviceId](QFuture<Result<std::optional<QUrl>>> done) {
            std::function<void()> say;
            try {
                const Result<std::optional<QUrl>> saved = done.result();
                if (saved.isFailure())
                    say = [this, failure = saved.failure()] { showFailure(failure); };
                if (saved.isSuccess() && saved.value()) {
                    const QUrl url = *saved.value();
                    recordCopy(workFile, url.isLocalFile() ? url.toLocalFile() : url.toString(), url.isLocalFile(),
                               meta, deviceId);
                    return;
                }
            } catch (const std::exception &e) {
                say = [this, error = errorMessage(e)] {
                    showError(QStringLiteral("Não foi possível criar ou guardar o backup."), error);
                };
            }
            finish(workFile, say);
        });
}

void BackupPageModel::recordCopy(const QString &workFile, const QString &location, bool isFile,
                                 const BackupMetadata &meta, const QString &deviceId)
{
    const auto fail = [this, workFile](const std::exception &e) {
        finish(workFile, [this, error = errorMessage(e)] {
            showError(QStringLiteral("Não foi possível criar ou guardar o backup."), error);
        });
    };
    // The row is written where the database is.
    const auto insertRow = [this, workFile, location, meta, deviceId, fail] {
        const QString id = uuids_->v7();
        async::onOwner(db_->run([id, location, meta, deviceId](AppDatabase &d) {
            BackupService::recordSavedCopy(d, id, location, meta, deviceId);
        }), this, [this, workFile, location, fail](QFuture<void> done) {
            try {
                done.waitForFinished();
            } catch (const std::exception &e) {
                return fail(e);
            }
            finish(workFile, [this, location] {
                const QString language = services()->language();
                services()->alerts()->showTranslatedAlert(
                    this,
                    translateAppText(language, QStringLiteral("Backup criado, validado e guardado em ")) + location);
            });
        });
    };
    if (!isFile)
        return insertRow();
    // The description is flushed beside the copy, off the window's thread.
    async::onOwner(async::onPool([location, meta] {
        BackupMetadata here = meta;
        here.path = location;
        writeFileDurably(location + QStringLiteral(".json"), here.toJson().toJsonText().toUtf8());
    }), this, [insertRow, fail](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (const std::exception &e) {
            return fail(e);
        }
        insertRow();
    });
}

void BackupPageModel::checkChosenFile(const QUrl &file)
{
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (busy() || !db_ || !services() || path.isEmpty())
        return;
    setBusy(true);
    setProgress(QStringLiteral("A verificar o backup…"), 0, 0);
    // The shop the file must hold, read where the database is.
    async::onOwner(db_->run([](AppDatabase &d) -> std::optional<QString> {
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
            BackupService service;
            service.setProgress(progress);
            checked.result = service.checkRestorable(path, checked.checksum, companyId);
        } catch (const std::exception &e) {
            checked.error = errorMessage(e);
        }
        return checked;
    }), this, [this, path](QFuture<CheckedFile> done) {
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
        chosenFile_ = path;
        chosenChecksum_ = checked.checksum;
        emit confirmRequested(path);
    });
}

void BackupPageModel::restoreConfirmed()
{
    if (busy() || !db_ || !services() || chosenFile_.isEmpty())
        return;
    setBusy(true);
    auto progress = progressForwarder();
    const QString source = chosenFile_;
    const std::optional<QString> checksum = chosenChecksum_;
    const QString rollback =
        QDir(directory()).filePath(QStringLiteral("pre-restore-%1.sqlite").arg(clock_->nowUtc().millis()));
    // On the worker: nothing else writes between the last checkpoint and the
    // close, and no job runs on the file while it is swapped.
    async::onOwner(db_->run([progress, source, checksum, rollback](AppDatabase &d) {
        BackupService service(d);
        service.setProgress(progress);
        return service.restore(source, d.path(), rollback, checksum);
    }), this, [this](QFuture<Result<RestoreMetadata>> done) {
        try {
            const Result<RestoreMetadata> restored = done.result();
            if (restored.isSuccess()) {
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
