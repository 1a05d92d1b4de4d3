#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace korvane::test {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpTestRequest {
    QByteArray method;
    QUrl target; // path and query as sent
    HttpHeaders headers;
    QByteArray body;
    qint64 receivedAtMs = 0; // since the server started
    bool faulted = false;    // answered (or dropped) by an injected fault

    QString path() const { return target.path(); }
    QUrlQuery query() const { return QUrlQuery(target); }
    QString queryValue(const QString &name) const;
    QByteArray header(const QByteArray &name) const;
};

struct HttpTestResponse {
    int status = 200;
    HttpHeaders headers;
    QByteArray body;

    static HttpTestResponse json(int status, const QByteArray &jsonText);
    static HttpTestResponse redirect(const QUrl &location);
    static HttpTestResponse empty(int status);
};

// A fault for the next requests that match: a status answer, a delay before
// the normal answer, a connection dropped before any answer, or an answer cut
// off half way through its body.
struct HttpFault {
    enum class Kind { Status, Delay, Drop, CutBody };
    Kind kind = Kind::Status;
    QByteArray method;             // empty: any
    QRegularExpression pathPattern; // matched against the path; default: any
    int times = 1;
    int status = 500;
    QByteArray body;
    int delayMs = 0;

    static HttpFault withStatus(int status, const QByteArray &jsonBody = {}, int times = 1);
    static HttpFault delay(int ms, int times = 1);
    static HttpFault drop(int times = 1);
    static HttpFault cutBody(int times = 1);
    HttpFault &on(const QByteArray &verb, const QString &pathRegex);
};

// A small HTTP/1.1 server on 127.0.0.1 for tests: keep-alive connections,
// Content-Length and chunked bodies, a log of every request and injected
// faults. Runs on the thread that made it.
class HttpTestServer : public QObject {
public:
    using Handler = std::function<HttpTestResponse(const HttpTestRequest &)>;

    explicit HttpTestServer(Handler handler, QObject *parent = nullptr);
    ~HttpTestServer() override;

    // Listens on 127.0.0.1 on a port the system chooses.
    bool listen();
    quint16 port() const;
    QUrl baseUrl() const; // "http://127.0.0.1:<port>/"
    void close();

    void addFault(const HttpFault &fault);
    void clearFaults();

    const QList<HttpTestRequest> &requests() const { return log_; }
    // The logged requests of a method whose path starts with prefix.
    QList<HttpTestRequest> requestsTo(const QByteArray &method, const QString &pathPrefix) const;
    void clearLog() { log_.clear(); }

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        bool busy = false;
    };

    void accept();
    void process(QTcpSocket *socket);
    // Parses one whole request from the buffer; false while incomplete.
    bool takeRequest(Connection *c, HttpTestRequest &request, bool &bad, bool &close);
    void answer(Connection *c, const HttpTestRequest &request, bool closeAfter);
    void write(Connection *c, const HttpTestResponse &response, bool closeAfter, bool cut = false);
    void drop(Connection *c);

    Handler handler_;
    QTcpServer *server_;
    QHash<QTcpSocket *, Connection *> connections_;
    QList<HttpFault> faults_;
    QList<HttpTestRequest> log_;
    QElapsedTimer clock_;
};

} // namespace korvane::test
