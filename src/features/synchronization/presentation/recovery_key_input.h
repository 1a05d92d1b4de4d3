#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// What the key dialogs need beyond QML: the canonical form of a typed key and
// the clipboard.
class RecoveryKeyInput : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit RecoveryKeyInput(QObject *parent = nullptr) : QObject(parent) {}

    // The canonical 44-character key, or empty when the text is no key.
    Q_INVOKABLE static QString normalize(const QString &text);
    Q_INVOKABLE static void copy(const QString &text);
    // The clipboard's text with the blanks at both ends removed.
    Q_INVOKABLE static QString pasted();
    // The key as a screen reader reads it out: in groups of four characters,
    // short enough to follow and type.
    Q_INVOKABLE static QString spoken(const QString &key);
};

} // namespace korvane
