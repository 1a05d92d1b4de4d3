#include "app/bootstrap/app_restart_scope.h"
#include "app/bootstrap/bootstrap.h"
#include "app/provider_container.h"

#include <QApplication>
#include <QTextStream>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(KorvanePlugin)

int main(int argc, char **argv)
{
    korvane::AppRestartScope::processClock();
    // A widgets application (still a QGuiApplication): the system print dialog is a widget.
    QApplication app(argc, argv);
    korvane::prepareUserInterface();

    std::unique_ptr<korvane::ProviderContainer> container;
    try {
        container = korvane::bootstrap();
    } catch (const std::exception &e) {
        QTextStream(stderr) << "Korvane could not start: " << e.what() << Qt::endl;
        return 1;
    }

    korvane::AppRestartScope root(std::move(container));
    if (!root.show())
        return 1;
    return app.exec();
}
