#include "core/network/bearer_client.h"

#include "core/network/drive_errors.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace korvane {

BearerClient::BearerClient(QString accessToken, std::unique_ptr<QNetworkAccessManager> inner)
    : token_(std::move(accessToken)), inner_(std::move(inner))
{
}

BearerClient::~BearerClient() = default;

QNetworkReply *BearerClient::send(QNetworkRequest request, const QByteArray &verb, const QByteArray &body)
{
    if (!inner_)
        throw TransportError(QStringLiteral("O cliente HTTP da sessão Google já foi fechado."));
    request.setRawHeader("Authorization", "Bearer " + token_.toUtf8());
    if (verb == "GET" && body.isEmpty())
        return inner_->get(request);
    if (verb == "DELETE" && body.isEmpty())
        return inner_->deleteResource(request);
    return inner_->sendCustomRequest(request, verb, body);
}

QNetworkReply *BearerClient::send(QNetworkRequest request, const QByteArray &verb, QIODevice *body)
{
    if (!inner_)
        throw TransportError(QStringLiteral("O cliente HTTP da sessão Google já foi fechado."));
    request.setRawHeader("Authorization", "Bearer " + token_.toUtf8());
    return inner_->sendCustomRequest(request, verb, body);
}

void BearerClient::close()
{
    inner_.reset();
}

} // namespace korvane
