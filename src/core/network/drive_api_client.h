#pragma once

#include "core/network/drive_errors.h"
#include "core/utils/json.h"
#include "core/utils/timestamp.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace korvane {

class BearerClient;

// One file as a Drive listing gives it; fields not asked for stay empty.
struct DriveFileInfo {
    QString id;
    std::optional<QString> name;
    std::optional<Timestamp> createdTime;
    std::optional<Timestamp> modifiedTime;
    QString mimeType;
};

struct DriveFilePage {
    QList<DriveFileInfo> files;
    QString nextPageToken;
};

struct DriveListRequest {
    QString query;
    QString spaces = QStringLiteral("appDataFolder");
    QString fields;
    int pageSize = 0; // 0: Drive's default
    QString pageToken;
};

// The few Drive API version 3 calls the program makes, over a signed client.
// Error answers become DriveApiError (status and reasons); failures below HTTP
// TransportError. No call retries or times out on its own.
class DriveApiClient {
public:
    DriveApiClient(std::shared_ptr<BearerClient> client, QUrl apiUrl, QUrl uploadUrl);

    QFuture<DriveFilePage> list(const DriveListRequest &request) const;
    // The whole content of a file.
    QFuture<QByteArray> download(const QString &fileId) const;
    // A new file with metadata and content in one multipart upload; the new id.
    QFuture<QString> create(const JsonObject &metadata, const QByteArray &content,
                            const QString &contentType = QStringLiteral("application/octet-stream")) const;
    // create with the content of a local file, read from disk as it is sent.
    QFuture<QString> createFromFile(const JsonObject &metadata, const QString &path,
                                    const QString &contentType = QStringLiteral("application/octet-stream")) const;
    // Replaces the content (and the given metadata) of a file, keeping its id.
    QFuture<void> update(const QString &fileId, const JsonObject &metadata, const QByteArray &content,
                         const QString &contentType = QStringLiteral("application/octet-stream")) const;
    QFuture<void> remove(const QString &fileId) const;

    // Drive's error answer as an exception: the status, its message and the
    // reasons of its details.
    static DriveApiError errorFrom(int status, const QByteArray &body);
    // A quoted text for a Drive query: every "'" written as "\'".
    static QString quote(const QString &text);
    // RFC 3339 as Drive writes times.
    static std::optional<Timestamp> parseTime(const QString &text);

private:
    std::shared_ptr<BearerClient> client_;
    QUrl apiUrl_;
    QUrl uploadUrl_;
};

} // namespace korvane
