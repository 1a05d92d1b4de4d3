/*
 * Answers HTTP/1.1 requests on a loopback socket from a handler function, keeps a log of them and
 * can spoil chosen answers. Arriving bytes collect in a buffer per connection, whole requests are
 * parsed from it one at a time, and the answer comes from the handler or from the first fault that
 * fits. The connection table owns the per-socket records; writing an answer can delete a record,
 * so it is looked up again instead of being kept. The port and base URL mean something only after
 * listen() has succeeded.
 */
#include "support/drive/http_test_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace korvane::test {

namespace {

// Acknowledges what arrived at once. On the loopback every 16 KiB write of an
// upload counts as a small segment: a connection kept alive for request and
// answer would hold back its acknowledgement for the answer to carry, while
// the client holds the request's last piece until it is acknowledged, and
// each upload then stood still for the 40 ms delayed-acknowledgement timer.
// Linux drops the setting after a while, so it is set again on every read.
void acknowledgeAtOnce(QTcpSocket *socket)
{
#ifdef Q_OS_LINUX
    const int on = 1;
    if (socket && socket->socketDescriptor() >= 0)
        ::setsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof(on));
#else
    Q_UNUSED(socket);
#endif
}

} // namespace

QString HttpTestRequest::queryValue(const QString &name) const
{
    // Percent sequences are decoded but a plus sign stays a plus. A missing name gives an empty
    // text, and the first value wins when a name is repeated.
    return query().queryItemValue(name, QUrl::FullyDecoded);
}

QByteArray HttpTestRequest::header(const QByteArray &name) const
{
    // The first header of that name wins. An absent header and one with an empty value look the
    // same to the caller.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpTestResponse HttpTestResponse::json(int status, const QByteArray &jsonText)
{
    return {status, {{"Content-Type", "application/json; charset=UTF-8"}}, jsonText};
}

HttpTestResponse HttpTestResponse::redirect(const QUrl &location)
{
    return {302, {{"Location", location.toEncoded()}}, {}};
}

HttpTestResponse HttpTestResponse::empty(int status)
{
    return {status, {}, {}};
}

HttpFault HttpFault::withStatus(int status, const QByteArray &jsonBody, int times)
{
    HttpFault f;
    f.kind = Kind::Status;
    f.status = status;
    f.body = jsonBody;
    f.times = times;
    return f;
}

HttpFault HttpFault::delay(int ms, int times)
{
    HttpFault f;
    f.kind = Kind::Delay;
    f.delayMs = ms;
    f.times = times;
    return f;
}

HttpFault HttpFault::drop(int times)
{
    HttpFault f;
    f.kind = Kind::Drop;
    f.times = times;
    return f;
}

HttpFault HttpFault::cutBody(int times)
{
    HttpFault f;
    f.kind = Kind::CutBody;
    f.times = times;
    return f;
}

HttpFault &HttpFault::on(const QByteArray &verb, const QString &pathRegex)
{
    // Changes this fault and returns it for chaining. The pattern may match anywhere in the path
    // unless it is anchored; an empty verb or pattern fits any request.
    method = verb;
    pathPattern = QRegularExpression(pathRegex);
    return *this;
}

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // The number is what counts for a client, so a status without its own phrase, such as 405,
    // still gets a well-formed status line.
    default: return "Status";
    }
}

} // namespace

HttpTestServer::HttpTestServer(Handler handler, QObject *parent)
    : QObject(parent), handler_(std::move(handler)), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &HttpTestServer::accept);
}

HttpTestServer::~HttpTestServer()
{
    close();
}

bool HttpTestServer::listen()
{
    // Started before listening so that no request is stamped by a clock that is not running.
    clock_.start();
    return server_->listen(QHostAddress(QHostAddress::LocalHost), 0);
}

quint16 HttpTestServer::port() const
{
    return server_->serverPort();
}

QUrl HttpTestServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port()));
}

void HttpTestServer::close()
{
    server_->close();
    // The table is emptied first and each socket's signals to this object are cut before abort(),
    // which would otherwise run the disconnected handler while the records are being deleted here.
    const auto open = connections_;
    connections_.clear();
    for (Connection *c : open) {
        if (c->socket) {
            c->socket->disconnect(this);
            c->socket->abort();
            c->socket->deleteLater();
        }
        delete c;
    }
}

void HttpTestServer::addFault(const HttpFault &fault)
{
    faults_.append(fault);
}

void HttpTestServer::clearFaults()
{
    faults_.clear();
}

QList<HttpTestRequest> HttpTestServer::requestsTo(const QByteArray &method, const QString &pathPrefix) const
{
    QList<HttpTestRequest> out;
    for (const HttpTestRequest &r : log_) {
        // An empty method means any. The path test is a plain prefix, so "/files" also finds
        // "/files/abc".
        if ((method.isEmpty() || r.method == method) && r.path().startsWith(pathPrefix))
            out.append(r);
    }
    return out;
}

void HttpTestServer::accept()
{
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        auto *c = new Connection{socket, {}, false};
        connections_.insert(socket, c);
        acknowledgeAtOnce(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { process(socket); });
        // take() gives null when the record is already gone, and deleting null does nothing.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            delete connections_.take(socket);
            socket->deleteLater();
        });
    }
}

