#include "features/backups/presentation/backup_page_model.h"

#include "app/provider_container.h"
#include "core/controls/error_dialog.h"
#include "core/database/app_database.h"
#include "core/database/database_location.h"
#include "core/network/async.h"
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
    QString deviceId;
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
    : QObject(parent), history_({QStringLiteral("backupId"), QStringLiteral("path"), QStringLiteral("status")},
                                QStringLiteral("backupId"))
{
    history_.addRole("createdText", [](const ResultRow &row) {
        return QDateTime::fromSecsSinceEpoch(row.integer(u"created_at"), Qt::LocalTime)
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    });
    history_.addRole("sizeText", [](const ResultRow &row) {
        return QStringLiteral("%1 MB · schema %2")
            .arg(QString::number(double(row.integer(u"size_bytes")) / 1048576.0, 'f', 2))
            .arg(row.integer(u"schema_version"));
    });
}

BackupPageModel::~BackupPageModel() = default;

void BackupPageModel::setContainer(ProviderContainer *container)
{
    if (container_ == container)
        return;
    container_ = container;
    emit containerChanged();
}

void BackupPageModel::componentComplete()
{
    db_ = container_ ? container_->databasePointer() : nullptr;
    if (!db_)
        return;
    history_.watch(*db_, {QStringLiteral("SELECT id AS backupId, path, status, created_at, "
                                         "size_bytes, schema_version "
                                         "FROM backups ORDER BY created_at DESC, id DESC"),
                          {},
                          100});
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
    if (busy_ == busy)
        return;
    busy_ = busy;
    if (!busy) {
        progressText_.clear();
        progress_ = -1;
        emit progressChanged();
    }
    emit busyChanged();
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

void BackupPageModel::removeWorkFiles(const QString &workFile)
{
    if (workFile.isEmpty())
        return;
    QFile::remove(workFile);
    QFile::remove(workFile + QStringLiteral(".json"));
}

void BackupPageModel::create()
{
    if (busy_ || !db_ || !container_)
        return;
    setBusy(true);
    setProgress(QStringLiteral("A criar a cópia…"), 0, 0);
    auto db = db_;
    auto progress = progressForwarder();
    async::onOwner(async::onPool([db, progress] {
        MadeCopy made;
        try {
            made.deviceId = db->selectSingle(QStringLiteral("SELECT device_id FROM companies")).at(0).toText();
            const QString stamp =
                BackupMetadata::isoTime(Timestamp::nowUtc()).replace(QLatin1Char(':'), QLatin1Char('-'));
            made.workFile = QDir(QDir::tempPath()).filePath(QStringLiteral("korvane-backup-%1.sqlite").arg(stamp));
            BackupService service(*db);
            service.setProgress(progress);
            made.result = service.create(made.workFile);
        } catch (const std::exception &e) {
            made.error = QString::fromUtf8(e.what());
        }
        return made;
    }), this, [this](QFuture<MadeCopy> done) {
        const MadeCopy made = done.result();
        if (!made.error.isEmpty()) {
            qCWarning(lcBackup, "Falha ao guardar backup: %s", qPrintable(made.error));
            container_->alerts()->showAppError(this, QStringLiteral("Não foi possível criar ou guardar o backup."),
                                               made.error);
            removeWorkFiles(made.workFile);
            setBusy(false);
            return;
        }
        if (made.result->isFailure()) {
            container_->alerts()->showAppFailure(this, made.result->failure());
            removeWorkFiles(made.workFile);
            setBusy(false);
            return;
        }
        saveCopy(made.workFile, made.result->value(), made.deviceId);
    });
}

void BackupPageModel::saveCopy(const QString &workFile, const BackupMetadata &meta, const QString &deviceId)
{
    setProgress(QStringLiteral("A guardar o arquivo…"), 0, 0);
    async::onOwner(container_->fileSaveService().saveCopyOf(
                       workFile, QStringLiteral("Escolha onde guardar a cópia de segurança"), QFileInfo(workFile).fileName()),
        this, [this, workFile, meta, deviceId](QFuture<Result<std::optional<QUrl>>> done) {
            const auto finish = [this, workFile] {
                removeWorkFiles(workFile);
                setBusy(false);
            };
            try {
                const Result<std::optional<QUrl>> saved = done.result();
                if (saved.isFailure()) {
                    container_->alerts()->showAppFailure(this, saved.failure());
                    return finish();
                }
                if (!saved.value())
                    return finish();
                const QUrl url = *saved.value();
                const QString location = url.isLocalFile() ? url.toLocalFile() : url.toString();
                if (url.isLocalFile()) {
                    BackupMetadata described = meta;
                    described.path = location;
                    writeFileDurably(location + QStringLiteral(".json"), described.toJson().toJsonText().toUtf8());
                }
                db_->insert(db_->backups(),
                            BackupsCompanion::insert(UuidGenerator::instance().v7(), location, meta.checksum,
                                                     AppDatabase::schemaVersion, meta.sizeBytes, deviceId,
                                                     meta.createdAt, QStringLiteral("valid")));
                const QString language = container_->theme()->language();
                container_->alerts()->showTranslatedAlert(
                    this,
                    translateAppText(language, QStringLiteral("Backup criado, validado e guardado em ")) + location);
            } catch (const std::exception &e) {
                qCWarning(lcBackup, "Falha ao guardar backup: %s", e.what());
                container_->alerts()->showAppError(this, QStringLiteral("Não foi possível criar ou guardar o backup."),
                                                   QString::fromUtf8(e.what()));
            }
            finish();
        });
}

void BackupPageModel::checkChosenFile(const QUrl &file)
{
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (busy_ || !db_ || !container_ || path.isEmpty())
        return;
    setBusy(true);
    setProgress(QStringLiteral("A verificar o backup…"), 0, 0);
    auto db = db_;
    auto progress = progressForwarder();
    async::onOwner(async::onPool([db, progress, path] {
        CheckedFile checked;
        try {
            checked.checksum = describedChecksum(path);
            BackupService service(*db);
            service.setProgress(progress);
            checked.result = service.checkForThisShop(path, checked.checksum);
        } catch (const std::exception &e) {
            checked.error = QString::fromUtf8(e.what());
        }
        return checked;
    }), this, [this, path](QFuture<CheckedFile> done) {
        setBusy(false);
        const CheckedFile checked = done.result();
        if (!checked.error.isEmpty()) {
            container_->alerts()->showAppError(this, QStringLiteral("Não foi possível concluir a restauração."),
                                               checked.error);
            return;
        }
        if (checked.result.isFailure()) {
            container_->alerts()->showAppFailure(this, checked.result.failure());
            return;
        }
        chosenFile_ = path;
        chosenChecksum_ = checked.checksum;
        emit confirmRequested(path);
    });
}

void BackupPageModel::restoreConfirmed()
{
    if (busy_ || !db_ || !container_ || chosenFile_.isEmpty())
        return;
    setBusy(true);
    auto db = db_;
    auto progress = progressForwarder();
    const QString source = chosenFile_;
    const std::optional<QString> checksum = chosenChecksum_;
    const QString rollback =
        QDir(directory()).filePath(QStringLiteral("pre-restore-%1.sqlite").arg(QDateTime::currentMSecsSinceEpoch()));
    async::onOwner(async::onPool([db, progress, source, checksum, rollback] {
        BackupService service(*db);
        service.setProgress(progress);
        return service.restore(source, db->path(), rollback, checksum);
    }), this, [this](QFuture<Result<RestoreMetadata>> done) {
        try {
            const Result<RestoreMetadata> restored = done.result();
            if (restored.isSuccess()) {
                container_->restartProgram();
                return;
            }
            setBusy(false);
            container_->alerts()->showAppFailure(this, restored.failure());
        } catch (const std::exception &e) {
            setBusy(false);
            container_->alerts()->showAppError(this, QStringLiteral("Não foi possível concluir a restauração."),
                                               QString::fromUtf8(e.what()));
        }
    });
}

} // namespace korvane
