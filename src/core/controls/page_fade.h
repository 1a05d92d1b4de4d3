#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// The page transition: a new page fades in on an ease-out cubic curve, with
// no slide or zoom.
class PageFade : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr int kDurationMs = 300;

    using QObject::QObject;
    Q_INVOKABLE void start(QQuickItem *page);
};

} // namespace korvane
