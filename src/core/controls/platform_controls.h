#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// Rules shared by the common controls.
class PlatformControls : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Where the back button goes when the page gives no path of its own.
    static QString parentPathOf(const QString &location);
    Q_INVOKABLE QString parentOf(const QString &location) const { return parentPathOf(location); }
    // The label of a status or movement code in the language ("pt" or "en").
    Q_INVOKABLE QString statusLabel(const QString &language, const QString &code) const;
    // The longest pause, in ms, between the two clicks of a double-click.
    Q_INVOKABLE int doubleClickInterval() const;
};

} // namespace korvane
