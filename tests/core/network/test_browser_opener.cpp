/*
 * Checks how the configured command text decides between the system browser and a command of the
 * shop's, and what that command receives. The command is a real script that records its arguments,
 * so the process start is covered too, not just the choice of class.
 */
#include "core/network/browser_opener.h"
#include "support/fixtures.h"

#include <QFile>
#include <QtTest>

using namespace korvane;

class TestBrowserOpener : public QObject {
    Q_OBJECT

private slots:
    void theSettingChoosesTheOpener()
    {
        QVERIFY(dynamic_cast<SystemBrowserOpener *>(makeBrowserOpener(QString()).get()));
        // Text of blanks alone counts as unset.
        QVERIFY(dynamic_cast<SystemBrowserOpener *>(makeBrowserOpener(QStringLiteral("  ")).get()));
        QVERIFY(dynamic_cast<CommandBrowserOpener *>(makeBrowserOpener(QStringLiteral("/usr/bin/true")).get()));
    }

    // The address reaches the command as one argument, untouched by any shell.
    void theCommandGetsTheAddressAsItsOneArgument()
    {
        if (!QFile::exists(QStringLiteral("/bin/sh")))
            QSKIP("the command is a shell script");
        korvane::test::TempFolder temp;
        const QString out = temp.file(QStringLiteral("opened.txt"));
        const QString script = temp.file(QStringLiteral("open-browser.sh"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The rename makes the polled file appear only once it is complete. A split address would
        // raise the leading count above 1.
        file.write("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"" + out.toUtf8() + "\"\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        // A shell would cut this address at & and ;, and %20 would show any decoding on the way.
        const QUrl url(QStringLiteral("http://127.0.0.1:5000/o/oauth2/v2/auth?client_id=a&state=b;touch%20x&scope=openid%20email"));
        auto opener = makeBrowserOpener(script);
        QVERIFY(opener->open(url));
        QTRY_VERIFY(QFile::exists(out));
        QFile result(out);
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(result.readAll()), QStringLiteral("1|") + url.toString(QUrl::FullyEncoded));
    }

    void aMissingCommandReportsFailure()
    {
        // A command that cannot start must give false, not an exception.
        CommandBrowserOpener opener(QStringLiteral("/nonexistent/korvane-browser"));
        QVERIFY(!opener.open(QUrl(QStringLiteral("https://accounts.google.com/"))));
    }
};

QTEST_GUILESS_MAIN(TestBrowserOpener)
#include "test_browser_opener.moc"
