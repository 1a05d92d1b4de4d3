/*
 * Turns Drive operations into signed HTTP requests, and the answers into values or exceptions. A
 * request is built on one of two base URLs and goes through sendSigned, which starts it and, on a
 * 401, renews the token and sends once more; a continuation then checks the status before it
 * trusts the body. Content given as bytes travels as one multipart body in memory, while a local
 * file is streamed through FileBody, built anew for each attempt. The continuations capture copies
 * and shared pointers, not the DriveApiClient, so a request under way does not need that object to
 * stay alive.
 */
#include "core/network/drive_api_client.h"

#include "core/network/async.h"
#include "core/network/bearer_client.h"
#include "core/network/http_call.h"

#include <QDateTime>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>

#include <cstring>
#include <functional>

namespace korvane {

namespace {

QUrl withQuery(QUrl url, const QList<QPair<QString, QString>> &items)
{
    // StrictMode takes the query as already encoded; the default tolerant mode would try to repair
    // stray percent signs instead.
    url.setQuery(QString::fromLatin1(formEncode(items)), QUrl::StrictMode);
    return url;
}

QUrl fileUrl(const QUrl &base, const QString &fileId)
{
    // Percent-encoding keeps the id a single path segment: "a/b" becomes "a%2Fb". The path is
    // relative, so resolving it replaces whatever follows the last slash of base: "/x/v1/" gives
    // "/x/v1/files/ID", but "/x/v1" would give "/x/files/ID".
    return base.resolved(QUrl(QStringLiteral("files/") + QString::fromLatin1(QUrl::toPercentEncoding(fileId))));
}

// A body that is not valid JSON comes back as a default JsonValue rather than an exception, so
// callers check the shape or the field they need.
JsonValue parseBody(const QByteArray &body)
{
    QString error;
    JsonValue value = parseJson(QString::fromUtf8(body), &error);
    return error.isEmpty() ? value : JsonValue();
}

// Redirects and other 3xx answers count as failures here, while an answer without a body, such as
// 204, counts as success.
bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

using Sender = std::function<QNetworkReply *(BearerClient &client)>;

// One request; a closed client fails the future instead of throwing.
QFuture<HttpResponse> start(const std::shared_ptr<BearerClient> &client, const Sender &sender)
{
    try {
        return awaitReply(sender(*client));
    } catch (...) {
        // Also catches what a sender throws itself, such as a file that can't be opened, so the
        // caller has one place to look for errors: the future.
        return async::failed<HttpResponse>(std::current_exception());
    }
}

// Sends what sender builds. An access token that Google no longer accepts
// (401) is renewed once and the request sent again with the new one; a
// refused renewal fails with the sign-in's own words.
QFuture<HttpResponse> sendSigned(std::shared_ptr<BearerClient> client, Sender sender)
{
    // Read before sending, so that renew is told which token was refused even if the client holds
    // another one by the time the answer arrives.
    const QString used = client->token();
    return async::then(start(client, sender), [client, sender, used](HttpResponse response) -> QFuture<HttpResponse> {
        // Without a way to renew, the 401 goes back as an ordinary response and the caller's
        // status check turns it into an error.
        if (response.status != 401 || !client->canRenew())
            return async::ready(std::move(response));
        // The second answer is returned without another look, so a repeated 401 can't start a
        // loop. The sender runs a second time here and must therefore be able to build its request
        // again.
        return async::then(client->renew(used), [client, sender]() { return start(client, sender); });
    });
}

QFuture<HttpResponse> sendVia(const std::shared_ptr<BearerClient> &client, QNetworkRequest request,
                              const QByteArray &verb, const QByteArray &body = {})
{
    // Request, verb and body are captured by value because the lambda may run again after the
    // calling method has returned.
    return sendSigned(client, [request, verb, body](BearerClient &c) { return c.send(request, verb, body); });
}

struct Multipart {
    QByteArray contentType;
    QByteArray body;
};

QByteArray newBoundary()
{
    // Two 64-bit numbers in hexadecimal add at most 32 digits to the 8-character prefix. The
    // result has at most 40 characters, within the 70 that MIME allows, and none that needs
    // quoting in the Content-Type header.
    return "korvane_" + QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
           QByteArray::number(QRandomGenerator::system()->generate64(), 16);
}

// What comes before the content in a multipart upload, and after it.
QByteArray multipartHead(const QByteArray &boundary, const JsonObject &metadata, const QString &contentType)
{
    // The metadata must be the first part and the content the second. The empty line ends the
    // part's headers, so the content starts right after the last line break.
    return "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" +
           JsonValue(metadata).toJsonText().toUtf8() + "\r\n--" + boundary + "\r\nContent-Type: " +
           contentType.toUtf8() + "\r\n\r\n";
}

QByteArray multipartTail(const QByteArray &boundary)
{
    // The leading line break belongs to the delimiter, not to the content, so the stored file
    // gains no bytes. The two closing dashes mark the end of the whole body.
    return "\r\n--" + boundary + "--\r\n";
}

Multipart multipart(const JsonObject &metadata, const QByteArray &content, const QString &contentType)
{
    QByteArray boundary;
    // A boundary found inside the content would end that part early, so a new one is drawn until
    // the content doesn't hold it.
    do {
        boundary = newBoundary();
    } while (content.contains(boundary));
    Multipart m;
    m.contentType = "multipart/related; boundary=" + boundary;
    m.body = multipartHead(boundary, metadata, contentType) + content + multipartTail(boundary);
    return m;
}

// Whether the file holds the bytes, read a piece at a time.
bool fileContains(QFile &file, const QByteArray &bytes)
{
    constexpr qint64 kPiece = 1 << 20;
    if (!file.seek(0))
        return true;
    QByteArray window;
    while (!file.atEnd()) {
        const QByteArray piece = file.read(kPiece);
        if (piece.isEmpty())
            return true; // unreadable: the upload reports it
        window += piece;
        if (window.contains(bytes))
            return true;
        // Keeps just enough to find a match split between two pieces. For a boundary of 40 bytes
        // the last 39 are carried over: too few to hold a whole match, enough to complete one with
        // the next piece.
        window = window.right(bytes.size() - 1);
    }
    return false;
}

// A multipart body of a head, a file's content and a tail, read from disk as
// the request is sent and read again from the start when it is sent anew.
class FileBody : public QIODevice {
public:
    FileBody(QByteArray head, const QString &path, QByteArray tail)
        : head_(std::move(head)), file_(path), tail_(std::move(tail))
    {
    }

