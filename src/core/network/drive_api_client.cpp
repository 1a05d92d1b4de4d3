#include "core/network/drive_api_client.h"

#include "core/network/async.h"
#include "core/network/bearer_client.h"
#include "core/network/http_call.h"

#include <QDateTime>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>

namespace korvane {

namespace {

QUrl withQuery(QUrl url, const QList<QPair<QString, QString>> &items)
{
    url.setQuery(QString::fromLatin1(formEncode(items)), QUrl::StrictMode);
    return url;
}

QUrl fileUrl(const QUrl &base, const QString &fileId)
{
    return base.resolved(QUrl(QStringLiteral("files/") + QString::fromLatin1(QUrl::toPercentEncoding(fileId))));
}

JsonValue parseBody(const QByteArray &body)
{
    QString error;
    JsonValue value = parseJson(QString::fromUtf8(body), &error);
    return error.isEmpty() ? value : JsonValue();
}

bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

// Sends through the client; a closed client fails the future instead of throwing.
QFuture<HttpResponse> sendVia(const std::shared_ptr<BearerClient> &client, QNetworkRequest request,
                              const QByteArray &verb, const QByteArray &body = {})
{
    try {
        return awaitReply(client->send(std::move(request), verb, body));
    } catch (...) {
        return async::failed<HttpResponse>(std::current_exception());
    }
}

struct Multipart {
    QByteArray contentType;
    QByteArray body;
};

Multipart multipart(const JsonObject &metadata, const QByteArray &content, const QString &contentType)
{
    QByteArray boundary;
    do {
        boundary = "korvane_" + QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
                   QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    } while (content.contains(boundary));
    Multipart m;
    m.contentType = "multipart/related; boundary=" + boundary;
    m.body = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" +
             JsonValue(metadata).toJsonText().toUtf8() + "\r\n--" + boundary +
             "\r\nContent-Type: " + contentType.toUtf8() + "\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
    return m;
}

} // namespace

DriveApiClient::DriveApiClient(std::shared_ptr<BearerClient> client, QUrl apiUrl, QUrl uploadUrl)
    : client_(std::move(client)), apiUrl_(std::move(apiUrl)), uploadUrl_(std::move(uploadUrl))
{
}

QFuture<DriveFilePage> DriveApiClient::list(const DriveListRequest &request) const
{
    QList<QPair<QString, QString>> items;
    if (!request.query.isEmpty())
        items.append({QStringLiteral("q"), request.query});
    if (!request.spaces.isEmpty())
        items.append({QStringLiteral("spaces"), request.spaces});
    if (!request.fields.isEmpty())
        items.append({QStringLiteral("fields"), request.fields});
    if (request.pageSize > 0)
        items.append({QStringLiteral("pageSize"), QString::number(request.pageSize)});
    if (!request.pageToken.isEmpty())
        items.append({QStringLiteral("pageToken"), request.pageToken});
    QNetworkRequest http(withQuery(apiUrl_.resolved(QUrl(QStringLiteral("files"))), items));
    return async::then(sendVia(client_, http, "GET"), [](HttpResponse response) {
        if (!isSuccess(response.status))
            throw errorFrom(response.status, response.body);
        const JsonValue body = parseBody(response.body);
        if (!body.isObject())
            throw DriveFormatError(QStringLiteral("O Google Drive devolveu uma lista de arquivos inválida."));
        DriveFilePage page;
        page.nextPageToken = body.value(u"nextPageToken").toString();
        const JsonValue files = body.value(u"files");
        if (files.isArray()) {
            for (const JsonValue &file : files.array()) {
                if (!file.isObject())
                    continue;
                DriveFileInfo info;
                info.id = file.value(u"id").toString();
                if (file.value(u"name").isString())
                    info.name = file.value(u"name").toString();
                info.createdTime = parseTime(file.value(u"createdTime").toString());
                info.modifiedTime = parseTime(file.value(u"modifiedTime").toString());
                info.mimeType = file.value(u"mimeType").toString();
                page.files.append(std::move(info));
            }
        }
        return page;
    });
}

QFuture<QByteArray> DriveApiClient::download(const QString &fileId) const
{
    QNetworkRequest http(withQuery(fileUrl(apiUrl_, fileId), {{QStringLiteral("alt"), QStringLiteral("media")}}));
    return async::then(sendVia(client_, http, "GET"), [](HttpResponse response) {
        if (!isSuccess(response.status))
            throw errorFrom(response.status, response.body);
        return response.body;
    });
}

QFuture<QString> DriveApiClient::create(const JsonObject &metadata, const QByteArray &content,
                                        const QString &contentType) const
{
    const Multipart m = multipart(metadata, content, contentType);
    QNetworkRequest http(withQuery(uploadUrl_.resolved(QUrl(QStringLiteral("files"))),
                                   {{QStringLiteral("uploadType"), QStringLiteral("multipart")},
                                    {QStringLiteral("fields"), QStringLiteral("id")}}));
    http.setHeader(QNetworkRequest::ContentTypeHeader, m.contentType);
    return async::then(sendVia(client_, http, "POST", m.body), [](HttpResponse response) {
        if (!isSuccess(response.status))
            throw errorFrom(response.status, response.body);
        const QString id = parseBody(response.body).value(u"id").toString();
        if (id.isEmpty())
            throw DriveFormatError(QStringLiteral("O Google Drive não devolveu o identificador do arquivo criado."));
        return id;
    });
}

QFuture<void> DriveApiClient::update(const QString &fileId, const JsonObject &metadata, const QByteArray &content,
                                     const QString &contentType) const
{
    const Multipart m = multipart(metadata, content, contentType);
    QNetworkRequest http(withQuery(fileUrl(uploadUrl_, fileId),
                                   {{QStringLiteral("uploadType"), QStringLiteral("multipart")},
                                    {QStringLiteral("fields"), QStringLiteral("id")}}));
    http.setHeader(QNetworkRequest::ContentTypeHeader, m.contentType);
    return async::then(sendVia(client_, http, "PATCH", m.body), [](HttpResponse response) {
        if (!isSuccess(response.status))
            throw errorFrom(response.status, response.body);
    });
}

QFuture<void> DriveApiClient::remove(const QString &fileId) const
{
    QNetworkRequest http(fileUrl(apiUrl_, fileId));
    return async::then(sendVia(client_, http, "DELETE"), [](HttpResponse response) {
        if (!isSuccess(response.status))
            throw errorFrom(response.status, response.body);
    });
}

DriveApiError DriveApiClient::errorFrom(int status, const QByteArray &body)
{
    const JsonValue error = parseBody(body).value(u"error");
    QStringList reasons;
    QString message;
    if (error.isObject()) {
        message = error.value(u"message").toString();
        const JsonValue details = error.value(u"errors");
        if (details.isArray()) {
            for (const JsonValue &detail : details.array()) {
                const JsonValue reason = detail.value(u"reason");
                if (reason.isString())
                    reasons.append(reason.toString());
            }
        }
    }
    const QString text = message.isEmpty() ? QStringLiteral("O Google Drive respondeu com o erro %1.").arg(status)
                                           : QStringLiteral("O Google Drive respondeu com o erro %1: %2").arg(status).arg(message);
    return DriveApiError(status, text, reasons);
}

QString DriveApiClient::quote(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return quoted;
}

std::optional<Timestamp> DriveApiClient::parseTime(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return Timestamp::fromDateTime(time.toUTC());
}

} // namespace korvane
