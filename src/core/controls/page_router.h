#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// The router as the controls and pages see it (App.router): where the window
// is and how to move. The program's route table lives in the app's AppRouter.
class PageRouter : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(QString path READ path NOTIFY locationChanged)
    Q_PROPERTY(bool found READ found NOTIFY locationChanged)
    Q_PROPERTY(bool inShell READ inShell NOTIFY locationChanged)
    Q_PROPERTY(QString page READ page NOTIFY locationChanged)
    Q_PROPERTY(QUrl pageUrl READ pageUrl NOTIFY locationChanged)
    Q_PROPERTY(int gate READ gate NOTIFY locationChanged)
    Q_PROPERTY(QStringList gatePermissions READ gatePermissions NOTIFY locationChanged)
    Q_PROPERTY(QVariantMap pageProperties READ pageProperties NOTIFY locationChanged)
    Q_PROPERTY(int navigationCount READ navigationCount NOTIFY locationChanged)

public:
    using QObject::QObject;

    // Replaces the current location once control returns to the event loop.
    Q_INVOKABLE virtual void go(const QString &location) = 0;

    virtual QString location() const = 0;
    virtual QString path() const = 0;
    virtual bool found() const = 0;
    virtual bool inShell() const = 0;
    virtual QString page() const = 0;
    virtual QUrl pageUrl() const = 0;
    virtual int gate() const = 0;
    virtual QStringList gatePermissions() const = 0;
    virtual QVariantMap pageProperties() const = 0;
    virtual int navigationCount() const = 0;

signals:
    void locationChanged();
};

} // namespace korvane
