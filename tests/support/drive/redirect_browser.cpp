/*
 * Plays the browser's part in a sign-in without showing a page: open() requests the consent
 * address, keeps the redirect target in callback and, if followCallback is set, requests that too.
 * It returns at once, and the results arrive through the event loop. get() instead blocks in a
 * local event loop until the answer or the timeout.
 */
#include "support/drive/redirect_browser.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace korvane::test {

RedirectBrowser::RedirectBrowser(QObject *parent) : QObject(parent) {}

void RedirectBrowser::open(const QUrl &consentUrl)
{
    opened.append(consentUrl);
    QNetworkRequest request(consentUrl);
    // Followed automatically, the redirect would hide the Location header read below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network_.get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply]() {
        reply->deleteLater();
        const QUrl location = QUrl::fromEncoded(reply->rawHeader("Location"));
        if (!location.isValid() || location.isEmpty())
            return;
        callback = location;
        if (!followCallback)
            return;
        QNetworkReply *back = network_.get(QNetworkRequest(location));
        connect(back, &QNetworkReply::finished, this, [this, back]() {
            back->deleteLater();
            const QVariant status = back->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // Only a missing HTTP status counts as failure: a 404 gives callbackFailed false and
            // callbackStatus 404, a refused connection true and 0.
            callbackFailed = !status.isValid();
            callbackStatus = status.toInt();
            callbackBody = back->readAll();
        });
    });
}

RedirectBrowser::Page RedirectBrowser::get(const QUrl &url, int timeoutMs)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network_.get(request);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    Page page;
    // The loop ends on either signal, so this tells an answer from a timeout, which leaves page as
    // constructed.
    if (reply->isFinished()) {
        page.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        page.body = reply->readAll();
        page.location = QUrl::fromEncoded(reply->rawHeader("Location"));
    } else {
        reply->abort();
    }
    reply->deleteLater();
    return page;
}

} // namespace korvane::test
