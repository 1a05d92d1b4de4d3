#include "core/database/app_database.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>

using namespace korvane;

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvane"));

    auto db = AppDatabase::open();
    QTextStream out(stdout);
    try {
        db->run([](AppDatabase &d) { d.validateIntegrity(); }).waitForFinished();
    } catch (const std::exception &e) {
        QTextStream(stderr) << "Korvane could not start: " << e.what() << Qt::endl;
        return 1;
    }
    out << "Korvane: database ready at " << db->path() << Qt::endl;
    out << "The main window is not built yet." << Qt::endl;
    return 0;
}
