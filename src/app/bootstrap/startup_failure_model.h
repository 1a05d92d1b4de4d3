#pragma once

#include "app/bootstrap/single_instance.h"
#include "core/backup/damaged_database_recovery.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>

namespace korvane {

// What the start-up failure window shows when the shop's file or its folder
// cannot be used: in words, where it is, and, for a damaged file with a good
// backup of its shop, the restore of that backup. Texts come translated for
// the computer's language: the shop's own setting is inside the file.
class StartupFailureModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made at start-up")
    Q_PROPERTY(QString kind READ kind CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString filePath READ filePath CONSTANT)
    // "Arquivo de dados", or "Pasta de dados" when the folder is the problem.
    Q_PROPERTY(QString pathLabel READ pathLabel CONSTANT)
    Q_PROPERTY(QString language READ language CONSTANT)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(bool canRestore READ canRestore NOTIFY changed)
    Q_PROPERTY(QString backupText READ backupText NOTIFY changed)
    // The damaged file's shop could not be read: whose the copy offered is.
    Q_PROPERTY(QString unconfirmedText READ unconfirmedText NOTIFY changed)
    // Good copies of other shops lie in the folder; none is offered.
    Q_PROPERTY(bool otherShopsSkipped READ otherShopsSkipped NOTIFY changed)
    Q_PROPERTY(bool restoring READ restoring NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString restoredText READ restoredText NOTIFY changed)

public:
    enum class Kind { Damaged, Newer, Folder, Other };

    StartupFailureModel(Kind kind, QString filePath, QString backupsFolder, QString language,
                        QObject *parent = nullptr);
    // A data folder the program cannot use, and why.
    StartupFailureModel(const DataFolderError &error, QString language, QObject *parent = nullptr);
    // The kind a start-up error is shown as.
    static Kind kindOf(const std::exception &error);

    QString kind() const;
    // Why the folder cannot be used: "read-only", "no-space", "no-folder",
    // "unwritable"; empty for the other kinds.
    QString reason() const;
    QString title() const;
    QString message() const;
    QString filePath() const { return filePath_; }
    QString pathLabel() const;
    QString language() const { return language_; }
    bool searching() const { return searching_; }
    bool canRestore() const { return backup_.has_value() && restoredText_.isEmpty(); }
    QString backupText() const { return backupText_; }
    QString unconfirmedText() const { return unconfirmedText_; }
    bool otherShopsSkipped() const { return otherShopsSkipped_; }
    bool restoring() const { return restoring_; }
    QString error() const { return error_; }
    QString restoredText() const { return restoredText_; }
    bool restartRequested() const { return restart_; }

    // Looks for the newest good backup of the damaged file's shop, off this thread.
    void findBackup();
    Q_INVOKABLE void restoreLatest();
    // Closes, and starts the program again into the restored file.
    Q_INVOKABLE void restart();

signals:
    void changed();
    void finished();

private:
    QString tr_(const QString &text) const;

    Kind kind_;
    std::optional<DataFolderError::Reason> folderReason_;
    QString filePath_;
    QString backupsFolder_;
    QString language_;
    bool searching_ = false;
    std::optional<RestorableBackup> backup_;
    std::optional<QString> companyId_;
    QString backupText_;
    QString unconfirmedText_;
    bool otherShopsSkipped_ = false;
    bool restoring_ = false;
    QString error_;
    QString restoredText_;
    bool restart_ = false;
};

// Shows the window for a start-up error and runs it until it closes (the
// application's loop must not be running). True when the program should
// start again into a restored file.
bool runStartupFailureWindow(const std::exception &error);

// True when the shop's file is there but empty (a disk that failed while
// writing, a copy cut short) and a good backup lies where the failure
// window looks. Opened, such a file would become a new shop, whose setup
// then refuses the old shop's backups as another shop's: it is shown as
// damaged instead. Without a backup there is nothing to offer, and it opens.
bool emptiedShopFileHasBackup();

} // namespace korvane
