#pragma once

#include <QByteArray>
#include <QFuture>
#include <QNetworkRequest>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

namespace korvane {

// An HTTP client that signs every request with the session's access token. A
// session gets a new one, and whoever holds the session closes it when done.
// With a renewal, an access token that Google stopped accepting is renewed
// from the stored grant once, for every request that used it.
class BearerClient {
public:
    // Gives a fresh access token; fails with the sign-in's error when Google
    // refuses the grant or cannot answer.
    using Renewal = std::function<QFuture<QString>()>;

    BearerClient(QString accessToken, std::unique_ptr<QNetworkAccessManager> inner, Renewal renewal = {});
    ~BearerClient();
    BearerClient(const BearerClient &) = delete;
    BearerClient &operator=(const BearerClient &) = delete;

    // Sets "Authorization: Bearer <token>", replacing any value, and sends the
    // request through the inner client. The reply belongs to the caller.
    // Throws TransportError once closed. A connection lost before the answer
    // fails the reply: the HTTP client never sends the request again by
    // itself, so the caller's own schedule of attempts holds.
    QNetworkReply *send(QNetworkRequest request, const QByteArray &verb, const QByteArray &body = {});
    // The same with a body read from an open device as it is sent; the
    // device must outlive the reply, and the request must carry its length.
    QNetworkReply *send(QNetworkRequest request, const QByteArray &verb, QIODevice *body);

    // The token requests are signed with now.
    QString token() const { return state_->token; }
    bool canRenew() const { return bool(renewal_); }
    // A new token in place of usedToken: at once when another request renewed
    // it already, the renewal in progress when one is running. Fails with the
    // renewal's error, or when the client cannot renew or is closed.
    QFuture<void> renew(const QString &usedToken);

    // Ends the inner client; requests still running fail as transport errors.
    void close();
    bool isClosed() const { return !inner_; }

private:
    // Shared with a renewal in flight, which may end after the client.
    struct State {
        QString token;
        std::optional<QFuture<void>> renewing;
    };
    std::shared_ptr<State> state_;
    std::unique_ptr<QNetworkAccessManager> inner_;
    Renewal renewal_;
};

} // namespace korvane
