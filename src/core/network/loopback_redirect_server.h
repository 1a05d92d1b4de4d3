#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace korvane {

// A tiny HTTP server on 127.0.0.1 that receives the browser's return from the
// Google consent page. It answers GET requests one per connection and lives
// only while one sign-in waits.
class LoopbackRedirectServer : public QObject {
    Q_OBJECT
public:
    struct Answer {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
    };
    // Given the request target (path and query), returns the answer to send.
    using Handler = std::function<Answer(const QUrl &target)>;

    explicit LoopbackRedirectServer(Handler handler, QObject *parent = nullptr);
    ~LoopbackRedirectServer() override;

    // Listens on 127.0.0.1 on a port the system chooses.
    bool listen();
    quint16 port() const;
    // Stops listening, then drops every connection still open.
    void close();

private:
    void accept();
    void readFrom(QTcpSocket *socket);

    Handler handler_;
    QTcpServer *server_;
    QList<QPointer<QTcpSocket>> sockets_;
};

} // namespace korvane
