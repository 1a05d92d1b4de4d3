#include "core/controls/window_access.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlContext>
#include <QQmlProperty>

#include <algorithm>

namespace korvane {

namespace {

constexpr qreal kViewMargin = 8;

bool isTextInput(const QQuickItem *item)
{
    return item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

// The control the focus is on: an inner editor's control where the editor
// itself is only its part (a spin box's or an editable drop-down's text).
QQuickItem *controlOf(QQuickItem *item)
{
    const auto control = [](const QQuickItem *at) {
        return at->metaObject()->indexOfProperty("visualFocus") >= 0
            || at->metaObject()->indexOfProperty("focusReason") >= 0;
    };
    if (control(item) || !isTextInput(item))
        return item;
    for (QQuickItem *at = item->parentItem(); at; at = at->parentItem()) {
        if (control(at))
            return at;
    }
    return item;
}

// Moves one axis of a flickable so that [low, high] (in its own coordinates)
// is in sight with a small margin; the whole of it when it fits.
void scrollAxis(QQuickItem *flickable, qreal low, qreal high, qreal extent, const char *position,
                const char *origin, const char *content, const char *before, const char *after)
{
    const qreal at = flickable->property(position).toReal();
    qreal to = at;
    if (high - low + 2 * kViewMargin > extent || low < 0)
        to = at + low - kViewMargin;
    else if (high > extent)
        to = at + high - extent + kViewMargin;
    if (qFuzzyCompare(to, at))
        return;
    const qreal first = flickable->property(origin).toReal() - flickable->property(before).toReal();
    const qreal last = flickable->property(origin).toReal() + flickable->property(content).toReal()
                     + flickable->property(after).toReal() - extent;
    to = std::clamp(to, first, std::max(first, last));
    if (!qFuzzyCompare(to, at))
        flickable->setProperty(position, to);
}

} // namespace

WindowAccess::WindowAccess(QObject *parent) : QObject(parent) {}

WindowAccess::~WindowAccess()
{
    if (filtering_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void WindowAccess::setWindow(QQuickWindow *window)
{
    if (window_ == window)
        return;
    window_ = window;
    if (complete_)
        follow();
    emit windowChanged();
}

void WindowAccess::setOverlay(QQuickItem *overlay)
{
    if (overlay_ == overlay)
        return;
    if (overlay_)
        disconnect(overlay_, nullptr, this, nullptr);
    overlay_ = overlay;
    if (overlay_) {
        connect(overlay_, &QQuickItem::childrenChanged, this, &WindowAccess::namePopups);
        // Its popups go with it, one by one: nothing to name then.
        connect(overlay_, &QObject::destroyed, this, [this] { overlay_.clear(); });
    }
    namePopups();
    emit overlayChanged();
}

void WindowAccess::namePopups()
{
    if (!overlay_)
        return;
    // A popup shows its content in an item of its own, the one assistive
    // tools announce; QML can name the popup but not that item.
    for (QQuickItem *item : overlay_->childItems()) {
        QObject *popup = item->parent();
        if (!item->inherits("QQuickPopupItem") || !popup)
            continue;
        const QVariant title = popup->property("title");
        if (title.isValid())
            setAccessible(item, "name", title, popup);
        // A dialog's row of buttons is no list of tabs, as Qt calls it: its
        // buttons are the dialog's own.
        for (const char *part : {"header", "footer"}) {
            auto *bar = popup->property(part).value<QQuickItem *>();
            if (bar && bar->inherits("QQuickDialogButtonBox"))
                setAccessible(bar, "ignored", true, popup);
        }
        const QMetaProperty property = popup->metaObject()->property(popup->metaObject()->indexOfProperty("title"));
        if (property.hasNotifySignal() && !popup->property("korvaneNamed").toBool()) {
            popup->setProperty("korvaneNamed", true);
            connect(popup, property.notifySignal(), this, metaObject()->method(metaObject()->indexOfMethod("namePopups()")));
            if (popup->inherits("QQuickFileDialogImpl"))
                nameFileDialog(popup);
        }
    }
}

void WindowAccess::setAccessible(QObject *item, const char *what, const QVariant &value, QObject *owner)
{
    // Accessible's own properties, as QML writes them; owner's context knows
    // the type.
    QQmlContext *context = qmlContext(owner);
    if (!context || !context->isValid())
        return;
    QQmlProperty property(item, QStringLiteral("Accessible.") + QLatin1String(what), context);
    if (property.isValid() && property.read() != value)
        property.write(value);
}

void WindowAccess::nameFileDialog(QObject *dialog)
{
    // Qt's own file dialog names none of its parts: each file by its name,
    // the button to the folder above, the fields by their labels; the
    // filter's inner text only repeats the filter.
    const auto tr = [](const char *text) { return QCoreApplication::translate("FileDialog", text); };
    QPointer<QObject> owner = dialog;
    if (auto *list = dialog->property("contentItem").value<QQuickItem *>()) {
        if (auto *rows = list->property("contentItem").value<QQuickItem *>()) {
            const auto nameRows = [owner, rows] {
                if (!owner)
                    return;
                for (QQuickItem *row : rows->childItems()) {
                    if (!row->inherits("QQuickFileDialogDelegate"))
                        continue;
                    setAccessible(row, "name", row->property("fileName"), owner);
                    // Tab reaches the files, as it reaches the list rows of every page.
                    row->setProperty("focusPolicy", int(Qt::TabFocus));
                }
            };
            connect(rows, &QQuickItem::childrenChanged, this, nameRows);
            nameRows();
        }
    }
    const auto walk = [&](QQuickItem *root, const auto &self) -> void {
        if (!root)
            return;
        if (root->inherits("QQuickFolderBreadcrumbBar")) {
            // The row of folders on the way to this one.
            setAccessible(root, "name", tr("Folder"), dialog);
            if (auto *up = root->property("upButton").value<QQuickItem *>())
                setAccessible(up, "name", tr("Parent folder"), dialog);
            if (auto *path = root->property("textField").value<QQuickItem *>())
                setAccessible(path, "name", tr("Folder"), dialog);
        } else if (root->objectName() == QLatin1String("fileNameTextField")) {
            setAccessible(root, "name", tr("File name"), dialog);
        } else if (root->inherits("QQuickDialogButtonBox")) {
            setAccessible(root, "ignored", true, dialog);
        } else if (root->inherits("QQuickComboBox")) {
            setAccessible(root, "name", tr("Filter"), dialog);
            if (auto *text = root->property("contentItem").value<QQuickItem *>())
                setAccessible(text, "ignored", true, dialog);
        }
        for (QQuickItem *child : root->childItems())
            self(child, self);
    };
    walk(dialog->property("header").value<QQuickItem *>(), walk);
    walk(dialog->property("footer").value<QQuickItem *>(), walk);
}

void WindowAccess::componentComplete()
{
    complete_ = true;
    // Keys are seen on their way to the focused item, after the window's
    // own filters (the point of sale reads a scanner's burst there first).
    if (!filtering_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        filtering_ = true;
    }
    follow();
}

void WindowAccess::follow()
{
    disconnect(focusConnection_);
    disconnect(frameConnection_);
    target_.clear();
    if (!window_)
        return;
    focusConnection_ = connect(window_, &QQuickWindow::activeFocusItemChanged, this, [this] {
        // The new item learns why it has the focus after the window has
        // told of the change.
        QMetaObject::invokeMethod(this, &WindowAccess::focusMoved, Qt::QueuedConnection);
    });
    frameConnection_ = connect(window_, &QQuickWindow::afterAnimating, this, [this] {
        if (target_)
            placeRing();
    });
    focusMoved();
}

bool WindowAccess::focusedByKeyboard(const QQuickItem *item) const
{
    if (!item)
        return false;
    if (!item->hasActiveFocus())
        return false;
    // Tab or a shortcut moved it there, or the keyboard is what the user is
    // working with (a dialog opened by a key gives its button the focus).
    if (item->property("visualFocus").toBool() || keyboardLast_)
        return true;
    const int why = item->property("focusReason").toInt();
    return why == Qt::TabFocusReason || why == Qt::BacktabFocusReason || why == Qt::ShortcutFocusReason;
}

void WindowAccess::bringIntoView(QQuickItem *item)
{
    if (!item)
        return;
    // Innermost first: an outer form scrolls to where the inner list has
    // brought the item.
    for (QQuickItem *at = item->parentItem(); at; at = at->parentItem()) {
        if (!at->inherits("QQuickFlickable"))
            continue;
        const QRectF box = item->mapRectToItem(at, item->boundingRect());
        scrollAxis(at, box.top(), box.bottom(), at->height(), "contentY", "originY", "contentHeight", "topMargin",
                   "bottomMargin");
        scrollAxis(at, box.left(), box.right(), at->width(), "contentX", "originX", "contentWidth", "leftMargin",
                   "rightMargin");
    }
}

void WindowAccess::focusMoved()
{
    QQuickItem *focus = window_ ? window_->activeFocusItem() : nullptr;
    target_ = focus ? controlOf(focus) : nullptr;
    if (target_ && focusedByKeyboard(target_))
        bringIntoView(target_);
    placeRing();
}

void WindowAccess::placeRing()
{
    QQuickItem *target = target_.data();
    // Text fields show their focus themselves (the caret and the field's
    // own line or border); every other control gets the ring.
    bool show = target && target->isVisible() && !isTextInput(target) && focusedByKeyboard(target);
    QRectF box;
    qreal radius = 6;
    if (show) {
        box = target->mapRectToScene(target->boundingRect());
        // Only what the lists and frames around it let show.
        for (QQuickItem *at = target->parentItem(); at; at = at->parentItem()) {
            if (at->clip())
                box = box.intersected(at->mapRectToScene(at->boundingRect()));
        }
        show = box.width() > 1 && box.height() > 1;
        if (const auto *background = target->property("background").value<QQuickItem *>()) {
            const QVariant round = background->property("radius");
            if (round.isValid())
                radius = std::min(round.toReal(), std::min(box.width(), box.height()) / 2);
        }
    }
    if (!show)
        box = QRectF();
    if (show == showing_ && box == ring_ && qFuzzyCompare(radius, radius_))
        return;
    showing_ = show;
    ring_ = box;
    radius_ = radius;
    emit ringChanged();
}

bool WindowAccess::tabFromHolder(const QKeyEvent *key)
{
    // Qt moves the focus on Tab only from a control Tab stops on; from
    // anything else holding it (a page, a dialog's frame) it starts again
    // at the window's first control. Tab goes on from where the focus is.
    const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
    const bool back = key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && !forward);
    if ((!forward && !back) || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    QQuickItem *holder = window_->activeFocusItem();
    if (!holder || holder == window_->contentItem() || holder->activeFocusOnTab() || isTextInput(holder))
        return false;
    QQuickItem *next = holder->nextItemInFocusChain(forward);
    if (!next || next == holder)
        return false;
    next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool WindowAccess::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin) && watched == window_) {
        if (keyboardLast_) {
            keyboardLast_ = false;
            placeRing();
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (event->type() == QEvent::KeyPress && watched == window_ && !keyboardLast_) {
        keyboardLast_ = true;
        QMetaObject::invokeMethod(this, &WindowAccess::placeRing, Qt::QueuedConnection);
    }
    if (event->type() == QEvent::KeyPress && watched == window_ && tabFromHolder(key))
        return true;
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    auto *item = qobject_cast<QQuickItem *>(watched);
    if (!item || !window_ || item->window() != window_ || !item->hasActiveFocus() || !item->isEnabled()
        || !item->inherits("QQuickAbstractButton"))
        return false;
    // Enter presses the button as Space does: down on the press, clicked on
    // the release.
    QKeyEvent space(key->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key->isAutoRepeat());
    space.setTimestamp(key->timestamp());
    QCoreApplication::sendEvent(item, &space);
    return true;
}

} // namespace korvane

#include "moc_window_access.cpp"
