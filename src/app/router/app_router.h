#pragma once

#include "core/controls/page_router.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace korvane {

// How a page inside the main window is guarded, beyond the frame's own gate.
enum class RouteGate { None, Permission, AnyPermission };

// One entry of the route table: a literal path, or one with a single ":id"
// segment whose value the page receives under idProperty.
struct RouteDefinition {
    QString pattern;
    QString page;                 // QML type of the page, e.g. "ProductsPage"
    RouteGate gate = RouteGate::None;
    QStringList permissions;
    QString idProperty;           // page property receiving ":id"
    QVariantMap arguments;        // fixed page properties
};

// The outcome of matching a location.
struct RouteMatch {
    bool found = false;
    bool inShell = false;
    QString path;                 // the location's path, without query
    QString pattern;
    QString page;
    RouteGate gate = RouteGate::None;
    QStringList permissions;
    QVariantMap properties;       // arguments plus the ":id" value
};

// The one router of the program. Navigation replaces the location; there is no
// history. Guarding is left to the gate views.
class AppRouter : public korvane::PageRouter {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the provider container")

public:
    enum Gate { NoGate = 0, PermissionGate = 1, AnyPermissionGate = 2 };
    Q_ENUM(Gate)

    explicit AppRouter(QObject *parent = nullptr);

    // "/" and "/onboarding", outside the main window.
    static const std::vector<RouteDefinition> &topLevelRoutes();
    // Every page inside the main window, in matching order.
    static const std::vector<RouteDefinition> &shellRoutes();
    static RouteMatch resolve(const QString &location);
    // Where the QML file of a page lives inside the program.
    static QUrl pageUrlFor(const QString &page);

    // Replaces the current location once control returns to the event loop;
    // the same location again still counts as a navigation (the page is
    // built anew).
    Q_INVOKABLE void go(const QString &location) override;

    QString location() const override { return location_; }
    const RouteMatch &current() const { return match_; }
    QString path() const override { return match_.path; }
    bool found() const override { return match_.found; }
    bool inShell() const override { return match_.inShell; }
    QString page() const override { return match_.page; }
    QUrl pageUrl() const override { return match_.found ? pageUrlFor(match_.page) : QUrl(); }
    int gate() const override { return static_cast<int>(match_.gate); }
    QStringList gatePermissions() const override { return match_.permissions; }
    QVariantMap pageProperties() const override { return match_.properties; }
    int navigationCount() const override { return navigations_; }

private:
    void apply(const QString &location);

    QString location_;
    RouteMatch match_;
    int navigations_ = 0;
};

} // namespace korvane
