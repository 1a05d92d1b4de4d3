#pragma once

#include "app/bootstrap/single_instance.h"
#include "core/backup/damaged_database_recovery.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QVariantList>

#include <exception>
#include <stdexcept>

class QWindow;

namespace korvane {

// The shop's file is there but holds nothing: opened, it would become a new
// shop, which is for the owner to choose.
class EmptyShopFileError : public std::runtime_error {
public:
    EmptyShopFileError() : std::runtime_error("The shop's data file is empty") {}
};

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
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString filePath READ filePath CONSTANT)
    // "Arquivo de dados", or "Pasta de dados" when the folder is the problem.
    Q_PROPERTY(QString pathLabel READ pathLabel CONSTANT)
    Q_PROPERTY(QString language READ language CONSTANT)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(bool canRestore READ canRestore NOTIFY changed)
    Q_PROPERTY(QString backupText READ backupText NOTIFY changed)
    // Which shop the computer holds is not known: why none is chosen for
    // the owner, above the shops found.
    Q_PROPERTY(QString unconfirmedText READ unconfirmedText NOTIFY changed)
    // Those shops, each its newest good copy, newest first: maps of "name"
    // and "details" (what tells them apart), for the owner to choose from.
    Q_PROPERTY(QVariantList shops READ shops NOTIFY changed)
    // An emptied file: a new shop may be started in its place.
    Q_PROPERTY(bool canStartNewShop READ canStartNewShop NOTIFY changed)
    // Where to put a copy kept elsewhere for the window to find it.
    Q_PROPERTY(QString backupsFolder READ backupsFolder CONSTANT)
    // Good copies of other shops lie in the folder; none is offered.
    Q_PROPERTY(bool otherShopsSkipped READ otherShopsSkipped NOTIFY changed)
    Q_PROPERTY(bool restoring READ restoring NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString restoredText READ restoredText NOTIFY changed)

public:
    enum class Kind { Damaged, Empty, Newer, Folder, Other };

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
    QVariantList shops() const;
    bool canStartNewShop() const;
    QString backupsFolder() const { return backupsFolder_; }
    bool otherShopsSkipped() const { return otherShopsSkipped_; }
    bool restoring() const { return restoring_; }
    QString error() const { return error_; }
    QString restoredText() const { return restoredText_; }
    bool restartRequested() const { return restart_; }

    // Looks for the newest good backup of the damaged file's shop, off this
    // thread; when that shop is not known, for every shop's.
    void findBackup();
    // The copy of the shop the computer holds.
    Q_INVOKABLE void restoreLatest();
    // The copy of shops()[index], as the owner chose it.
    Q_INVOKABLE void restoreShop(int index);
    // An emptied file, on the owner's word: it goes, and the program starts
    // again into a new shop.
    Q_INVOKABLE void startNewShop();
    // Closes, and starts the program again into the restored file.
    Q_INVOKABLE void restart();

signals:
    void changed();
    void finished();

private:
    QString tr_(const QString &text) const;
    void restore(const RestorableBackup &backup, const QString &companyId);
    // A moment of the copy's shop, in its time zone as its pages show it.
    QString shopTime(Timestamp at, const RestorableBackup &backup) const;

    Kind kind_;
    std::optional<DataFolderError::Reason> folderReason_;
    QString filePath_;
    QString backupsFolder_;
    QString language_;
    bool searching_ = false;
    std::optional<RestorableBackup> backup_;
    std::vector<RestorableBackup> shops_;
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
// application's loop must not be running); a later start brings it forward
// through instance, when given. True when the program should start again
// into a restored file or a new shop.
bool runStartupFailureWindow(const std::exception &error, SingleInstance *instance);

// True when the shop's file is there but empty (a disk that failed while
// writing, a copy cut short), with no log beside it that would fill it.
bool shopFileIsEmpty();

} // namespace korvane
