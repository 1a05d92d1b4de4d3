#pragma once

#include "core/controls/page_view_model.h"

#include "core/backup/backup_service.h"
#include "core/database/stream_list_model.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <functional>
#include <memory>

namespace korvane {

class AppDatabase;

// The backup page: the history of backups (live), a backup made and saved
// where the user chooses, and a restore from a file the user picks, after its
// check and a confirmation. What reads or writes the shop's database runs on
// its worker (the company, the new row, the restore that closes it); the copy
// and the checks of files on a pool thread. The window stays responsive and
// shows their progress.
class BackupPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(korvane::StreamListModel *history READ history CONSTANT)
    // Portuguese text of the step under way; the page translates it.
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
    // 0..1, or -1 while the size of the step is unknown.
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    // Where the restore's open dialog starts: the backups folder.
    Q_PROPERTY(QUrl folderUrl READ folderUrl NOTIFY folderChanged)
    // A copy is being written and may be stopped.
    Q_PROPERTY(bool stoppable READ stoppable NOTIFY stoppableChanged)
    // The copies restores kept of the shop as it was before them, newest
    // first: maps of "when", "size" and "path".
    Q_PROPERTY(QVariantList rollbackCopies READ rollbackCopies NOTIFY rollbackCopiesChanged)
    Q_PROPERTY(int rollbackCopiesKept READ rollbackCopiesKept CONSTANT)

public:
    explicit BackupPageModel(QObject *parent = nullptr);
    ~BackupPageModel() override;

    StreamListModel *history() { return &history_; }
    QString progressText() const { return progressText_; }
    double progress() const { return progress_; }
    bool stoppable() const { return stop_ != nullptr; }
    QVariantList rollbackCopies() const { return rollbackCopies_; }
    int rollbackCopiesKept() const { return BackupService::kRollbackCopiesKept; }

    // The folder korvane_backups of the documents directory, made when missing.
    void setDocumentsDirectory(const QString &folder)
    {
        documents_ = folder;
        emit folderChanged();
        findRollbackCopies();
    }
    QString directory() const;
    QUrl folderUrl() const { return QUrl::fromLocalFile(directory()); }

    // "Criar backup agora": where to save it, then the copy.
    Q_INVOKABLE void create();
    // "Cancelar" while the copy is written: nothing of it is left.
    Q_INVOKABLE void stop();
    // A file chosen in the open dialog: checked, then confirmRequested.
    Q_INVOKABLE void checkChosenFile(const QUrl &file);
    // "Restaurar" in the confirmation.
    Q_INVOKABLE void restoreConfirmed();

signals:
    void progressChanged();
    void folderChanged();
    void stoppableChanged();
    void rollbackCopiesChanged();
    // The chosen file passed its check; the page asks "Restaurar este backup?".
    void confirmRequested(const QString &path);

protected:
    void servicesReady() override;

private:
    void setBusy(bool busy);
    void setProgress(const QString &text, qint64 done, qint64 total);
    BackupService::Progress progressForwarder();
    void chooseWhere(const QString &deviceId);
    void makeCopy(const QString &path, const QString &deviceId);
    void checkFile(const QString &path, const std::optional<QString> &companyId);
    void findRollbackCopies();
    // A failure in words; what the engine or the system said goes to the log.
    void showFailure(const AppFailure &failure);
    void showError(const QString &message, const QString &cause);

    StreamListModel history_;
    QString progressText_;
    double progress_ = -1;
    QString documents_;
    std::shared_ptr<std::atomic<bool>> stop_;
    QVariantList rollbackCopies_;
    int rollbackLook_ = 0;
    QString chosenFile_;
    std::optional<QString> chosenChecksum_;
};

} // namespace korvane
