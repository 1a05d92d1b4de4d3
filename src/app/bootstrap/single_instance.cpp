#include "app/bootstrap/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>

namespace korvane {

namespace {

Q_LOGGING_CATEGORY(lcInstance, "korvane.instance")

const QByteArray kShowMessage = QByteArrayLiteral("show\n");

QString lockPath(const QString &folder)
{
    return QDir(folder).absoluteFilePath(QLatin1String(SingleInstance::kLockFileName));
}

} // namespace

SingleInstance::SingleInstance(const QString &dataFolder, QObject *parent)
    : QObject(parent), folder_(dataFolder), lock_(lockPath(dataFolder))
{
    // A copy may run for weeks: only a lock whose process is gone is stale.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::channelName(const QString &dataFolder)
{
    const QString canonical = QFileInfo(dataFolder).absoluteFilePath();
    const QByteArray digest = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("korvane-") + QString::fromLatin1(digest.left(24));
}

bool SingleInstance::acquire(int waitMs)
{
    if (server_)
        return true;
    QDir().mkpath(folder_);
    if (!lock_.tryLock(waitMs))
        return false;
    listen();
    return true;
}

void SingleInstance::listen()
{
    const QString name = channelName(folder_);
    // We hold the lock: a channel of that name is a leftover of a crashed copy.
    QLocalServer::removeServer(name);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        qCWarning(lcInstance) << "a second start cannot reach this window:" << server_->errorString();
        return;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                if (socket->readLine(64) == kShowMessage) {
                    socket->write("ok\n");
                    socket->flush();
                    emit showRequested();
                }
                socket->disconnectFromServer();
            });
        }
    });
}

bool SingleInstance::showRunningCopy(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(channelName(folder_));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kShowMessage);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine(64) == QByteArrayLiteral("ok\n");
}

} // namespace korvane
