/*
 * Runs the whole Google sign-in against a loopback server, with a scripted browser in place of the
 * person's. DesktopGoogleAuth opens the consent address through the opener, the browser follows
 * the redirect back to the flow's own local listener, and the code is exchanged for tokens; the
 * grant ends up in an in-memory storage the tests can inspect. Reconnecting starts from that
 * stored grant and needs no browser. The tests bend one part at a time, such as the consent, the
 * callback or the token answer, and then check the message, the stored grant and the requests
 * sent. The last one goes through GoogleDriveAuthService, which wraps the same flow in sessions.
 */
#include "core/network/bearer_client.h"
#include "core/network/browser_opener.h"
#include "core/network/desktop_google_auth.h"
#include "core/network/drive_api_client.h"
#include "core/network/drive_errors.h"
#include "core/network/google_drive_auth_service.h"
#include "core/network/http_call.h"
#include "core/network/vault_secrets.h"
#include "support/drive/future_wait.h"
#include "support/drive/loopback_google.h"
#include "support/drive/loopback_settings.h"
#include "support/drive/redirect_browser.h"

#include <QNetworkReply>
#include <QtTest>

using namespace korvane;
using namespace korvane::test;
using namespace std::chrono_literals;

namespace {

// The tests read and seed the storage directly under this key, so it has to equal the one the
// sign-in code writes. If they differed, the checks that nothing was stored would pass without
// proving anything.
const QString kGrantKey = QStringLiteral("korvane.drive.v2.oauth");

// The person's browser, played by the test.
class TestBrowserOpener : public BrowserOpener {
public:
    explicit TestBrowserOpener(RedirectBrowser &browser) : browser_(browser) {}
    // The address is recorded before anything else, so an opening that is then refused is counted
    // too. refuse acts as a browser that cannot be started, while stayAway reports success and
    // never visits the page, which leaves the flow waiting for its callback.
    bool open(const QUrl &url) override
    {
        opened.append(url);
        if (refuse)
            return false;
        if (!stayAway)
            browser_.open(url);
        return true;
    }
    bool refuse = false;
    bool stayAway = false; // never visits the consent page
    QList<QUrl> opened;

private:
    RedirectBrowser &browser_;
};

// The order of the members matters: the opener keeps a reference to browser, and secrets is built
// from storage, so each must come after what it uses. auth is last and therefore destroyed first.
// It is made in the constructor body because the settings need the server's addresses, which exist
// only after start().
struct Fixture {
    LoopbackGoogle google;
    RedirectBrowser browser;
    std::shared_ptr<TestBrowserOpener> opener = std::make_shared<TestBrowserOpener>(browser);
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    std::shared_ptr<SecureVaultSecrets> secrets = std::make_shared<SecureVaultSecrets>(storage);
    GoogleServiceSettings settings;
    std::unique_ptr<DesktopGoogleAuth> auth;

    explicit Fixture(GoogleAuthLimits limits = {})
    {
        if (!google.start())
            qFatal("loopback server did not start");
        settings = loopbackSettings(google);
        auth = std::make_unique<DesktopGoogleAuth>(secrets, settings, opener, limits);
    }

    // Builds a new sign-in object over the same storage, so a grant already kept is still there.
    // Tests call it after changing settings and before they connect.
    void remake(GoogleAuthLimits limits = {}) { auth = std::make_unique<DesktopGoogleAuth>(secrets, settings, opener, limits); }

    QString grant() const { return storage->value(kGrantKey); }

