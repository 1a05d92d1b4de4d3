/*
 * Checks how InstallationSettings reads installation.ini and where it looks for it. Most tests
 * write a small file into a temporary folder through write, load it and compare the values,
 * covering a missing file, a full one and addresses that must be dropped. The last test touches no
 * file: it feeds a made-up environment to DatabaseLocation and compares the resulting path.
 */
#include "core/security/services/installation_settings.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

class TestInstallationSettings : public QObject {
    Q_OBJECT

private:
    // The QFile closes when this returns, so the text is on disk before the caller loads the path.
    static QString write(const TempFolder &folder, const QByteArray &text)
    {
        const QString path = folder.file(QStringLiteral("installation.ini"));
        QFile file(path);
        // QVERIFY returns without a value and cannot be used in a function that returns a QString,
        // so a failed open aborts the run.
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the settings file");
        file.write(text);
        return path;
    }

private slots:
    void missingFileGivesDefaults()
    {
        TempFolder folder;
        const auto settings = InstallationSettings::load(folder.file(QStringLiteral("absent.ini")));
        // No seller PIN is built in: one everybody knows opens the till to anyone.
        QCOMPARE(settings.defaultSellerPin(), QString());
        QVERIFY(settings.makerWebsiteUrl().isEmpty());
        QVERIFY(settings.makerWebsiteHost().isEmpty());
        QVERIFY(settings.updateServiceUrl().isEmpty());
        QVERIFY(settings.googleClientId().isEmpty());
    }

    void valuesComeFromTheFile()
    {
        TempFolder folder;
        // The PIN has to stay text, since as a number 0042 would become 42. The blanks around the
        // client id are there to be trimmed.
        const QString path = write(folder, "defaultSellerPin=0042\nmakerWebsiteUrl=https://maker.example/sobre\n"
                                           "updateServiceUrl=https://downloads.maker.example\n"
                                           "googleClientId= loja.apps.example \ngoogleClientSecret=GOCSPX-xyz\n");
        const auto settings = InstallationSettings::load(path);
        QCOMPARE(settings.defaultSellerPin(), QStringLiteral("0042"));
        QCOMPARE(settings.makerWebsiteUrl(), QUrl(QStringLiteral("https://maker.example/sobre")));
        QCOMPARE(settings.makerWebsiteHost(), QStringLiteral("maker.example"));
        QCOMPARE(settings.updateServiceUrl(), QUrl(QStringLiteral("https://downloads.maker.example")));
        QCOMPARE(settings.googleClientId(), QStringLiteral("loja.apps.example"));
        QCOMPARE(settings.googleClientSecret(), QStringLiteral("GOCSPX-xyz"));
    }

    void onlyWebAddressesAreKept_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("kept");
        QTest::newRow("https") << QByteArray("https://maker.example") << true;
        QTest::newRow("http") << QByteArray("http://maker.example/x") << true;
        QTest::newRow("local file") << QByteArray("file:///C:/Windows/system32/calc.exe") << false;
        QTest::newRow("other scheme") << QByteArray("javascript:alert(1)") << false;
        // This one has an accepted scheme, so only the empty host can rule it out.
        QTest::newRow("no host") << QByteArray("https://") << false;
        QTest::newRow("not an address") << QByteArray("maker website") << false;
    }

    void onlyWebAddressesAreKept()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, kept);
        TempFolder folder;
        const auto settings = InstallationSettings::load(write(folder, "makerWebsiteUrl=" + value + "\n"));
        // A rejected address reads as an empty URL, the same as one that was never set, and
        // loading still goes through.
        QCOMPARE(!settings.makerWebsiteUrl().isEmpty(), kept);
        QCOMPARE(settings.defaultSellerPin(), QString());
    }

    void fileLivesBesideTheDataFolder()
    {
        DatabaseLocation where;
        where.environment = [](const char *name) {
            // Only LOCALAPPDATA is answered; other variables read as empty. The file then belongs
            // in the Korvane folder below that directory.
            return QByteArray(name) == "LOCALAPPDATA" ? QStringLiteral("/home/loja/AppData/Local") : QString();
        };
        QCOMPARE(InstallationSettings::defaultFilePath(where),
                 QStringLiteral("/home/loja/AppData/Local/Korvane/installation.ini"));

        where.environment = [](const char *) { return QString(); };
        where.applicationSupportDirectory = QStringLiteral("/home/loja/.local/share/Korvane/Korvane");
        // With no environment the support directory decides, and the file goes one level above it:
        // .../share/Korvane/Korvane gives .../share/Korvane/installation.ini.
        QCOMPARE(InstallationSettings::defaultFilePath(where),
                 QStringLiteral("/home/loja/.local/share/Korvane/installation.ini"));
    }
};

QTEST_GUILESS_MAIN(TestInstallationSettings)
#include "test_installation_settings.moc"
