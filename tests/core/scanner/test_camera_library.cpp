#include "core/scanner/camera_library.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvane;

class TestCameraLibrary : public QObject {
    Q_OBJECT

private slots:
    // The library is found beside the program (the tests have a copy) and
    // gives the system's cameras, none of which a test machine needs.
    void loadsFromTheProgramsFolder()
    {
        CameraLibrary library;
        CameraBackend *backend = library.backend();
        QVERIFY2(backend, qPrintable(library.error()));
        QVERIFY(library.error().isEmpty());
        QVERIFY(backend->cameraSource());
        // Anything but a video sink is refused, not cast.
        QObject notASink;
        QCOMPARE(backend->videoSink(&notASink), nullptr);
        QVERIFY(!backend->followFrames(&notASink, &notASink, [](const QVideoFrame &) {}));
        // Loaded again, it is the same library.
        CameraLibrary again;
        QCOMPARE(again.backend(), backend);
    }

    // Missing or broken, the library is reported, never a crash.
    void missingOrBrokenLibraryIsReported_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<QString>("said");
        QTest::addRow("missing") << QByteArray() << QStringLiteral("not found");
        QTest::addRow("not a library") << QByteArray("not an ELF file, only text\n") << QString();
    }
    void missingOrBrokenLibraryIsReported()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, said);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (!content.isEmpty()) {
            QFile file(dir.filePath(QStringLiteral("korvane_camera.so")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        CameraLibrary library;
        library.setSearchDirs({dir.path()});
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^camera library not loaded: ")));
        QCOMPARE(library.backend(), nullptr);
        QVERIFY(!library.error().isEmpty());
        QVERIFY2(library.error().contains(said), qPrintable(library.error()));
        // Asked again, the answer stands without another attempt or warning.
        QCOMPARE(library.backend(), nullptr);

        // Pointed back at the program's folder, it loads.
        library.setSearchDirs({QCoreApplication::applicationDirPath()});
        QVERIFY2(library.backend(), qPrintable(library.error()));
        QVERIFY(library.error().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCameraLibrary)
#include "test_camera_library.moc"