    // Signs in through the browser and returns the identity.
    GoogleIdentity signIn()
    {
        auto connected = auth->connect();
        if (!waitFor(connected))
            qFatal("sign-in did not end");
        // A sign-in that ended in an error throws it here, so tests that use this helper also fail
        // when the flow does.
        return connected.result();
    }
};

// The token request's body is a form, which has the same shape as a query. Full decoding undoes
// the percent encoding, so a redirect address can be compared with the one in the consent request.
QString tokenBody(const HttpTestRequest &request, const char *field)
{
    return QUrlQuery(QString::fromUtf8(request.body)).queryItemValue(QString::fromLatin1(field), QUrl::FullyDecoded);
}

// Qt's message handler is a plain function without an object, so what it collects and the handler
// it replaced have to be globals.
QStringList capturedLog;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    capturedLog.append(message);
    // Passed on so that messages still reach the test's normal output while they are being
    // recorded.
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

class TestGoogleSignIn : public QObject {
    Q_OBJECT

private slots:
    void signsInThroughTheBrowser()
    {
        Fixture f;
        LoopbackGoogle::Consent consent;
        consent.accountId = QStringLiteral("sub-123");
        consent.email = QStringLiteral("dona@loja.co.mz");
        f.google.setConsent(consent);
        const GoogleIdentity who = f.signIn();
        QCOMPARE(who.accountId, QStringLiteral("sub-123"));
        QCOMPARE(who.email, QStringLiteral("dona@loja.co.mz"));
        QVERIFY(who.token.startsWith(QLatin1String("ya29.")));

        // The consent request, parameter by parameter and in order.
        const QUrlQuery asked = f.google.lastAuthorization();
        QStringList names;
        for (const auto &item : asked.queryItems())
            names.append(item.first);
        // Compared as a list, so an extra, missing or moved parameter fails as well.
        QCOMPARE(names, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "state", "access_type",
                                     "prompt", "code_challenge", "code_challenge_method"}));
        auto value = [&](const char *n) { return asked.queryItemValue(QString::fromLatin1(n), QUrl::FullyDecoded); };
        QCOMPARE(value("client_id"), f.google.clientId());
        // The port is left open because the local listener's port can differ from run to run; the
        // address itself must be the numeric loopback one.
        QVERIFY(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/oauth2callback$")).match(value("redirect_uri")).hasMatch());
        QCOMPARE(value("response_type"), QStringLiteral("code"));
        QCOMPARE(value("scope"), QStringLiteral("openid email https://www.googleapis.com/auth/drive.appdata"));
        QCOMPARE(value("state").size(), 43);
        // Offline access together with the consent prompt is what makes Google hand out a refresh
        // token, even to an account that has agreed before.
        QCOMPARE(value("access_type"), QStringLiteral("offline"));
        QCOMPARE(value("prompt"), QStringLiteral("consent select_account"));
        // A SHA-256 digest has 32 bytes, or 256 bits; at 6 bits a character, unpadded base64url
        // needs 43.
        QCOMPARE(value("code_challenge").size(), 43);
        QCOMPARE(value("code_challenge_method"), QStringLiteral("S256"));

        // The browser got the page, and the code went with its verifier.
        QTRY_COMPARE(f.browser.callbackStatus, 200);
        QVERIFY(f.browser.callbackBody.contains("<title>Korvane</title>"));
        QVERIFY(f.browser.callbackBody.contains("<p>Pode voltar ao Korvane.</p>"));
        const auto exchange = f.google.http().requestsTo("POST", QStringLiteral("/token"));
        QCOMPARE(exchange.size(), 1);
        QCOMPARE(tokenBody(exchange[0], "grant_type"), QStringLiteral("authorization_code"));
        // The challenge is worked out again from the verifier that was posted. Equality proves
        // that both belong to the same flow, which is what the server checks before it accepts the
        // code.
        QCOMPARE(DesktopGoogleAuth::codeChallenge(tokenBody(exchange[0], "code_verifier")), value("code_challenge"));
        // OAuth wants the very same redirect address in the exchange as in the consent request.
        QCOMPARE(tokenBody(exchange[0], "redirect_uri"), value("redirect_uri"));
        // Without a secret the field must be left out, not sent empty.
        QVERIFY(!QUrlQuery(QString::fromUtf8(exchange[0].body)).hasQueryItem(QStringLiteral("client_secret")));

        // The grant is kept; the access token is not.
        const QString refresh = f.google.refreshTokens(QStringLiteral("sub-123")).value(0);
        QVERIFY(!refresh.isEmpty());
        // The whole text is compared, so an added member or another order of the keys shows up
        // here.
        QCOMPARE(f.grant(), QStringLiteral("{\"refreshToken\":\"%1\",\"clientId\":\"%2\",\"accountId\":\"sub-123\"}")
                                .arg(refresh, f.google.clientId()));
        QVERIFY(!f.grant().contains(who.token));

        // The loopback server is gone with the flow.
        const RedirectBrowser::Page late = f.browser.get(f.browser.callback, 2000);
        // Status 0 means that no HTTP answer came: nothing listens on that port any more.
        QCOMPARE(late.status, 0);
    }

