/*
 * Builds the set of addresses and client values that sign-in and Drive requests use. Values flow
 * from the app_settings rows through read() into fromValues(), which starts from defaults() and
 * overrides field by field. Addresses are checked on the way and one bad address rejects the whole
 * set, so no partly applied settings come out. Only after that does read() consider the
 * installation's own client.
 */
#include "core/network/google_settings.h"

#include "core/database/database.h"
#include "core/network/http_call.h"
#include "core/utils/json.h"

#include <QStringList>

namespace korvane {

GoogleServiceSettings GoogleServiceSettings::defaults()
{
    // The client id, client secret and browser command stay empty here; only settings or the
    // installation fill them.
    GoogleServiceSettings s;
    s.authorizeUrl = QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"));
    s.tokenUrl = QUrl(QStringLiteral("https://oauth2.googleapis.com/token"));
    s.userinfoUrl = QUrl(QStringLiteral("https://openidconnect.googleapis.com/v1/userinfo"));
    s.driveApiUrl = QUrl(QStringLiteral("https://www.googleapis.com/drive/v3/"));
    s.driveUploadUrl = QUrl(QStringLiteral("https://www.googleapis.com/upload/drive/v3/"));
    s.reachabilityUrl = QUrl(QStringLiteral("https://www.googleapis.com/discovery/v1/apis/drive/v3/rest"));
    return s;
}

bool GoogleServiceSettings::isAcceptedAddress(const QUrl &url)
{
    return isAcceptedServiceAddress(url);
}

namespace {

// A setting holds JSON text; a plain text value is taken as it is.
QString settingText(const QString &stored)
{
    // Text in JSON quotes loses them, so "abc" with its quotes gives abc. Text that does not
    // parse, or parses to something other than a string, such as 123, is kept as written. Both
    // paths trim, so a blank value ends up empty and counts as not set.
    QString error;
    const JsonValue value = parseJson(stored, &error);
    if (error.isEmpty() && value.isString())
        return value.toString().trimmed();
    return stored.trimmed();
}

} // namespace

Result<GoogleServiceSettings> GoogleServiceSettings::fromValues(const QHash<QString, QString> &values)
{
    GoogleServiceSettings s = defaults();
    struct Address {
        const char *key;
        QUrl GoogleServiceSettings::*field;
        bool directory; // a base under which paths are resolved
    };
    // Each row ties a setting key to the field it fills. A new address needs a row here and its
    // key in the list in read(), or the stored value never arrives.
    const Address addresses[] = {
        {kAuthorizeUrlKey, &GoogleServiceSettings::authorizeUrl, false},
        {kTokenUrlKey, &GoogleServiceSettings::tokenUrl, false},
        {kUserinfoUrlKey, &GoogleServiceSettings::userinfoUrl, false},
        {kDriveApiUrlKey, &GoogleServiceSettings::driveApiUrl, true},
        {kDriveUploadUrlKey, &GoogleServiceSettings::driveUploadUrl, true},
        {kReachabilityUrlKey, &GoogleServiceSettings::reachabilityUrl, false},
    };
    for (const Address &a : addresses) {
        const QString text = settingText(values.value(QString::fromLatin1(a.key)));
        if (text.isEmpty())
            continue;
        // Strict parsing makes a malformed address invalid instead of repairing it, and the check
        // below then refuses it.
        QUrl url(text, QUrl::StrictMode);
        if (!isAcceptedAddress(url)) {
            return ValidationFailure(QStringLiteral("O endereço da definição \"%1\" não é válido: use https ou "
                                                    "http apenas em 127.0.0.1.")
                                         .arg(QString::fromLatin1(a.key)));
        }
        // Resolving a relative path replaces whatever follows the last slash of the base: "files"
        // against /drive/v3 gives /drive/files, but against /drive/v3/ it gives /drive/v3/files.
        if (a.directory && !url.path().endsWith(QLatin1Char('/')))
            url.setPath(url.path() + QLatin1Char('/'));
        s.*(a.field) = url;
    }
    s.clientId = settingText(values.value(QString::fromLatin1(kClientIdKey)));
    s.clientSecret = settingText(values.value(QString::fromLatin1(kClientSecretKey)));
    s.browserCommand = settingText(values.value(QString::fromLatin1(kBrowserCommandKey)));
    return s;
}

Result<GoogleServiceSettings> GoogleServiceSettings::read(Database &db, const QString &installationClientId,
                                                          const QString &installationClientSecret)
{
    const QStringList keys = {QString::fromLatin1(kAuthorizeUrlKey),  QString::fromLatin1(kTokenUrlKey),
                              QString::fromLatin1(kUserinfoUrlKey),   QString::fromLatin1(kClientIdKey),
                              QString::fromLatin1(kClientSecretKey),  QString::fromLatin1(kDriveApiUrlKey),
                              QString::fromLatin1(kDriveUploadUrlKey), QString::fromLatin1(kReachabilityUrlKey),
                              QString::fromLatin1(kBrowserCommandKey)};
    QHash<QString, QString> values;
    try {
        const auto rows = db.select(QStringLiteral("SELECT key, value_json FROM app_settings WHERE key LIKE 'google.%'"));
        for (const auto &row : rows) {
            // The LIKE pattern matches any key that starts with "google.", so rows outside the
            // list are dropped here.
            const QString key = row.text(u"key");
            if (keys.contains(key))
                values.insert(key, row.text(u"value_json"));
        }
    } catch (...) {
        return StorageFailure(QStringLiteral("Não foi possível ler as definições do Google."),
                              std::current_exception());
    }
    Result<GoogleServiceSettings> settings = fromValues(values);
    // The pair is replaced as a whole: with a stored secret but no stored id, the stored secret is
    // overwritten too, so an id never goes out with another client's secret. Success is tested
    // first because a failure has no value to look into.
    if (settings.isSuccess() && settings.value().clientId.isEmpty()) {
        settings.value().clientId = installationClientId.trimmed();
        settings.value().clientSecret = installationClientSecret.trimmed();
    }
    return settings;
}

} // namespace korvane
