/*
 * Sends one job over a fresh blocking socket: connect, write, flush, close. All steps draw on a
 * single deadline, so if connecting takes 3 of 5 seconds, 2 remain for the rest.
 */
#include "core/printing/network_printer_transport.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

namespace korvane {

namespace {

[[noreturn]] void fail(QTcpSocket &socket, const char *step)
{
    const QString reason = socket.error() == QAbstractSocket::UnknownSocketError && socket.errorString().isEmpty()
                               ? QStringLiteral("timed out")
                               : socket.errorString();
    socket.abort();
    throw PrinterConnectionError(QStringLiteral("%1: %2").arg(QLatin1String(step), reason).toStdString());
}

int remainingMs(const QDeadlineTimer &deadline)
{
    // Keeps out -1, which the socket's wait functions take as no limit.
    return int(std::max<qint64>(0, deadline.remainingTime()));
}

} // namespace

void NetworkPrinterTransport::send(const QByteArray &bytes) const
{
    const QDeadlineTimer deadline(timeout_);
    QTcpSocket socket;
    socket.connectToHost(host_, port_);
    if (!socket.waitForConnected(remainingMs(deadline)))
        fail(socket, "connect");

    if (socket.write(bytes) != bytes.size())
        fail(socket, "write");
    // write() only queues the bytes; this loop pushes them out.
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(remainingMs(deadline)))
            fail(socket, "write");
    }

    socket.disconnectFromHost();
    // The close may already be complete, and waiting on an unconnected socket would return false.
    if (socket.state() != QAbstractSocket::UnconnectedState && !socket.waitForDisconnected(remainingMs(deadline)))
        fail(socket, "close");
    // A printer that closes its end first is a normal finish.
    if (socket.error() != QAbstractSocket::UnknownSocketError && socket.error() != QAbstractSocket::RemoteHostClosedError)
        fail(socket, "close");
}

} // namespace korvane
