#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QLocalServer;
class QWindow;

namespace korvane {

// Why the shop's data folder cannot be used; the start-up failure window
// says it in words.
class DataFolderError : public std::runtime_error {
public:
    enum class Reason { ReadOnly, NoSpace, NoFolder, Unwritable };

    DataFolderError(Reason reason, const QString &folder);
    Reason reason() const { return reason_; }
    const QString &folder() const { return folder_; }

private:
    Reason reason_;
    QString folder_;
};

// What decides why a lock could not be taken in a folder.
struct DataFolderState {
    bool exists = false;
    bool writable = false;
    qint64 bytesAvailable = -1; // -1 when unknown

    static DataFolderState of(const QString &folder);
};

// One running copy of the program per data folder. Two copies on one folder
// would each restore the same stored cart and run the background jobs on one
// file. The first copy holds a lock file in the folder and listens on a local
// channel named after it; a later copy asks it to show its window and stops.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kLockFileName = "korvane.lock";

    explicit SingleInstance(const QString &dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Below this the folder counts as full when a write in it fails.
    static constexpr qint64 kLowSpaceBytes = 4 * 1024 * 1024;

    // Takes the folder's lock, waiting up to waitMs for a running copy to let
    // it go; false while a running copy holds it or the folder cannot be
    // used (problem() says why). A lock left by a copy that is gone is taken
    // over.
    bool acquire(int waitMs = 0);
    // After a failed acquire: a lock file is there (a running copy's, or one
    // left in a folder that cannot be written).
    bool lockHeld() const { return error_ == QLockFile::LockFailedError; }
    // After a failed acquire: why the folder cannot be used; none when a
    // running copy may hold the lock.
    std::optional<DataFolderError> problem() const;
    // The folder's problem for a lock error; none for no error, and for a
    // lock held in a folder that can be written (a running copy's).
    static std::optional<DataFolderError::Reason> reasonFor(QLockFile::LockError error,
                                                            const DataFolderState &folder);
    // What the running copy answered a later one.
    enum class Answer {
        Shown,    // its window was brought forward
        NotShown, // it runs, with no window to show yet
        None,     // no answer in time
    };
    // From a copy that did not get the lock: asks the running one to bring
    // its window forward.
    Answer askRunningCopy(int timeoutMs = 3000);
    // askRunningCopy() == Answer::Shown.
    bool showRunningCopy(int timeoutMs = 3000) { return askRunningCopy(timeoutMs) == Answer::Shown; }
    // The window a later copy brings forward now: the start-up screen, the
    // program's window or the start-up failure window, as each comes.
    void setFrontWindow(std::function<QWindow *()> front) { front_ = std::move(front); }

    // The local channel's name for a data folder.
    static QString channelName(const QString &dataFolder);

private:
    void listen();

    QString folder_;
    QLockFile lock_;
    QLockFile::LockError error_ = QLockFile::NoError;
    std::unique_ptr<QLocalServer> server_;
    std::function<QWindow *()> front_;
};

// Shows window in front of the others, restored when it was minimised.
void bringForward(QWindow *window);

} // namespace korvane
