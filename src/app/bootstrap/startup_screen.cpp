/*
 * Paints the start-up window with QPainter and keeps it alive while the caller waits on a future.
 * StartupScreen holds the translated texts and the window; showUntil creates the window on first
 * need and runs a local event loop until the future has finished and a frame has been drawn. The
 * window computes its rectangles once per size, and both painting and the bar's animation read
 * them. closeWhenShown then ties the window's end to the next window's first swapped frame, and
 * close can be called again at any time because the QPointer turns null on deletion.
 */
#include "app/bootstrap/startup_screen.h"

#include "app/bootstrap/app_restart_scope.h"
#include "core/network/async.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <functional>
#include <utility>

namespace korvane {

namespace {

constexpr int kLogoSize = 72;
constexpr int kSpacing = 14;
constexpr int kBarHeight = 4;

// Takes the colour by value, so the caller's stays opaque.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

QFont fontOf(int pixelSize, bool bold = false)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Height of text wrapped at width, as drawn.
int wrappedHeight(const QFont &font, int width, const QString &text)
{
    // The rectangle is 1 << 20 high so that its height never limits the text; the flags must match
    // those paintEvent draws with, or the measured lines break elsewhere than the drawn ones.
    return QFontMetrics(font).boundingRect(QRect(0, 0, width, 1 << 20), Qt::AlignHCenter | Qt::TextWordWrap, text)
        .height();
}

} // namespace

// The brand, what is being done, a running bar and a hint, centred on the
// default palette's surface: the shop's own palette is inside the file.
class StartupWindow : public QRasterWindow {
public:
    // Colours and texts are copied here, so a later change of the theme or its language does not
    // reach a window already made.
    StartupWindow(const ThemeController &theme, QString step, QString hint)
        : surface_(theme.surface()), primary_(theme.primary()), onSurface_(theme.onSurface()),
          onSurfaceVariant_(theme.onSurfaceVariant()), step_(std::move(step)), hint_(std::move(hint))
    {
        setTitle(QStringLiteral("Korvane"));
        setMinimumSize(QSize(360, 480));
        resize(1280, 800);
        // Qt's own PNG reader: guessing the format would load every image
        // format plugin before the first frame.
        QImageReader reader(QStringLiteral(":/assets/branding/korvane_logo_144.png"), "png");
        reader.setAutoDetectImageFormat(false);
        logo_ = reader.read();

        // Indeterminate: the check cannot tell how far it is.
        runner_.setStartValue(0.0);
        runner_.setEndValue(1.0);
        runner_.setDuration(1300);
        // -1 repeats without end; the animation is a member and stops when the window is deleted.
        runner_.setLoopCount(-1);
        runner_.setEasingCurve(QEasingCurve::InOutQuad);
        // Each tick asks for a repaint of the bar's rectangle alone, which paintEvent keeps to by
        // clipping; the logo and texts are not redrawn for every step of the animation.
        QObject::connect(&runner_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            runnerAt_ = value.toReal();
            update(layout().bar);
        });
        runner_.start();
    }

    // Cached by window size, since every animation tick asks for it and measuring wrapped text is
    // costly. laidOutFor_ starts as an invalid size, so the first call computes. The texts are
    // fixed at construction; if they could change, the cache would have to be cleared too.
    StartupLayout layout() const
    {
        if (laidOutFor_ != size()) {
            laidOut_ = layOut();
            laidOutFor_ = size();
        }
        return laidOut_;
    }

