// Stands in for the system browser during sign-in: started with the consent
// address as its only argument, it asks the consent page and follows its
// redirect back to the program, then ends (0 once the program answered 200).
#include "support/drive/redirect_browser.h"

#include <QCoreApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2)
        return 2;
    korvane::test::RedirectBrowser browser;
    browser.open(QUrl(arguments.at(1)));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (browser.callbackFailed)
            QCoreApplication::exit(1);
        else if (browser.callbackStatus != 0)
            QCoreApplication::exit(browser.callbackStatus == 200 ? 0 : 1);
    });
    poll.start(20);
    // A consent page that never answers must not leave a process behind.
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(3); });
    return app.exec();
}
