/*
 * Lets one copy of the program run per data folder, using a lock file and a local socket. The
 * first copy calls acquire(), which takes the lock and then listens; its event loop answers later
 * copies. A copy whose acquire() failed uses problem() to tell an unusable folder from a running
 * copy, and askRunningCopy() to send one line and wait for one back. Both sides work out the
 * channel's name from the folder, so they meet without any other shared setting.
 */
#include "app/bootstrap/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStorageInfo>
#include <QWindow>

namespace korvane {

namespace {

Q_LOGGING_CATEGORY(lcInstance, "korvane.instance")

const QByteArray kShowMessage = QByteArrayLiteral("show\n");
// Both sides wait for a full line and compare it whole, so the newline is part of each message.
const QByteArray kShownAnswer = QByteArrayLiteral("ok\n");
const QByteArray kNotShownAnswer = QByteArrayLiteral("later\n");

QString lockPath(const QString &folder)
{
    return QDir(folder).absoluteFilePath(QLatin1String(SingleInstance::kLockFileName));
}

QString reasonText(DataFolderError::Reason reason)
{
    switch (reason) {
    case DataFolderError::Reason::ReadOnly:
        return QStringLiteral("is read-only");
    case DataFolderError::Reason::NoSpace:
        return QStringLiteral("is on a full disk");
    case DataFolderError::Reason::NoFolder:
        return QStringLiteral("does not exist and cannot be created");
    case DataFolderError::Reason::Unwritable:
        break;
    }
    return QStringLiteral("cannot be written");
}

} // namespace

DataFolderError::DataFolderError(Reason reason, const QString &folder)
    : std::runtime_error(QStringLiteral("The data folder %1 %2").arg(folder, reasonText(reason)).toStdString()),
      reason_(reason), folder_(folder)
{
}

DataFolderState DataFolderState::of(const QString &folder)
{
    const QFileInfo info(folder);
    DataFolderState state;
    // A plain file at this path counts as no folder, and writable then stays false too.
    state.exists = info.isDir();
    state.writable = state.exists && info.isWritable();
    if (state.exists) {
        const QStorageInfo storage(folder);
        // An unknown amount stays -1, so that reasonFor() does not take it for a full disk.
        state.bytesAvailable = storage.isValid() ? storage.bytesAvailable() : -1;
    }
    return state;
}

SingleInstance::SingleInstance(const QString &dataFolder, QObject *parent)
    : QObject(parent), folder_(dataFolder), lock_(lockPath(dataFolder))
{
    // A copy may run for weeks: only a lock whose process is gone is stale.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::channelName(const QString &dataFolder)
{
    // Absolute, so that a relative and an absolute spelling of a folder give one name; symbolic
    // links are not resolved.
    const QString canonical = QFileInfo(dataFolder).absoluteFilePath();
    const QByteArray digest = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex();
    // The prefix has 8 characters and the digest gives 24, so the name is 32 long however deep the
    // folder lies.
    return QStringLiteral("korvane-") + QString::fromLatin1(digest.left(24));
}

bool SingleInstance::acquire(int waitMs)
{
    // server_ is set only after the lock was taken, so a second call succeeds without locking
    // again.
    if (server_)
        return true;
    // The lock file needs its folder. A failure here is not checked: tryLock() then fails too, and
    // problem() finds the folder missing.
    QDir().mkpath(folder_);
    if (!lock_.tryLock(waitMs)) {
        error_ = lock_.error();
        return false;
    }
    error_ = QLockFile::NoError;
    listen();
    return true;
}

std::optional<DataFolderError> SingleInstance::problem() const
{
    if (error_ == QLockFile::NoError)
        return std::nullopt;
    const auto reason = reasonFor(error_, DataFolderState::of(folder_));
    if (!reason)
        return std::nullopt;
    return DataFolderError(*reason, QDir::toNativeSeparators(QFileInfo(folder_).absoluteFilePath()));
}

std::optional<DataFolderError::Reason> SingleInstance::reasonFor(QLockFile::LockError error,
                                                                 const DataFolderState &folder)
{
    using Reason = DataFolderError::Reason;
    if (error == QLockFile::NoError)
        return std::nullopt;
    // Asked first: a missing folder also has writable false and would otherwise be called
    // read-only.
    if (!folder.exists)
        return Reason::NoFolder;
    if (error == QLockFile::PermissionError)
        return Reason::ReadOnly;
    // Must come before the LockFailedError test: a lock file left in a folder that cannot be
    // written would otherwise pass for a running copy.
    if (!folder.writable)
        return Reason::ReadOnly;
    if (error == QLockFile::LockFailedError)
        return std::nullopt;
    // The lock file could not be written: a full disk says so, else we
    // cannot tell more than that.
    if (folder.bytesAvailable >= 0 && folder.bytesAvailable < kLowSpaceBytes)
        return Reason::NoSpace;
    // With 1 MiB free, 1048576 is below the limit of 4194304 and NoSpace was returned above. A
    // folder with more room, or with -1 for unknown, ends here.
    return Reason::Unwritable;
}

void SingleInstance::listen()
{
    const QString name = channelName(folder_);
    // We hold the lock: a channel of that name is a leftover of a crashed copy.
    QLocalServer::removeServer(name);
    // Stays set even when listening fails below: the lock is held all the same, and only later
    // copies go without an answer.
    server_ = std::make_unique<QLocalServer>();
    // Lets only the same user's processes connect; it has to be set before listen() to count.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        qCWarning(lcInstance) << "a second start cannot reach this window:" << server_->errorString();
        return;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server_->nextPendingConnection()) {
            // The socket belongs to the server, so without this closed connections would pile up
            // until the server goes.
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // A line may arrive in pieces; the next readyRead looks again.
                if (!socket->canReadLine())
                    return;
                if (socket->readLine(64) == kShowMessage) {
                    // Said only of a window that is there to be seen.
                    QWindow *window = front_ ? front_() : nullptr;
                    if (window)
                        bringForward(window);
                    socket->write(window ? kShownAnswer : kNotShownAnswer);
                    socket->flush();
                }
                // One exchange per connection. An unknown message is closed without an answer,
                // which the asking side reads as Answer::None.
                socket->disconnectFromServer();
            });
        }
    });
}

SingleInstance::Answer SingleInstance::askRunningCopy(int timeoutMs)
{
    // The timeout holds for each wait, not for the whole call: with 3000 ms, connecting, writing
    // and one wait for the answer can take 9 seconds together.
    QLocalSocket socket;
    socket.connectToServer(channelName(folder_));
    if (!socket.waitForConnected(timeoutMs))
        return Answer::None;
    socket.write(kShowMessage);
    if (!socket.waitForBytesWritten(timeoutMs))
        return Answer::None;
    // Looks at the buffer before waiting, as an answer already received brings no further signal.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return Answer::None;
    }
    const QByteArray answer = socket.readLine(64);
    if (answer == kShownAnswer)
        return Answer::Shown;
    return answer == kNotShownAnswer ? Answer::NotShown : Answer::None;
}

void bringForward(QWindow *window)
{
    if (window->windowStates() & Qt::WindowMinimized)
        window->showNormal();
    else
        window->show();
    // Raising changes only the stacking order; the focus is a separate request, which the window
    // system may refuse.
    window->raise();
    window->requestActivate();
}

} // namespace korvane

#include "moc_single_instance.cpp"
