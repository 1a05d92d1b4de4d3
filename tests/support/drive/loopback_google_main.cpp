// The loopback Google on its own, for trying the program by hand: listens on
// 127.0.0.1 until it is ended, and prints the settings that point a data
// folder at it, one "key<TAB>value" a line (the browser command is the
// redirect browser given as the only argument, when one is).
//
// Troubles are asked for on standard input, one a line (`tail -f FILE |`
// keeps it open):
//   503 | 429 | 500 | 401   the next Drive request answers with that status
//   drop                    the next Drive request's connection is cut
//   token 502               the next token request answers 502
//   expire                  the access tokens given so far stop working
//   random MS               one trouble of the soak's kinds every MS ms (0: none)
//   stats                   requests seen, answered by a fault, by status
#include "support/drive/loopback_google.h"

#include "core/network/google_settings.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <map>
#include <unistd.h>

using namespace korvane::test;

namespace {

const QString kDrive = QStringLiteral("^/(upload/)?drive/v3/files");

void stats(LoopbackGoogle &google, QTextStream &out, int injected)
{
    std::map<QString, int> byKind;
    int faulted = 0;
    for (const HttpTestRequest &r : google.http().requests()) {
        const QString kind = r.path().startsWith(u"/token") ? QStringLiteral("token")
                             : r.path().contains(u"drive/v3") ? QString::fromLatin1(r.method) + QStringLiteral(" drive")
                                                            : QStringLiteral("other");
        ++byKind[kind];
        faulted += r.faulted ? 1 : 0;
    }
    out << "requests " << google.http().requests().size() << ", answered by a fault " << faulted
        << ", random troubles injected " << injected;
    for (const auto &[kind, n] : byKind)
        out << ", " << kind << ' ' << n;
    out << ", files " << google.files(LoopbackGoogle::Consent().accountId).size() << Qt::endl;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    LoopbackGoogle google;
    if (!google.start())
        return 1;
    using korvane::GoogleServiceSettings;
    QTextStream out(stdout);
    const std::pair<const char *, QString> settings[] = {
        {GoogleServiceSettings::kAuthorizeUrlKey, google.authorizeUrl().toString()},
        {GoogleServiceSettings::kTokenUrlKey, google.tokenUrl().toString()},
        {GoogleServiceSettings::kUserinfoUrlKey, google.userinfoUrl().toString()},
        {GoogleServiceSettings::kDriveApiUrlKey, google.driveApiUrl().toString()},
        {GoogleServiceSettings::kDriveUploadUrlKey, google.driveUploadUrl().toString()},
        {GoogleServiceSettings::kReachabilityUrlKey, google.reachabilityUrl().toString()},
        {"googleClientId", google.clientId()},
    };
    for (const auto &[key, value] : settings)
        out << key << '\t' << value << Qt::endl;
    if (argc > 1)
        out << GoogleServiceSettings::kBrowserCommandKey << '\t' << QString::fromLocal8Bit(argv[1]) << Qt::endl;

    const QString account = LoopbackGoogle::Consent().accountId;
    std::mt19937 random(41);
    int injected = 0;
    QTimer troubles;
    QObject::connect(&troubles, &QTimer::timeout, &app, [&] {
        out << "injected: " << google.injectRandomFault(random, account) << Qt::endl;
        ++injected;
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(chunk, n);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
            const QStringList words = QString::fromUtf8(pending.left(end)).simplified().split(u' ', Qt::SkipEmptyParts);
            if (words.isEmpty())
                continue;
            const QString &word = words.first();
            bool number = false;
            const int status = word.toInt(&number);
            if (number)
                google.http().addFault(HttpFault::withStatus(status).on({}, kDrive));
            else if (word == u"drop")
                google.http().addFault(HttpFault::drop().on({}, kDrive));
            else if (word == u"token" && words.size() > 1)
                google.http().addFault(HttpFault::withStatus(words.at(1).toInt()).on("POST", QStringLiteral("^/token$")));
            else if (word == u"expire")
                google.expireAccessTokens(account);
            else if (word == u"random" && words.size() > 1 && words.at(1).toInt() > 0)
                troubles.start(words.at(1).toInt());
            else if (word == u"random")
                troubles.stop();
            else if (word == u"stats")
                stats(google, out, injected);
            else {
                out << "unknown: " << word << Qt::endl;
                continue;
            }
            out << "ok: " << words.join(u' ') << Qt::endl;
        }
    });
    return app.exec();
}
