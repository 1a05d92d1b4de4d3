/*
 * Builds the QML engine around the provider container, loads the root window, then wires in the
 * services that need that window; the destructor takes these apart again while the container still
 * lives. The other half measures start-up: the readings come from one process-wide clock and go to
 * stdout as "name n" lines. show() hooks the window's first frame, which in a probed run either
 * quits the program or hands over to polling for the greeting.
 */
#include "app/bootstrap/app_restart_scope.h"

#include "app/provider_container.h"
#include "app/session/session_lifecycle.h"
#include "core/controls/file_save_service.h"
#include "core/controls/system_print_dialog.h"
#include "core/controls/material_icons.h"
#include "features/products/presentation/product_picture_provider.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace korvane {

void prepareUserInterface()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvane"));
    // Compact controls everywhere.
    qputenv("QT_QUICK_CONTROLS_MATERIAL_VARIANT", "Dense");
    // Qt Quick Controls settles its style when first imported, so the variant and the style must
    // both be set before an engine loads QML.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    MaterialIcons::loadFont();
}

QElapsedTimer &AppRestartScope::processClock()
{
    // The static starts with the first call, so readings count from whichever call comes first; if
    // a probe made it, that probe would read about 0 ms.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock;
}

// frameSwapped may be emitted on the render thread; the queued connection, with the application as
// context, runs the lambda on the main thread instead. The shared handle lets the lambda
// disconnect itself: the first call succeeds, and calls already queued behind it find the
// connection gone and return.
void AppRestartScope::probeFrames(QQuickWindow *window, bool endProgram)
{
    if (!qEnvironmentVariableIsSet("KORVANE_STARTUP_PROBE"))
        return;
    // Once per window.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(window, &QQuickWindow::frameSwapped, QCoreApplication::instance(),
                             [once, endProgram, window = QPointer<QQuickWindow>(window)] {
        // Frames queued before the first call was made come here too.
        if (!QObject::disconnect(*once))
            return;
        probeFirstFrame();
        const long long ms = processClock().elapsed();
        if (endProgram) {
            std::printf("window-frame-ms %lld\n", ms);
            // "sign-in": on, until the sign-in card greets a user.
            if (qgetenv("KORVANE_STARTUP_PROBE") == "sign-in" && window)
                probeSignIn(window);
            else
                QCoreApplication::exit(0);
        }
        // Stdout is usually fully buffered when it is a pipe, so without the flush a waiting
        // parent would not see the line while the program runs on towards the greeting.
        std::fflush(stdout);
    }, Qt::QueuedConnection);
}

void AppRestartScope::probeFirstFrame()
{
    static bool firstFrameSeen = false;
    if (firstFrameSeen || !qEnvironmentVariableIsSet("KORVANE_STARTUP_PROBE"))
        return;
    firstFrameSeen = true;
    std::printf("first-frame-ms %lld\n", static_cast<long long>(processClock().elapsed()));
    std::fflush(stdout);
}

void AppRestartScope::probeSignIn(QQuickWindow *window)
{
    // The window owns the timer. Each tick searches again because the greeting may be created
    // after polling starts, and isVisible() is also false under a hidden parent, so a greeting
    // inside a hidden card does not end the wait.
    auto *poll = new QTimer(window);
    poll->setInterval(2);
    QObject::connect(poll, &QTimer::timeout, window, [window, poll] {
        for (QQuickItem *item : window->findChildren<QQuickItem *>(QStringLiteral("greeting"))) {
            if (item->isVisible()) {
                poll->stop();
                std::printf("sign-in-ms %lld\n", static_cast<long long>(processClock().elapsed()));
                std::fflush(stdout);
                QCoreApplication::exit(0);
                return;
            }
        }
    });
    poll->start();
}

AppRestartScope::AppRestartScope(std::unique_ptr<ProviderContainer> container)
    : container_(std::move(container)), engine_(std::make_unique<QQmlApplicationEngine>())
{
    engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The engine takes ownership of the image provider; the translator on the next line stays the
    // theme's, which is why the destructor has to remove it.
    engine_->addImageProvider(ProductPictureProvider::kName, new ProductPictureProvider);
    QCoreApplication::installTranslator(&container_->theme()->translator());
    container_->theme()->toolkitTranslations().setInstalled(true);
    QObject::connect(container_->theme(), &ThemeController::languageChanged, engine_.get(),
                     [engine = engine_.get()] { engine->retranslate(); });
}

AppRestartScope::~AppRestartScope()
{
    // The lifecycle holds on to the container and was given the engine's window, so it goes first.
    // The translators are removed in this body because container_, which owns the theme, is
    // destroyed only after it.
    lifecycle_.reset();
    engine_.reset();
    QCoreApplication::removeTranslator(&container_->theme()->translator());
    container_->theme()->toolkitTranslations().setInstalled(false);
}

bool AppRestartScope::show()
{
    const bool probe = qEnvironmentVariableIsSet("KORVANE_STARTUP_PROBE");
    if (probe)
        std::printf("bootstrap-ms %lld\n", static_cast<long long>(processClock().elapsed()));
    engine_->load(QUrl(QStringLiteral("qrc:/qt/qml/Korvane/KorvaneApp.qml")));
    if (probe)
        std::printf("qml-loaded-ms %lld\n", static_cast<long long>(processClock().elapsed()));
    // A failed load leaves no root object and a root that is no window casts to null; both return
    // false before the lifecycle or the pickers are made.
    const auto roots = engine_->rootObjects();
    window_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
    if (!window_)
        return false;

    lifecycle_ = std::make_unique<SessionLifecycle>(*container_);
    lifecycle_->attachWindow(window_);
    container_->setSaveLocationPicker(std::make_shared<QuickSaveLocationPicker>(engine_.get(), window_));
    container_->documents()->setPrintDialog(std::make_shared<SystemPrintDialog>(window_));
    container_->files()->setOpenPicker(std::make_shared<QuickOpenLocationPicker>(engine_.get(), window_));

    probeFrames(window_, true);
    return true;
}

} // namespace korvane