    void sendsTheClientSecretWhenOneIsSet()
    {
        Fixture f;
        f.google.requireClientSecret(QStringLiteral("GOCSPX-test-secret-0123456789abcd"));
        f.settings.clientSecret = QStringLiteral("GOCSPX-test-secret-0123456789abcd");
        f.remake();
        QCOMPARE(f.signIn().accountId, QStringLiteral("account-1"));
        // value(0) gives an empty request if none was sent, so the comparison fails cleanly and
        // nothing is read out of range.
        QCOMPARE(tokenBody(f.google.http().requestsTo("POST", QStringLiteral("/token")).value(0), "client_secret"),
                 f.settings.clientSecret);
    }

    void strayRequestsGet400AndTheFlowWaits_data()
    {
        QTest::addColumn<QString>("stray"); // made from the real callback
        QTest::newRow("wrong state") << QStringLiteral("state=forged");
        QTest::newRow("no state") << QStringLiteral("no-state");
        QTest::newRow("another path") << QStringLiteral("/favicon.ico");
    }

    void strayRequestsGet400AndTheFlowWaits()
    {
        QFETCH(QString, stray);
        Fixture f;
        // The browser goes through the consent but stops at the redirect and keeps its address.
        // The test can then send altered forms of it before the real one.
        f.browser.followCallback = false;
        auto connected = f.auth->connect();
        QTRY_VERIFY(f.browser.callback.isValid());

        QUrl bad = f.browser.callback;
        QUrlQuery query(bad);
        // Each case spoils one thing. The path case keeps the valid state and code, so it is
        // refused for its path alone; the other two keep path and code and touch only the state.
        if (stray.startsWith(QLatin1Char('/'))) {
            bad.setPath(stray);
        } else if (stray == QLatin1String("no-state")) {
            query.removeAllQueryItems(QStringLiteral("state"));
            bad.setQuery(query);
        } else {
            query.removeAllQueryItems(QStringLiteral("state"));
            query.addQueryItem(QStringLiteral("state"), QStringLiteral("forged"));
            bad.setQuery(query);
        }
        const RedirectBrowser::Page page = f.browser.get(bad);
        QCOMPARE(page.status, 400);
        QVERIFY(page.body.isEmpty());
        // A forged or stray request must neither end the flow nor use up the code, so no exchange
        // has been sent yet and the real callback below still succeeds.
        QVERIFY(!connected.isFinished());
        QCOMPARE(f.google.http().requestsTo("POST", QStringLiteral("/token")).size(), 0);

        QCOMPARE(f.browser.get(f.browser.callback).status, 200);
        QVERIFY(waitFor(connected));
        QCOMPARE(connected.result().accountId, QStringLiteral("account-1"));
    }

    void aReloadedCallbackChangesNothing()
    {
        Fixture f;
        f.browser.followCallback = false;
        // The slow token answer keeps the flow open, so the reload arrives while the first
        // exchange is still under way.
        f.google.http().addFault(HttpFault::delay(400).on("POST", QStringLiteral("^/token$")));
        auto connected = f.auth->connect();
        QTRY_VERIFY(f.browser.callback.isValid());
        const RedirectBrowser::Page first = f.browser.get(f.browser.callback);
        const RedirectBrowser::Page reload = f.browser.get(f.browser.callback);
        QCOMPARE(first.status, 200);
        QCOMPARE(reload.status, 200);
        QCOMPARE(reload.body, first.body);
        QVERIFY(waitFor(connected));
        QCOMPARE(errorText(connected), QString());
        // A code is good for one exchange. A second one for the reload would be refused and could
        // spoil a sign-in that was going well.
        QCOMPARE(f.google.http().requestsTo("POST", QStringLiteral("/token")).size(), 1);
    }

