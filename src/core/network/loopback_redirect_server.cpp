/*
 * Accepts local connections, collects each request up to the end of its headers, and passes the
 * target of a well-formed GET to the handler, whose answer is written back before the connection
 * closes. Progress is kept on each socket as two dynamic properties: the bytes so far and whether
 * it was answered. The list of open sockets exists so that close() can drop them.
 */
#include "core/network/loopback_redirect_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVariant>

namespace korvane {

namespace {

constexpr qsizetype kMaxHeaderBytes = 16 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 405:
        return "Method Not Allowed";
    default:
        return "Status";
    }
}

void respond(QTcpSocket *socket, const LoopbackRedirectServer::Answer &answer)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) + "\r\n";
    if (!answer.contentType.isEmpty())
        out += "Content-Type: " + answer.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    out += answer.body;
    socket->write(out);
    // Hand the bytes to the system now: the server may be closed right after.
    socket->flush();
    // Closes only after pending bytes are written; the disconnected handler set in accept() then
    // removes the socket.
    socket->disconnectFromHost();
}

} // namespace

LoopbackRedirectServer::LoopbackRedirectServer(Handler handler, QObject *parent)
    : QObject(parent), handler_(std::move(handler)), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &LoopbackRedirectServer::accept);
}

LoopbackRedirectServer::~LoopbackRedirectServer()
{
    close();
}

bool LoopbackRedirectServer::listen()
{
    // Port 0 lets the system choose, so port() is meaningful only after this has returned true.
    return server_->listen(QHostAddress(QHostAddress::LocalHost), 0);
}

quint16 LoopbackRedirectServer::port() const
{
    return server_->serverPort();
}

void LoopbackRedirectServer::close()
{
    server_->close();
    // Works on a copy because abort() emits disconnected, whose handler removes entries from
    // sockets_ during the loop.
    const auto open = sockets_;
    sockets_.clear();
    for (const QPointer<QTcpSocket> &socket : open) {
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
    }
}

void LoopbackRedirectServer::accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        sockets_.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            sockets_.removeAll(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackRedirectServer::readFrom(QTcpSocket *socket)
{
    // Input after the answer is read and thrown away, so a connection reaches the handler at most
    // once.
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    // A request may arrive in pieces, so the search for the blank line runs over everything
    // received so far.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        // Applies only while the headers are incomplete: 16384 bytes still wait for more, 16385
        // get a 400.
        if (buffer.size() > kMaxHeaderBytes) {
            socket->setProperty("answered", true);
            respond(socket, {400, {}, {}});
        } else {
            socket->setProperty("buffer", buffer);
        }
        return;
    }
    socket->setProperty("answered", true);
    socket->setProperty("buffer", QVariant());
    const QByteArray requestLine = buffer.left(buffer.indexOf("\r\n"));
    const QList<QByteArray> parts = requestLine.split(' ');
    // Expects a line such as "GET /path?x=1 HTTP/1.1": three parts, with a target that starts with
    // a slash. A malformed line gets 400 before the method is looked at; a well-formed one with
    // another method gets 405.
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/1.") || !parts[1].startsWith('/')) {
        respond(socket, {400, {}, {}});
        return;
    }
    if (parts[0] != "GET") {
        respond(socket, {405, {}, {}});
        return;
    }
    const QUrl target = QUrl::fromEncoded(parts[1], QUrl::StrictMode);
    if (!target.isValid()) {
        respond(socket, {400, {}, {}});
        return;
    }
    respond(socket, handler_(target));
}

} // namespace korvane