    // Called once the first frame is on the screen.
    std::function<void()> firstDrawn;

private:
    // Stacks the five parts with four gaps and centres the stack. The font sizes (26 bold, 15, 12)
    // must stay the same as in paintEvent.
    StartupLayout layOut() const
    {
        // Leaves 24 pixels at each side, up to 420 of content: a 1280-wide window gives 420 with
        // left at 430, the minimum width of 360 gives 312 with left at 24.
        const int contentWidth = std::min(width() - 48, 420);
        const int titleHeight = QFontMetrics(fontOf(26, true)).height();
        const int stepHeight = wrappedHeight(fontOf(15), contentWidth, step_);
        const int hintHeight = wrappedHeight(fontOf(12), contentWidth, hint_);
        const int total = kLogoSize + titleHeight + stepHeight + kBarHeight + hintHeight + 4 * kSpacing;
        const int left = (width() - contentWidth) / 2;
        int top = (height() - total) / 2;
        StartupLayout at;
        at.logo = QRect((width() - kLogoSize) / 2, top, kLogoSize, kLogoSize);
        top += kLogoSize + kSpacing;
        at.title = QRect(left, top, contentWidth, titleHeight);
        top += titleHeight + kSpacing;
        at.step = QRect(left, top, contentWidth, stepHeight);
        top += stepHeight + kSpacing;
        at.bar = QRect(left, top, contentWidth, kBarHeight);
        top += kBarHeight + kSpacing;
        at.hint = QRect(left, top, contentWidth, hintHeight);
        return at;
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setClipRegion(event->region());
        const QRect all(0, 0, width(), height());
        painter.fillRect(all, surface_);
        QLinearGradient tint(0, 0, 0, height());
        tint.setColorAt(0, withAlpha(primary_, 0));
        tint.setColorAt(1, withAlpha(primary_, 0.07));
        painter.fillRect(all, tint);

        const StartupLayout at = layout();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        // A logo that could not be read is skipped, while its place in the layout stays.
        if (!logo_.isNull())
            painter.drawImage(at.logo, logo_);

        painter.setFont(fontOf(26, true));
        painter.setPen(onSurface_);
        painter.drawText(at.title, Qt::AlignHCenter, QStringLiteral("Korvane"));
        painter.setFont(fontOf(15));
        painter.drawText(at.step, Qt::AlignHCenter | Qt::TextWordWrap, step_);
        painter.setFont(fontOf(12));
        painter.setPen(onSurfaceVariant_);
        painter.drawText(at.hint, Qt::AlignHCenter | Qt::TextWordWrap, hint_);

        QPainterPath track;
        track.addRoundedRect(at.bar, 2, 2);
        painter.fillPath(track, withAlpha(primary_, 0.18));
        // Intersected, not replaced: the clip set from the event's region must still hold, and the
        // runner must not show outside the rounded track.
        painter.setClipPath(track, Qt::IntersectClip);
        const qreal runnerWidth = at.bar.width() * 0.3;
        // Runs from just before the bar to just past it, so the runner slides in and out. With the
        // bar at 430 and 420 wide, the runner is 126 wide and x goes from 304 to 850; halfway it
        // is 577, which centres it at 640.
        const qreal x = at.bar.left() - runnerWidth + runnerAt_ * (at.bar.width() + runnerWidth);
        QPainterPath runner;
        runner.addRoundedRect(QRectF(x, at.bar.top(), runnerWidth, at.bar.height()), 2, 2);
        painter.fillPath(runner, primary_);
        painter.end();

        if (firstDrawn) {
            // Queued: the frame reaches the screen when this returns.
            QTimer::singleShot(0, this, std::exchange(firstDrawn, nullptr));
        }
    }

private:
    QColor surface_;
    QColor primary_;
    QColor onSurface_;
    QColor onSurfaceVariant_;
    QString step_;
    QString hint_;
    QImage logo_;
    QVariantAnimation runner_;
    qreal runnerAt_ = 0;
    mutable QSize laidOutFor_;
    mutable StartupLayout laidOut_;
};

// English computers get "en"; every other language falls back to "pt", the language the source
// texts are written in.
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

QWindow *StartupScreen::window() const
{
    return window_;
}

QString StartupScreen::step() const
{
    return theme_.translate(QStringLiteral("A abrir os dados da loja…"));
}

QString StartupScreen::hint() const
{
    return theme_.translate(
        QStringLiteral("A verificar o arquivo de dados. Num arquivo grande, pode levar alguns segundos."));
}

// Empty rectangles when no window is up.
StartupLayout StartupScreen::layout() const
{
    return window_ ? window_->layout() : StartupLayout{};
}

// Two events must both happen, in either order: the work settles and the first frame is drawn.
// Each handler quits the loop only if the other has already happened, so the later one ends the
// wait. A second call with the window still up counts as drawn and waits for the work alone.
void StartupScreen::showUntil(const QFuture<void> &work)
{
    if (work.isFinished())
        return;
    bool drawn = true;
    if (!window_) {
        window_ = new StartupWindow(theme_, step(), hint());
        window_->show();
        drawn = false;
    }
    // Until the work ends and the screen has been drawn once: the shop sees
    // the program from its first moment, whatever comes next.
    QEventLoop loop;
    // Context of the visibility connection: it goes with this call, and the connection with it, as
    // the handler refers to locals.
    QObject frames;
    const auto onDrawn = [&drawn, &loop, &work] {
        drawn = true;
        AppRestartScope::probeFirstFrame();
        if (work.isFinished())
            loop.quit();
    };
    if (!drawn) {
        window_->firstDrawn = onDrawn;
        // A screen closed before it was drawn will not be.
        QObject::connect(window_, &QWindow::visibleChanged, &frames, [onDrawn, &drawn](bool visible) {
            if (!visible && !drawn)
                onDrawn();
        });
    }
    async::whenSettled(work, &loop, [&loop, &drawn](const QFuture<void> &) {
        if (drawn)
            loop.quit();
    });
    // A quit before exec has no effect, so the loop must not be entered when both conditions
    // already hold.
    if (!work.isFinished() || !drawn)
        loop.exec();
    // The callback refers to this call's locals and must not outlive it; window_ may have become
    // null while the loop ran.
    if (window_)
        window_->firstDrawn = nullptr;
}

// Without a start-up window or a next one there is nothing to hand over, so it closes at once.
// Otherwise the close is queued to closer_'s thread, since frameSwapped may be emitted from the
// scene graph's render thread and windows belong to the main one. closer_ is a member, so the
// connection ends with the screen.
void StartupScreen::closeWhenShown(QQuickWindow *next)
{
    if (!window_ || !next) {
        close();
        return;
    }
    // Once: the next window swaps a frame many times a second for the whole run.
    QObject::connect(next, &QQuickWindow::frameSwapped, &closer_, [this] { close(); },
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void StartupScreen::close()
{
    if (window_) {
        window_->close();
        delete window_.data();
    }
}

} // namespace korvane
