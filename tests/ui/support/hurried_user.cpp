#include "ui/support/hurried_user.h"

#include "ui/support/ui_test_support.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace korvane::test {

namespace {

// What a test run asked for in the environment, or fallback.
int environmentNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// The window's layer of popups when one is showing: taps then reach only it.
QQuickItem *openOverlay(QQuickWindow *window)
{
    for (QQuickItem *child : window->contentItem()->childItems()) {
        if (!child->inherits("QQuickOverlay") || !child->isVisible())
            continue;
        for (QQuickItem *popup : child->childItems()) {
            // A tooltip takes only the taps on itself (tap() leaves those).
            if (popup->parent() && popup->parent()->inherits("QQuickToolTip"))
                continue;
            if (popup->isVisible() && popup->opacity() > 0 && popup->width() > 0)
                return child;
        }
    }
    return nullptr;
}

// Whether a popup other than the item's own (a tooltip still fading out,
// say) lies over the point: it takes a tap there for itself.
bool coveredByPopup(QQuickWindow *window, const QQuickItem *item, const QPointF &point)
{
    for (QQuickItem *child : window->contentItem()->childItems()) {
        if (!child->inherits("QQuickOverlay") || !child->isVisible())
            continue;
        for (QQuickItem *popup : child->childItems()) {
            if (popup->isVisible() && popup->opacity() > 0 && !popup->isAncestorOf(item)
                && popup->contains(popup->mapFromScene(point)))
                return true;
        }
    }
    return false;
}

void collect(QQuickItem *root, const QString &prefix, QList<QQuickItem *> &out)
{
    if (!root->isVisible() || root->opacity() <= 0)
        return;
    if (root->objectName().startsWith(prefix))
        out << root;
    for (QQuickItem *child : root->childItems())
        collect(child, prefix, out);
}

} // namespace

HurriedUser::HurriedUser(quint32 seed)
    : seed_(quint32(environmentNumber("KORVANE_STORM_SEED", int(seed)))), random_(seed_)
{
}

int HurriedUser::length(int count)
{
    return count * environmentNumber("KORVANE_STORM_SCALE", 1);
}

void HurriedUser::add(const QString &name, Action action, int weight)
{
    actions_.append({name, std::move(action), weight});
    totalWeight_ += weight;
}

void HurriedUser::pause()
{
    // Mostly bursts with no pause at all, else up to 50 ms, as fingers go.
    const int ms = below(10) < 7 ? 0 : 1 + below(50);
    if (ms == 0)
        QCoreApplication::processEvents();
    else
        QTest::qWait(ms);
}

bool HurriedUser::run(int count)
{
    int done = 0;
    int misses = 0;
    while (done < count) {
        int roll = below(totalWeight_);
        const Entry *entry = nullptr;
        for (const Entry &e : std::as_const(actions_)) {
            if (roll < e.weight) {
                entry = &e;
                break;
            }
            roll -= e.weight;
        }
        if (!entry)
            return false;
        if (!entry->action()) {
            // Nothing of that kind in reach: another pick, without a pause
            // (what is on its way, a tooltip going, moves on meanwhile); a
            // run where nothing can be done for long is a failure.
            if (QTest::currentTestFailed() || ++misses > 10000)
                return false;
            QCoreApplication::processEvents();
            continue;
        }
        misses = 0;
        ++counts_[entry->name];
        done_.append(entry->name);
        if (done_.size() > 30)
            done_.removeFirst();
        if (QTest::currentTestFailed())
            return false;
        ++done;
        pause();
    }
    return true;
}

QString HurriedUser::why() const
{
    QStringList counts;
    for (auto it = counts_.cbegin(); it != counts_.cend(); ++it)
        counts << QStringLiteral("%1 × %2").arg(it.value()).arg(it.key());
    return QStringLiteral("seed %1 (KORVANE_STORM_SEED); done: %2; the last: %3")
        .arg(seed_)
        .arg(counts.join(u", "), done_.join(u", "));
}

bool HurriedUser::tap(QQuickWindow *window, QQuickItem *item)
{
    if (!item || !item->window())
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    if (!QRectF(0, 0, window->width(), window->height()).contains(centre))
        return false;
    // A tooltip over the item would take the tap: the user waits for it to go.
    if (coveredByPopup(window, item, centre))
        return false;
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    // The pointer moves off to the title, as a hand lifts: a tooltip (which
    // a window shows for where the pointer rests, even after it left) would
    // take the next tap to close itself.
    QTest::mouseMove(window, QPoint(window->width() / 2, 1));
    return true;
}

QList<QQuickItem *> HurriedUser::reachable(AppHarness &app, const QString &prefix)
{
    QQuickWindow *window = app.window();
    QQuickItem *overlay = openOverlay(window);
    QList<QQuickItem *> found;
    collect(overlay ? overlay : window->contentItem(), prefix, found);
    QList<QQuickItem *> out;
    const QRectF inside(0, 0, window->width(), window->height());
    for (QQuickItem *item : std::as_const(found)) {
        if (!item->isEnabled() || item->width() <= 0 || item->height() <= 0)
            continue;
        if (!overlay && item->inherits("QQuickOverlay"))
            continue;
        bool underOverlay = false;
        for (QQuickItem *p = item; p && !overlay; p = p->parentItem())
            underOverlay = underOverlay || p->inherits("QQuickOverlay");
        if (underOverlay)
            continue;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        bool shown = inside.contains(centre);
        // A row scrolled out of its list is still there, clipped away.
        for (QQuickItem *p = item->parentItem(); p && shown; p = p->parentItem()) {
            if (p->clip())
                shown = p->mapRectToScene(QRectF(0, 0, p->width(), p->height())).contains(centre);
        }
        if (shown)
            out << item;
    }
    return out;
}

} // namespace korvane::test
