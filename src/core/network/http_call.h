#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>

class QNetworkReply;

namespace korvane {

// A whole HTTP answer, whatever its status.
struct HttpResponse {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray &name) const;
};

struct HttpLimits {
    // Zero: no limit.
    std::chrono::milliseconds timeout{0};
    // When the limit passes, stop the request (true) or let it run on unheard (false).
    bool abortOnTimeout = true;
};

// Follows reply to its end. An answer with an HTTP status (any status) gives
// an HttpResponse; a failure below HTTP (refused, dropped, aborted, cut short)
// a TransportError; the time limit a TimeoutError. Takes ownership of reply.
QFuture<HttpResponse> awaitReply(QNetworkReply *reply, HttpLimits limits = {});

// An address the program may send a request to or follow a redirect to:
// https anywhere, or http only on 127.0.0.1 (tests' loopback servers).
bool isAcceptedServiceAddress(const QUrl &url);

// application/x-www-form-urlencoded, every byte outside the unreserved set escaped.
QByteArray formEncode(const QList<QPair<QString, QString>> &fields);

// The text with every occurrence of each non-empty secret replaced by "***".
QString redactSecrets(QString text, const QStringList &secrets);

} // namespace korvane