    // Must succeed before the body is used: until then size() leaves out the file. The file's size
    // is fixed here, so the announced length and the offset of the tail stay the same while the
    // body is read.
    bool openBody()
    {
        if (!file_.open(QIODevice::ReadOnly))
            return false;
        fileSize_ = file_.size();
        return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    QFile &file() { return file_; }
    // Random access lets Qt ask for the size and go back to the start when it has to send the body
    // again.
    bool isSequential() const override { return false; }
    qint64 size() const override { return head_.size() + fileSize_ + tail_.size(); }
    bool seek(qint64 pos) override
    {
        if (pos < 0 || pos > size() || !QIODevice::seek(pos))
            return false;
        // at_ follows the base class's position and moves only once that seek has succeeded;
        // otherwise readData would deliver bytes from the wrong place.
        at_ = pos;
        return true;
    }

protected:
    // Fills the buffer across the borders of head, file and tail. With a head of 200 bytes and a
    // file of 1000, a read of 100 at position 190 takes 10 bytes from the head, then 90 from the
    // file at offset 0.
    qint64 readData(char *data, qint64 max) override
    {
        qint64 done = 0;
        while (done < max && at_ < size()) {
            qint64 n = 0;
            if (at_ < head_.size()) {
                n = std::min(max - done, head_.size() - at_);
                std::memcpy(data + done, head_.constData() + at_, size_t(n));
            } else if (at_ < head_.size() + fileSize_) {
                const qint64 offset = at_ - head_.size();
                // Reads in sequence find the file already in place, so it is moved only after a
                // jump.
                if (file_.pos() != offset && !file_.seek(offset))
                    return -1;
                n = file_.read(data + done, std::min(max - done, fileSize_ - offset));
                // If the file gives out early, the bytes gathered so far are delivered first; the
                // next call gets nothing and reports the failure with -1.
                if (n <= 0)
                    return done > 0 ? done : -1;
            } else {
                const qint64 offset = at_ - head_.size() - fileSize_;
                n = std::min(max - done, tail_.size() - offset);
                std::memcpy(data + done, tail_.constData() + offset, size_t(n));
            }
            done += n;
            at_ += n;
        }
        return done;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray head_;
    QFile file_;
    QByteArray tail_;
    qint64 fileSize_ = 0;
    qint64 at_ = 0;
};

} // namespace

DriveApiClient::DriveApiClient(std::shared_ptr<BearerClient> client, QUrl apiUrl, QUrl uploadUrl)
    : client_(std::move(client)), apiUrl_(std::move(apiUrl)), uploadUrl_(std::move(uploadUrl))
{
}

QFuture<DriveFilePage> DriveApiClient::list(const DriveListRequest &request) const
{
    QList<QPair<QString, QString>> items;
    // Empty fields and a page size of 0 are left out of the query altogether, so Drive applies its
    // own defaults.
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
        // A missing file list gives an empty page, not an error, and entries that are not objects
        // are skipped. Only a body that is not an object fails the call.
        if (files.isArray()) {
            for (const JsonValue &file : files.array()) {
                if (!file.isObject())
                    continue;
                DriveFileInfo info;
                info.id = file.value(u"id").toString();
                // The optional stays unset when no name was sent, which keeps that case apart from
                // an empty name.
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
        // The caller could not reach the new file without its id, so a successful status alone is
        // not enough.
        if (id.isEmpty())
            throw DriveFormatError(QStringLiteral("O Google Drive não devolveu o identificador do arquivo criado."));
        return id;
    });
}

QFuture<QString> DriveApiClient::createFromFile(const JsonObject &metadata, const QString &path,
                                                const QString &contentType) const
{
    const QByteArray boundary = newBoundary();
    auto body = std::make_unique<FileBody>(multipartHead(boundary, metadata, contentType), path, multipartTail(boundary));
    if (!body->openBody())
        return async::failed<QString>(std::make_exception_ptr(
            StateError(QStringLiteral("Não foi possível ler o ficheiro %1: %2").arg(path, body->file().errorString()))));
    // A sealed file never holds the boundary; any other file is checked.
    if (fileContains(body->file(), boundary)) {
        // The search has moved the read position, so it goes back to the start first. create then
        // loads the whole content into memory and picks a boundary of its own.
        body->file().seek(0);
        return create(metadata, body->file().readAll(), contentType);
    }
    QNetworkRequest http(withQuery(uploadUrl_.resolved(QUrl(QStringLiteral("files"))),
                                   {{QStringLiteral("uploadType"), QStringLiteral("multipart")},
                                    {QStringLiteral("fields"), QStringLiteral("id")}}));
    http.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("multipart/related; boundary=" + boundary));
    http.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    const QByteArray head = multipartHead(boundary, metadata, contentType);
    const QByteArray tail = multipartTail(boundary);
    // This instance served only to check the file and measure the body. It is released after its
    // size has gone into the header.
    body.reset();
    // Each send reads the file from its start.
    const Sender sender = [http, head, path, tail](BearerClient &c) {
        auto fresh = std::make_unique<FileBody>(head, path, tail);
        if (!fresh->openBody())
            throw StateError(QStringLiteral("Não foi possível ler o ficheiro %1: %2").arg(path, fresh->file().errorString()));
        // The unique_ptr owns the body until send has returned, so an exception frees it. After
        // that the reply becomes its parent, which keeps it alive during the upload and deletes it
        // with the reply.
        QNetworkReply *reply = c.send(http, "POST", fresh.get());
        fresh.release()->setParent(reply);
        return reply;
    };
    return async::then(sendSigned(client_, sender), [](HttpResponse response) {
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
    // The id in the answer is not read, since the caller already has it; only the status counts.
    return async::then(sendVia(client_, http, "PATCH", m.body), [](HttpResponse response) {
        if (!isSuccess(response.status))
            throw errorFrom(response.status, response.body);
    });
}

QFuture<void> DriveApiClient::remove(const QString &fileId) const
{
    QNetworkRequest http(fileUrl(apiUrl_, fileId));
    // A file that is already gone fails like any other error status, so a caller that doesn't mind
    // must handle the 404 itself.
    return async::then(sendVia(client_, http, "DELETE"), [](HttpResponse response) {
        if (!isSuccess(response.status))
            throw errorFrom(response.status, response.body);
    });
}

// Works with any body: one that is not JSON, or has no error object, still gives an error with the
// status and no reasons.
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
    // The message is filled in last, so a "%1" inside Drive's own text is not taken for a
    // placeholder.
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

// Empty and unreadable texts both give no value. A time with an offset is converted, so
// 12:00+02:00 becomes 10:00 UTC.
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
