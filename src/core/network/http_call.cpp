/*
 * Turns a running network reply into a future and holds small helpers for building and checking
 * requests. In awaitReply() two handlers, one for the end of the reply and one for the time limit,
 * share one promise, and whichever settles it first decides the outcome.
 */
#include "core/network/http_call.h"

#include "core/network/async.h"
#include "core/network/drive_errors.h"

#include <QNetworkReply>
#include <QTimer>

namespace korvane {

QByteArray HttpResponse::header(const QByteArray &name) const
{
    // The first match wins. A missing header and one with an empty value both give an empty
    // result.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

namespace {

bool isTransportFailure(QNetworkReply *reply)
{
    const auto error = reply->error();
    if (error == QNetworkReply::NoError)
        return false;
    // Connection and proxy failures (1-199) are transport failures even when a
    // status line arrived first, e.g. a body cut short.
    if (error < QNetworkReply::ContentAccessDenied)
        return true;
    // Qt also reports an HTTP error status as an error. A 404 has a status attribute, so it is not
    // a transport failure and reaches the caller as a response.
    return !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

} // namespace

QFuture<HttpResponse> awaitReply(QNetworkReply *reply, HttpLimits limits)
{
    async::Promise<HttpResponse> promise;
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, promise]() {
        // Scheduled first so that every exit below frees the reply; deletion waits for the event
        // loop, so reading it here still works.
        reply->deleteLater();
        if (promise.isSettled())
            return;
        if (isTransportFailure(reply)) {
            promise.fail(TransportError(reply->errorString()));
            return;
        }
        HttpResponse response;
        response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        response.body = reply->readAll();
        response.headers = reply->rawHeaderPairs();
        promise.resolve(std::move(response));
    });
    if (limits.timeout.count() > 0) {
        auto *timer = new QTimer(reply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, reply, [reply, promise, limits]() {
            // The promise must fail before abort(), because abort() emits finished and that
            // handler would otherwise report a TransportError instead of the timeout.
            if (promise.fail(TimeoutError(QStringLiteral("O pedido excedeu o tempo limite."))) &&
                limits.abortOnTimeout)
                reply->abort();
        });
        timer->start(limits.timeout);
    }
    return promise.future();
}

bool isAcceptedServiceAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1");
}

QByteArray formEncode(const QList<QPair<QString, QString>> &fields)
{
    QByteArray out;
    for (const auto &[name, value] : fields) {
        if (!out.isEmpty())
            out += '&';
        // A space becomes %20, not a plus sign: the fields a="x y" and b="1&2" give
        // a=x%20y&b=1%262.
        out += QUrl::toPercentEncoding(name);
        out += '=';
        out += QUrl::toPercentEncoding(value);
    }
    return out;
}

QString redactSecrets(QString text, const QStringList &secrets)
{
    for (const QString &secret : secrets) {
        // Replacing an empty string would put the stars between all characters of the text.
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("***"));
    }
    return text;
}

} // namespace korvane
