/*
 * Fades a page in by animating its opacity from 0 to 1; the page owns the animation, which deletes
 * itself when it stops.
 */
#include "core/controls/page_fade.h"

#include <QPropertyAnimation>
#include <QQuickItem>

namespace korvane {

void PageFade::start(QQuickItem *page)
{
    if (!page)
        return;
    auto *fade = new QPropertyAnimation(page, "opacity", page);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(kDurationMs);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    page->setOpacity(0.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace korvane

#include "moc_page_fade.cpp"