    void failedSignInsStoreNothing_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<QString>("message");
        QTest::newRow("consent refused") << 0 << QStringLiteral("A autorização Google foi cancelada.");
        QTest::newRow("no offline access") << 1 << QStringLiteral("Autorize o acesso offline ao Google Drive e tente novamente.");
        QTest::newRow("Drive folder not granted") << 2 << QStringLiteral("É necessário autorizar a pasta privada do Korvane no Drive.");
        // The brackets hold the error and its description, joined by a colon. The row with neither
        // member shows that they are then left empty, not filled with the raw body.
        QTest::newRow("exchange refused with JSON") << 3 << QStringLiteral("A Google recusou a autorização (invalid_grant: Bad Request).");
        // Google's own passing trouble: said to be temporary, with its detail.
        QTest::newRow("exchange failing with 502") << 4
                                                   << QString::fromUtf8(kGoogleUnavailableMessage).arg(QStringLiteral("resposta HTTP 502"));
        QTest::newRow("exchange refused with neither member") << 5 << QStringLiteral("A Google recusou a autorização ().");
        QTest::newRow("account not verified") << 6 << QStringLiteral("Não foi possível verificar a conta Google.");
        QTest::newRow("browser cannot open") << 7 << QStringLiteral("Não foi possível abrir o navegador para ligar o Google Drive.");
        QTest::newRow("no OAuth client configured") << 8 << QStringLiteral("A ligação ao Google Drive não está configurada neste computador.");
    }

    void failedSignInsStoreNothing()
    {
        QFETCH(int, scenario);
        QFETCH(QString, message);
        Fixture f;
        LoopbackGoogle::Consent consent;
        // The numbers are those of the data rows. Cases 0 to 2 change only the consent, which is
        // why it is handed to the server after the switch.
        switch (scenario) {
        case 0: consent.deny = true; break;
        case 1: consent.offline = false; break;
        case 2: consent.scope = QStringLiteral("openid email"); break;
        case 3:
            f.google.http().addFault(HttpFault::withStatus(400, "{\"error\":\"invalid_grant\",\"error_description\":\"Bad Request\"}")
                                         .on("POST", QStringLiteral("^/token$")));
            break;
        case 4: f.google.http().addFault(HttpFault::withStatus(502, "<html>Bad Gateway</html>").on("POST", QStringLiteral("^/token$"))); break;
        case 5: f.google.http().addFault(HttpFault::withStatus(400, "{\"code\":400}").on("POST", QStringLiteral("^/token$"))); break;
        // The exchange has already succeeded in this case and just the account lookup fails. That
        // nothing is stored shows that the grant is written only once the account is known.
        case 6: f.google.http().addFault(HttpFault::withStatus(500, "{}").on("GET", QStringLiteral("^/v1/userinfo$"))); break;
        case 7: f.opener->refuse = true; break;
        case 8:
            f.settings.clientId.clear();
            f.remake();
            break;
        }
        f.google.setConsent(consent);
        auto connected = f.auth->connect();
        QVERIFY(waitFor(connected));
        // The 502 alone is reported as Google being unavailable, so callers can tell a passing
        // failure from a refusal.
        QVERIFY(scenario == 4 ? failedWith<GoogleUnavailableError>(connected) : failedWith<StateError>(connected));
        QCOMPARE(errorText(connected), message);
        // Asks for the key itself, as an empty value left behind would count as stored.
        QVERIFY(!f.storage->contains(kGrantKey));
        // Without a client id the flow ends before any consent page is shown.
        if (scenario == 8)
            QCOMPARE(f.opener->opened.size(), 0);
    }

    void aGrantWithoutScopeIsAccepted()
    {
        Fixture f;
        LoopbackGoogle::Consent consent;
        // A token answer may leave out the scope when it is the one asked for, so silence counts
        // as granted. This differs from the case above where a scope is named and lacks the Drive
        // folder.
        consent.omitScope = true;
        f.google.setConsent(consent);
        QCOMPARE(f.signIn().accountId, QStringLiteral("account-1"));
    }

    void noReturnFromTheBrowserTimesOut()
    {
        // The first limit ends the wait for the browser after 300 ms. The test itself waits up to
        // 30000 ms, so what it sees is the flow's own timeout.
        Fixture f({300ms, 30s});
        f.opener->stayAway = true;
        auto connected = f.auth->connect();
        QVERIFY(waitFor(connected, 30000));
        QVERIFY(failedWith<TimeoutError>(connected));
        QCOMPARE(f.opener->opened.size(), 1);
        // The server is closed after the failure too.
        const QUrlQuery asked(f.opener->opened.first());
        const QUrl redirect(asked.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        QCOMPARE(f.browser.get(redirect, 2000).status, 0);
    }

    void reconnectsSilentlyFromTheStoredGrant()
    {
        Fixture f;
        const GoogleIdentity first = f.signIn();
        const QString grant = f.grant();
        auto again = f.auth->reconnect();
        QVERIFY(waitFor(again));
        const std::optional<GoogleIdentity> who = again.result();
        QVERIFY(who.has_value());
        QCOMPARE(who->accountId, first.accountId);
        // A fresh access token was fetched, while the stored grant stays the same text.
        QVERIFY(who->token != first.token);
        QCOMPARE(f.grant(), grant);
        // The sign-in made a POST to the same path earlier, so the refresh is the last one.
        const auto refresh = f.google.http().requestsTo("POST", QStringLiteral("/token")).last();
        QCOMPARE(tokenBody(refresh, "grant_type"), QStringLiteral("refresh_token"));
        // The one opening belongs to the first sign-in.
        QCOMPARE(f.opener->opened.size(), 1);
    }

    void nothingUsableStoredGivesNone_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::newRow("nothing") << std::optional<QString>();
        // Empty text is what a disconnect or a revoked grant leaves behind, so it has to read as
        // no grant and not as damaged data.
        QTest::newRow("empty text") << std::optional<QString>(QString());
        // A refresh token works only with the client it was issued to. One kept for another client
        // id is passed over without asking Google.
        QTest::newRow("another client's grant") << std::optional<QString>(
            QStringLiteral("{\"refreshToken\":\"1//x\",\"clientId\":\"other.apps\",\"accountId\":\"a\"}"));
    }

    void nothingUsableStoredGivesNone()
    {
        QFETCH(std::optional<QString>, stored);
        Fixture f;
        if (stored)
            QVERIFY(waitFor(f.storage->write(kGrantKey, *stored)));
        auto again = f.auth->reconnect();
        QVERIFY(waitFor(again));
        QVERIFY(!again.result().has_value());
        // All the rows are decided from the storage alone.
        QCOMPARE(f.google.http().requests().size(), 0);
    }

    void aRevokedGrantIsForgotten()
    {
        Fixture f;
        f.signIn();
        f.google.revokeRefreshTokens(QStringLiteral("account-1"));
        auto again = f.auth->reconnect();
        QVERIFY(waitFor(again));
        QCOMPARE(errorText(again), QStringLiteral("A autorização Google expirou ou foi revogada (invalid_grant: Token has "
                                                  "been expired or revoked.). Volte a ligar a conta."));
        // The grant is forgotten by writing empty text; the key itself stays.
        QVERIFY(f.storage->contains(kGrantKey));
        QCOMPARE(f.grant(), QString());
        const int requests = int(f.google.http().requests().size());
        auto after = f.auth->reconnect();
        QVERIFY(waitFor(after));
        QVERIFY(!after.result().has_value());
        // The second attempt finds nothing to use and ends without a request, so a dead grant is
        // reported once and not sent to Google again.
        QCOMPARE(f.google.http().requests().size(), requests);
    }

    // A passing failure of Google's must not sign the shop out; a server
    // error or a pause asked for says it is temporary, with Google's detail.
    void aPassingRefreshFailureKeepsTheGrant_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QString temporary = QString::fromUtf8(kGoogleUnavailableMessage);
        // Without a JSON body the HTTP status serves as the detail. The 500 row has one, so its
        // error member is shown in place of the status.
        QTest::newRow("502 without JSON") << 502 << QByteArray("Bad Gateway") << temporary.arg(QStringLiteral("resposta HTTP 502"));
        QTest::newRow("503 without JSON") << 503 << QByteArray("Service Unavailable") << temporary.arg(QStringLiteral("resposta HTTP 503"));
        QTest::newRow("500 with JSON") << 500 << QByteArray("{\"error\":\"internal_failure\"}") << temporary.arg(QStringLiteral("internal_failure"));
        QTest::newRow("429") << 429 << QByteArray("{\"error\":\"rate_limit_exceeded\",\"error_description\":\"Slow down\"}")
                             << temporary.arg(QStringLiteral("rate_limit_exceeded: Slow down"));
        // This refusal is about the client and not the grant, so the grant stays, yet the message
        // does not call the trouble temporary.
        QTest::newRow("401 invalid_client") << 401 << QByteArray("{\"error\":\"invalid_client\"}")
                                            << QStringLiteral("A Google recusou a autorização (invalid_client).");
    }

    void aPassingRefreshFailureKeepsTheGrant()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        Fixture f;
        f.signIn();
        const QString grant = f.grant();
        // The fault is used up by one request. The second reconnect below therefore reaches the
        // normal token endpoint and has to succeed with the kept grant.
        f.google.http().addFault(HttpFault::withStatus(status, body).on("POST", QStringLiteral("^/token$")));
        auto failed = f.auth->reconnect();
        QVERIFY(waitFor(failed));
        QCOMPARE(errorText(failed), message);
        QCOMPARE(f.grant(), grant);
        auto again = f.auth->reconnect();
        QVERIFY(waitFor(again));
        QVERIFY(again.result().has_value());
    }

    void anotherAccountBehindTheGrantIsRefused()
    {
        Fixture f;
        f.signIn();
        // The server now ties the stored refresh token to account-2, while the grant still records
        // account-1. The refresh itself works, so only the comparison of the two accounts can stop
        // the shop from carrying on in someone else's Drive.
        f.google.moveRefreshToken(f.google.refreshTokens(QStringLiteral("account-1")).value(0), QStringLiteral("account-2"));
        auto again = f.auth->reconnect();
        QVERIFY(waitFor(again));
        QCOMPARE(errorText(again), QStringLiteral("A identidade da conta Google mudou. Volte a ligar a conta."));
    }

    void disconnectForgetsTheGrant()
    {
        Fixture f;
        f.signIn();
        QVERIFY(waitFor(f.auth->disconnect()));
        QCOMPARE(f.grant(), QString());
        auto again = f.auth->reconnect();
        QVERIFY(waitFor(again));
        // After a disconnect, reconnecting gives no identity and no error, as on a computer that
        // never signed in.
        QVERIFY(!again.result().has_value());
    }

    // Whatever Google echoes back, no token or secret reaches a message or a log line.
    void secretsStayOutOfMessagesAndLogs()
    {
        Fixture f;
        f.google.requireClientSecret(QStringLiteral("GOCSPX-very-secret-client-000000000"));
        f.settings.clientSecret = QStringLiteral("GOCSPX-very-secret-client-000000000");
        f.remake();
        capturedLog.clear();
        // Installed before the sign-in so that the lines of the successful flow are searched as
        // well as those of the failures.
        previousHandler = qInstallMessageHandler(captureMessage);

        const GoogleIdentity who = f.signIn();
        const QString refresh = f.google.refreshTokens(QStringLiteral("account-1")).value(0);
        // The answer puts the refresh token and the client secret into its description. Each has
        // to come out as *** in the message, which keeps the words around them.
        const QString echo = QStringLiteral("{\"error\":\"invalid_grant\",\"error_description\":\"bad %1 for %2\"}")
                                 .arg(refresh, f.settings.clientSecret);
        f.google.http().addFault(HttpFault::withStatus(400, echo.toUtf8()).on("POST", QStringLiteral("^/token$")));
        auto refused = f.auth->reconnect();
        QVERIFY(waitFor(refused));
        const QString message = errorText(refused);

        // An exchange whose error echoes the code and verifier back.
        f.browser.followCallback = false;
        // signIn() left its own callback here. Unless it is cleared, the wait below would end at
        // once with the old address and its spent code.
        f.browser.callback = QUrl();
        auto second = f.auth->connect();
        QTRY_VERIFY(f.browser.callback.isValid());
        const QString code = QUrlQuery(f.browser.callback).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
        f.google.http().addFault(HttpFault::withStatus(400, QStringLiteral("{\"error\":\"invalid_request\",\"error_description\":\"code %1\"}")
                                                                .arg(code).toUtf8())
                                     .on("POST", QStringLiteral("^/token$")));
        // Delivers the code, which starts the exchange that meets the fault. The page itself does
        // not matter here.
        f.browser.get(f.browser.callback);
        QVERIFY(waitFor(second));
        const QString secondMessage = errorText(second);

        // The old handler goes back before the checks, so capturedLog no longer grows while it is
        // searched.
        qInstallMessageHandler(previousHandler);
        previousHandler = nullptr;

        QVERIFY2(message.startsWith(QStringLiteral("A autorização Google expirou ou foi revogada (invalid_grant: bad *** for ***)")),
                 qPrintable(message));
        QCOMPARE(secondMessage, QStringLiteral("A Google recusou a autorização (invalid_request: code ***)."));
        // Both messages and every recorded line are searched for all four values, including the
        // access token, which neither faulty answer echoed.
        for (const QString &secret : {refresh, f.settings.clientSecret, who.token, code}) {
            QVERIFY(!message.contains(secret));
            QVERIFY(!secondMessage.contains(secret));
            for (const QString &line : capturedLog)
                QVERIFY2(!line.contains(secret), qPrintable(line));
        }
    }

    void codeChallengeIsS256()
    {
        // The example pair of the PKCE standard.
        QCOMPARE(DesktopGoogleAuth::codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
                 QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
        const QString a = DesktopGoogleAuth::randomToken();
        const QString b = DesktopGoogleAuth::randomToken();
        QVERIFY(a != b);
        for (const QString &token : {a, b}) {
            // 43 characters is the shortest verifier PKCE allows, and the letters, digits, - and _
            // need no percent encoding in an address or a form.
            QCOMPARE(token.size(), 43);
            QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$")).match(token).hasMatch());
            QCOMPARE(DesktopGoogleAuth::codeChallenge(token).size(), 43);
        }
    }

    void theServiceHandsOutSessionsWithTheirOwnClient()
    {
        Fixture f;
        GoogleDriveAuthService &service = GoogleDriveAuthService::instance();
        // The service is one instance for the whole process, so it has to be pointed at this
        // fixture's storage, settings and opener before it is used.
        service.configure(f.secrets, f.settings, f.opener);

        auto connected = service.connect();
        QVERIFY(waitFor(connected));
        const GoogleDriveSession session = connected.result();
        QCOMPARE(session.accountId, QStringLiteral("account-1"));
        QCOMPARE(session.email, QStringLiteral("dono@example.com"));
        QVERIFY(session.client);
        QCOMPARE(session.driveApiUrl, f.google.driveApiUrl());

        // Every request of the session carries its token, replacing any other.
        f.google.putFile(QStringLiteral("account-1"), QStringLiteral("korvane-v2-claim-a.json"), "{}");
        // The relative address resolves under the API base because that base ends in a slash.
        QNetworkRequest request(f.google.driveApiUrl().resolved(QUrl(QStringLiteral("files?spaces=appDataFolder"))));
        // The caller's own header is there to be overwritten; if it went out as it is, the server
        // would answer 401.
        request.setRawHeader("Authorization", "Bearer stale");
        QFuture<HttpResponse> listed = awaitReply(session.client->send(request, "GET"));
        QVERIFY(waitFor(listed));
        QCOMPARE(listed.result().status, 200);
        QVERIFY(listed.result().body.contains("korvane-v2-claim-a.json"));

        auto silent = service.reconnectSilently();
        QVERIFY(waitFor(silent));
        QVERIFY(silent.result().has_value());
        // Sessions do not share a client, so closing one, as below, leaves the other working.
        QVERIFY(silent.result()->client != session.client);

        session.client->close();
        // On a closed client send() throws at once and returns no reply to wait for.
        QVERIFY_THROWS_EXCEPTION(TransportError, session.client->send(request, "GET"));
        // The other session's client still works.
        DriveApiClient drive(silent.result()->client, silent.result()->driveApiUrl, silent.result()->driveUploadUrl);
        DriveListRequest listing;
        listing.query = QStringLiteral("name contains 'korvane-' and trashed = false");
        auto page = drive.list(listing);
        QVERIFY(waitFor(page));
        QCOMPARE(page.result().files.size(), 1);

        // Its token expired mid-run: renewed from the stored grant, silently.
        f.google.expireAccessTokens(QStringLiteral("account-1"));
        // The same client is used again, so the renewal happens inside the call and the caller
        // sees just the listing.
        auto renewed = drive.list(listing);
        QVERIFY(waitFor(renewed));
        QCOMPARE(renewed.result().files.size(), 1);
        // A grant Google refuses: reconnecting is the advice, and the grant goes.
        f.google.expireAccessTokens(QStringLiteral("account-1"));
        f.google.revokeRefreshTokens(QStringLiteral("account-1"));
        auto refused = drive.list(listing);
        QVERIFY(waitFor(refused));
        // Only the ending is compared, as Google's own detail comes before the advice.
        QVERIFY(errorText(refused).endsWith(QStringLiteral("Volte a ligar a conta.")));
        QCOMPARE(f.grant(), QString());
        silent.result()->client->close();

        // The grant is already gone at this point, so disconnecting must also succeed with nothing
        // left to forget.
        QVERIFY(waitFor(service.disconnect()));
        auto none = service.reconnectSilently();
        QVERIFY(waitFor(none));
        QVERIFY(!none.result().has_value());
    }
};

QTEST_GUILESS_MAIN(TestGoogleSignIn)
#include "test_google_sign_in.moc"
