#include "app/bootstrap/startup_screen.h"

#include "app/bootstrap/app_restart_scope.h"
#include "core/network/async.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImageReader>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickImageProvider>
#include <QQuickWindow>

namespace korvane {

namespace {

// The logo in a texture of its own. Through a plain Image it would go in the
// scene graph's shared atlas, a texture as large as the window that the
// software renderers clear before the first frame: a good part of the
// screen's first frame for a 144-pixel picture.
class OwnTexture : public QQuickTextureFactory {
public:
    explicit OwnTexture(QImage image) : image_(std::move(image)) {}
    QSGTexture *createTexture(QQuickWindow *window) const override
    {
        return window->createTextureFromImage(image_, image_.hasAlphaChannel() ? QQuickWindow::TextureHasAlphaChannel
                                                                               : QQuickWindow::CreateTextureOptions());
    }
    QSize textureSize() const override { return image_.size(); }
    int textureByteCount() const override { return int(image_.sizeInBytes()); }
    QImage image() const override { return image_; }

private:
    QImage image_;
};

// "image://startup/<file under :/assets/branding/>", scaled to fit the
// source size asked, as an Image does.
class StartupImages : public QQuickImageProvider {
public:
    StartupImages() : QQuickImageProvider(QQmlImageProviderBase::Texture) {}
    QQuickTextureFactory *requestTexture(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        QImageReader reader(QStringLiteral(":/assets/branding/") + id, "png");
        // Qt's own PNG reader: guessing the format would load every image
        // format plugin (and libjpeg) before the first frame.
        reader.setAutoDetectImageFormat(false);
        const QSize full = reader.size();
        if (requestedSize.isValid() && full.isValid())
            reader.setScaledSize(full.scaled(requestedSize, Qt::KeepAspectRatio));
        QImage image = reader.read();
        if (size)
            *size = image.size();
        return image.isNull() ? nullptr : new OwnTexture(std::move(image));
    }
};

} // namespace

QString startupLanguage()
{
    return QLocale::system().language() == QLocale::English ? QStringLiteral("en") : QStringLiteral("pt");
}

StartupScreen::StartupScreen(const QString &language)
{
    theme_.setLanguage(language);
}

StartupScreen::~StartupScreen()
{
    close();
}

void StartupScreen::showUntil(const QFuture<void> &work)
{
    if (work.isFinished())
        return;
    if (!engine_ && !window_) {
        QCoreApplication::installTranslator(&theme_.translator());
        translatorInstalled_ = true;
        engine_ = std::make_unique<QQmlApplicationEngine>();
        engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine_->addImageProvider(QStringLiteral("startup"), new StartupImages);
        engine_->setInitialProperties({{QStringLiteral("theme"), QVariant::fromValue(&theme_)}});
        engine_->load(QUrl(QStringLiteral("qrc:/qt/qml/Korvane/StartupScreen.qml")));
        // Not for the windows loaded in this engine later.
        engine_->setInitialProperties({});
        const auto roots = engine_->rootObjects();
        window_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
        if (window_)
            AppRestartScope::probeFrames(window_, false);
    }
    // Until the work ends and the screen has been drawn once: the shop sees
    // the program from its first moment, whatever comes next.
    QEventLoop loop;
    bool drawn = !window_;
    QObject frames;
    if (window_) {
        QObject::connect(window_, &QQuickWindow::frameSwapped, &frames, [&] {
            drawn = true;
            if (work.isFinished())
                loop.quit();
        }, Qt::QueuedConnection);
    }
    async::whenSettled(work, &loop, [&loop, &drawn](const QFuture<void> &) {
        if (drawn)
            loop.quit();
    });
    if (!work.isFinished() || !drawn)
        loop.exec();
}

void StartupScreen::closeWhenShown(QQuickWindow *next)
{
    if (!window_ || !next) {
        close();
        return;
    }
    QObject::connect(next, &QQuickWindow::frameSwapped, &closer_, [this] { close(); }, Qt::QueuedConnection);
}

std::unique_ptr<QQmlApplicationEngine> StartupScreen::takeEngine()
{
    return std::move(engine_);
}

void StartupScreen::close()
{
    if (window_) {
        window_->close();
        // The engine may live on with the application window.
        delete window_.data();
    }
    engine_.reset();
    if (translatorInstalled_) {
        QCoreApplication::removeTranslator(&theme_.translator());
        translatorInstalled_ = false;
    }
}

} // namespace korvane
