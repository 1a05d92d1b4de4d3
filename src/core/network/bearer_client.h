#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <memory>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

namespace korvane {

// An HTTP client that signs every request with one access token. A session
// gets a new one; its token never changes, and whoever holds the session
// closes it when done.
class BearerClient {
public:
    BearerClient(QString accessToken, std::unique_ptr<QNetworkAccessManager> inner);
    ~BearerClient();
    BearerClient(const BearerClient &) = delete;
    BearerClient &operator=(const BearerClient &) = delete;

    // Sets "Authorization: Bearer <token>", replacing any value, and sends the
    // request through the inner client. The reply belongs to the caller.
    // Throws TransportError once closed.
    QNetworkReply *send(QNetworkRequest request, const QByteArray &verb, const QByteArray &body = {});
    // The same with a body read from an open device as it is sent; the
    // device must outlive the reply.
    QNetworkReply *send(QNetworkRequest request, const QByteArray &verb, QIODevice *body);

    // Ends the inner client; requests still running fail as transport errors.
    void close();
    bool isClosed() const { return !inner_; }

private:
    QString token_;
    std::unique_ptr<QNetworkAccessManager> inner_;
};

} // namespace korvane
