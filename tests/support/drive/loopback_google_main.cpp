// The loopback Google on its own, for trying the program by hand: listens on
// 127.0.0.1 until it is ended, and prints the settings that point a data
// folder at it, one "key<TAB>value" a line (the browser command is the
// redirect browser given as the only argument, when one is).
#include "support/drive/loopback_google.h"

#include "core/network/google_settings.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    korvane::test::LoopbackGoogle google;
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
    return app.exec();
}