void HttpTestServer::process(QTcpSocket *socket)
{
    // Set to null if the socket is destroyed while an answer is being made, which the loop checks
    // before each use.
    const QPointer<QTcpSocket> guard(socket);
    if (Connection *c = connections_.value(socket)) {
        c->buffer += socket->readAll();
        acknowledgeAtOnce(socket);
    }
    // Each answer may close the connection, so look it up again every round.
    for (;;) {
        Connection *c = guard ? connections_.value(guard.data()) : nullptr;
        // While a delayed answer is pending, further requests stay in the buffer, so answers keep
        // the order of the requests.
        if (!c || c->busy || guard->state() != QAbstractSocket::ConnectedState)
            return;
        HttpTestRequest request;
        bool bad = false;
        bool closeAfter = false;
        if (!takeRequest(c, request, bad, closeAfter))
            return;
        if (bad) {
            // A malformed request leaves no known place where the next one starts, so the
            // connection is closed after the 400.
            write(c, HttpTestResponse::empty(400), true);
            return;
        }
        answer(c, request, closeAfter);
    }
}

bool HttpTestServer::takeRequest(Connection *c, HttpTestRequest &request, bool &bad, bool &closeAfter)
{
    // Nothing is removed from the buffer until the whole request is there. An incomplete one is
    // parsed from its start again on the next read, into a fresh request object.
    const qsizetype headerEnd = c->buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    const QList<QByteArray> lines = c->buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3) {
        bad = true;
        return true;
    }
    request.method = requestLine[0];
    request.target = QUrl::fromEncoded(requestLine[1]);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    qsizetype consumed = headerEnd + 4;
    if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
        QByteArray body;
        qsizetype pos = consumed;
        for (;;) {
            const qsizetype lineEnd = c->buffer.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            // The size is hexadecimal and anything after a semicolon is ignored: "1a;x=y" means 26
            // bytes.
            const qsizetype size = c->buffer.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok) {
                bad = true;
                return true;
            }
            pos = lineEnd + 2;
            if (size == 0) {
                const qsizetype trailerEnd = c->buffer.indexOf("\r\n", pos);
                if (trailerEnd < 0)
                    return false;
                pos = trailerEnd + 2;
                break;
            }
            // The 2 is for the line break that follows the chunk's data.
            if (c->buffer.size() < pos + size + 2)
                return false;
            body += c->buffer.mid(pos, size);
            pos += size + 2;
        }
        request.body = body;
        consumed = pos;
    } else {
        // A missing Content-Length converts to 0, so the request has no body.
        const qsizetype length = request.header("Content-Length").toLongLong();
        if (c->buffer.size() < consumed + length)
            return false;
        request.body = c->buffer.mid(consumed, length);
        consumed += length;
    }
    // Bytes beyond this request belong to the next one and stay for the next round.
    c->buffer.remove(0, consumed);
    closeAfter = request.header("Connection").toLower() == "close";
    request.receivedAtMs = clock_.elapsed();
    return true;
}

void HttpTestServer::answer(Connection *c, const HttpTestRequest &incoming, bool closeAfter)
{
    HttpTestRequest request = incoming;
    HttpFault *fault = nullptr;
    // Faults are tried in the order they were added. Used-up ones stay in the list and are
    // skipped.
    for (HttpFault &f : faults_) {
        if (f.times <= 0)
            continue;
        if (!f.method.isEmpty() && f.method != request.method)
            continue;
        if (!f.pathPattern.pattern().isEmpty() && !f.pathPattern.match(request.path()).hasMatch())
            continue;
        fault = &f;
        break;
    }
    if (!fault) {
        // Logged before the handler runs, so the log already holds the request the handler is
        // answering.
        log_.append(request);
        write(c, handler_(request), closeAfter);
        return;
    }
    --fault->times;
    request.faulted = true;
    log_.append(request);
    switch (fault->kind) {
    case HttpFault::Kind::Status:
        write(c, HttpTestResponse::json(fault->status, fault->body), closeAfter);
        return;
    case HttpFault::Kind::Drop:
        drop(c);
        return;
    case HttpFault::Kind::CutBody:
        // The handler does run, so its effects remain although the client gets only part of the
        // answer; a dropped request never reaches it.
        write(c, handler_(request), true, true);
        return;
    case HttpFault::Kind::Delay: {
        c->busy = true;
        QPointer<QTcpSocket> socket = c->socket;
        // The handler runs only after the delay. By then the connection may be gone, so the timer
        // holds a guarded socket and its own copy of the request.
        QTimer::singleShot(fault->delayMs, this, [this, socket, request, closeAfter]() {
            Connection *conn = socket ? connections_.value(socket.data()) : nullptr;
            if (!conn)
                return;
            conn->busy = false;
            write(conn, handler_(request), closeAfter);
            // Requests that arrived during the delay get no further read signal of their own, so
            // they are taken up here.
            if (socket)
                process(socket.data());
        });
        return;
    }
    }
}

void HttpTestServer::write(Connection *c, const HttpTestResponse &response, bool closeAfter, bool cut)
{
    if (!c->socket || c->socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += closeAfter ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    if (cut) {
        // Headers promise the whole body; half of it comes, then the line goes dead.
        out += response.body.left(response.body.size() / 2);
        // Flushed before drop(), whose abort() throws away what is still waiting to be written.
        c->socket->write(out);
        c->socket->flush();
        drop(c);
        return;
    }
    out += response.body;
    c->socket->write(out);
    c->socket->flush();
    // Data still queued is sent before the socket closes. The disconnected handler may delete the
    // record, so c must not be used after this call.
    if (closeAfter)
        c->socket->disconnectFromHost();
}

void HttpTestServer::drop(Connection *c)
{
    // The raw pointer is taken first because the record holding it is deleted before the socket is
    // finished with.
    QTcpSocket *socket = c->socket.data();
    if (!socket)
        return;
    delete connections_.take(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

} // namespace korvane::test
