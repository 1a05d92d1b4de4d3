/*
 * Probes one address with a GET and turns whatever happens into a plain yes or no. Each call
 * builds its own network manager, and a single timer guards first the connecting and then the wait
 * for the answer. The timeout and the end of the reply both go through finish, where the first one
 * decides.
 */
#include "core/network/connectivity_service.h"

#include "core/network/async.h"
#include "core/network/http_call.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>
#include <utility>

namespace korvane {

ConnectivityService::ConnectivityService(QUrl url) : ConnectivityService(std::move(url), Limits{}) {}

ConnectivityService::ConnectivityService(QUrl url, Limits limits) : url_(std::move(url)), limits_(limits) {}

QFuture<bool> ConnectivityService::hasInternet() const
{
    if (!isAcceptedServiceAddress(url_))
        return async::ready(false);
    async::Promise<bool> answer;
    // Its own client, so closing it shuts whatever it opened.
    auto *manager = new QNetworkAccessManager();
    auto finish = [manager, answer](bool online) {
        // Only the call that settles the answer gets true here, so the manager is scheduled for
        // deletion once.
        if (answer.resolve(online))
            manager->deleteLater();
    };
    QNetworkRequest request(url_);
    // A redirect is already an answer, so it is counted as it stands and not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Over HTTP/1.1 the reply tells when the request has gone out, which is
    // where connecting (lookup, TCP, TLS) ends and waiting for the answer starts.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply *reply = manager->get(request);

    auto *limit = new QTimer(reply);
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, reply, [reply, finish] {
        // Settled before abort(), which itself emits finished and would otherwise let that handler
        // decide.
        finish(false);
        reply->abort();
    });
    auto answering = std::make_shared<bool>(false);
    const auto response = limits_.response;
    QObject::connect(reply, &QNetworkReply::requestSent, limit, [limit, answering, response] {
        // Only the first signal restarts the timer, so a repeated one cannot stretch the wait.
        // With the default limits the whole probe takes about 4 + 5 = 9 seconds at most.
        if (std::exchange(*answering, true))
            return;
        limit->start(response);
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, finish] {
        if (reply->isOpen())
            reply->readAll();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // With no HTTP status, as after a failed lookup, code is 0 and falls outside the range.
        const int code = status.isValid() ? status.toInt() : 0;
        reply->deleteLater();
        finish(code >= 200 && code <= 499);
    });
    limit->start(limits_.connect);
    return answer.future();
}

} // namespace korvane
