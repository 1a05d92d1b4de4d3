#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace korvane {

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

    // Takes the folder's lock, waiting up to waitMs for a running copy to let
    // it go; false while a running copy holds it. A lock left by a copy that
    // is gone is taken over.
    bool acquire(int waitMs = 0);
    // From a copy that did not get the lock: asks the running one to bring
    // its window forward. False when it did not answer in time.
    bool showRunningCopy(int timeoutMs = 3000);

    // The local channel's name for a data folder.
    static QString channelName(const QString &dataFolder);

signals:
    // A later copy asked for the window.
    void showRequested();

private:
    void listen();

    QString folder_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace korvane
