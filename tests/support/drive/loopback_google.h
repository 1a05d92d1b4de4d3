#pragma once

#include "support/drive/http_test_server.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <random>

namespace korvane::test {

// Google's sign-in and Drive v3, as far as the program uses them, on one
// loopback server: the consent page (answering at once with a redirect), the
// token endpoint (authorization code with PKCE, refresh token), userinfo,
// files.list / get / create / update / delete in each account's
// application-data folder, kept in memory, and the reachability document.
class LoopbackGoogle : public QObject {
public:
    explicit LoopbackGoogle(QObject *parent = nullptr);

    bool start();
    HttpTestServer &http() { return server_; }

    QUrl authorizeUrl() const;
    QUrl tokenUrl() const;
    QUrl userinfoUrl() const;
    QUrl driveApiUrl() const;    // ends in "drive/v3/"
    QUrl driveUploadUrl() const; // ends in "upload/drive/v3/"
    QUrl reachabilityUrl() const;

    QString clientId() const { return clientId_; }
    // When set, token requests must carry it.
    void requireClientSecret(const QString &secret) { clientSecret_ = secret; }

    // What the person at the consent page does.
    struct Consent {
        QString accountId = QStringLiteral("account-1");
        QString email = QStringLiteral("dono@example.com");
        bool deny = false;
        bool offline = true;          // a refresh token is issued
        std::optional<QString> scope; // granted scope text; none: what was asked, omitted when empty
        bool omitScope = false;
    };
    void setConsent(const Consent &consent) { consent_ = consent; }
    // The query of the last consent request.
    QUrlQuery lastAuthorization() const { return lastAuthorization_; }

    // Tokens made without the consent page, for Drive tests.
    QString issueAccessToken(const QString &accountId, const QString &email = QStringLiteral("dono@example.com"));
    QString issueRefreshToken(const QString &accountId, const QString &email = QStringLiteral("dono@example.com"));
    QStringList refreshTokens(const QString &accountId) const;
    void revokeRefreshTokens(const QString &accountId);
    // The access tokens given so far stop working, as after their hour: Drive
    // answers 401 to them until a refresh gives a new one.
    void expireAccessTokens(const QString &accountId);
    // The next access tokens made from this refresh token belong to accountId.
    void moveRefreshToken(const QString &refreshToken, const QString &accountId);

    // One of the troubles a day online brings, for the next matching request:
    // a Drive server error, a pause asked for (403 rate limit, 429), a dropped
    // connection, a body cut short, a slow answer, the sign-in service failing,
    // or the account's access tokens expiring. Returns what it chose.
    QString injectRandomFault(std::mt19937 &random, const QString &accountId);

    struct StoredFile {
        QString id;
        QString name;
        QString mimeType;
        QByteArray content;
        QDateTime createdTime;
        QDateTime modifiedTime;
    };
    // A file put straight into an account's application-data folder.
    QString putFile(const QString &accountId, const QString &name, const QByteArray &content,
                    std::optional<QDateTime> createdTime = std::nullopt);
    QList<StoredFile> files(const QString &accountId) const;
    std::optional<StoredFile> file(const QString &accountId, const QString &fileId) const;
    QList<StoredFile> filesNamed(const QString &accountId, const QString &name) const;

private:
    struct Grant {
        QString accountId;
        QString email;
    };
    struct Code {
        QString accountId;
        QString email;
        QString challenge;
        QString redirectUri;
        QString scope;
        bool offline = true;
    };

    HttpTestResponse handle(const HttpTestRequest &request);
    HttpTestResponse authorize(const HttpTestRequest &request);
    HttpTestResponse token(const HttpTestRequest &request);
    HttpTestResponse userinfo(const HttpTestRequest &request);
    HttpTestResponse drive(const HttpTestRequest &request, const QString &accountId);
    HttpTestResponse list(const HttpTestRequest &request, const QString &accountId);
    HttpTestResponse upload(const HttpTestRequest &request, const QString &accountId, const QString &fileId);
    std::optional<Grant> bearer(const HttpTestRequest &request) const;
    QString newId();
    QDateTime nextTime();

    HttpTestServer server_;
    QString clientId_ = QStringLiteral("korvane-test.apps.example");
    QString clientSecret_;
    Consent consent_;
    QUrlQuery lastAuthorization_;
    QHash<QString, Code> codes_;
    QHash<QString, Grant> accessTokens_;
    QHash<QString, Grant> refreshTokens_;
    QHash<QString, QList<StoredFile>> files_; // by account, oldest first
    quint64 counter_ = 0;
    qint64 clockSeconds_ = 0;
};

// Drive's error answer: {"error":{"code","message","errors":[{"domain","reason","message"}]}}.
QByteArray driveErrorBody(int status, const QString &reason, const QString &message = QStringLiteral("error"));

} // namespace korvane::test
