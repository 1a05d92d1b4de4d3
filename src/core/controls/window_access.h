#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QQuickWindow>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// What a keyboard or screen-reader user needs from the window, for every
// control at once: Enter presses the focused button (Qt's buttons answer only
// Space), a control reached by Tab is scrolled into sight in the lists and
// forms around it, where it is (ring) so the window can draw a ring round
// it, and every dialog or sheet shown on the overlay is announced by its
// popup's title (Qt's file dialogs' too). One per window, made by the
// window's QML.
class WindowAccess : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    // Where popups are shown: the window's overlay.
    Q_PROPERTY(QQuickItem *overlay READ overlay WRITE setOverlay NOTIFY overlayChanged)
    // The focused control in window coordinates, cut to what its lists and
    // frames let show; showing is false unless the keyboard brought it there.
    Q_PROPERTY(QRectF ring READ ring NOTIFY ringChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY ringChanged)
    Q_PROPERTY(qreal ringRadius READ ringRadius NOTIFY ringChanged)

public:
    explicit WindowAccess(QObject *parent = nullptr);
    ~WindowAccess() override;

    QQuickWindow *window() const { return window_; }
    void setWindow(QQuickWindow *window);
    QQuickItem *overlay() const { return overlay_; }
    void setOverlay(QQuickItem *overlay);
    QRectF ring() const { return ring_; }
    bool showing() const { return showing_; }
    qreal ringRadius() const { return radius_; }

    void classBegin() override {}
    void componentComplete() override;

    // Scrolls every list or form holding item so that it is in sight.
    static void bringIntoView(QQuickItem *item);
    // Whether item has the focus and the user should see where: Tab or a
    // shortcut put it there, or the keyboard was the last thing used.
    bool focusedByKeyboard(const QQuickItem *item) const;

signals:
    void windowChanged();
    void overlayChanged();
    void ringChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();
    void focusMoved();
    void placeRing();
    Q_INVOKABLE void namePopups();
    bool tabFromHolder(const QKeyEvent *key);
    void nameFileDialog(QObject *dialog);
    static void setAccessible(QObject *item, const char *what, const QVariant &value, QObject *owner);

    QPointer<QQuickWindow> window_;
    QPointer<QQuickItem> overlay_;
    QPointer<QQuickItem> target_;
    QMetaObject::Connection focusConnection_;
    QMetaObject::Connection frameConnection_;
    QRectF ring_;
    qreal radius_ = 0;
    bool showing_ = false;
    bool complete_ = false;
    bool filtering_ = false;
    bool keyboardLast_ = false; // a key, not the mouse, was the last input
};

} // namespace korvane
