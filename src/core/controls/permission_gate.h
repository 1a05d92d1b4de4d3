#pragma once

#include "core/security/services/session_providers.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace korvane {

class AppAlerts;

// The last check of an action that changes data: true when held holds code;
// otherwise the refusal alert over context and false, so nothing is written.
bool allowAction(const ActivePermissionsState *held, AppAlerts *alerts, const QObject *context, const QString &code);

// What a gate shows for the session's permission set.
struct GateOutcome {
    enum Kind { Waiting, Allowed, Denied };
    Kind kind = Waiting;
    QString deniedTarget; // where the denial page's button goes
};

// The decision behind the four gate views: SessionAccessGate (location),
// PermissionGate (one code), AnyPermissionGate (any of the codes) and
// PermissionBuilder (one code; shows nothing instead of a denial).
class GateLogic : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY inputsChanged)
    Q_PROPERTY(QStringList permissions READ permissions WRITE setPermissions NOTIFY inputsChanged)
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY inputsChanged)
    Q_PROPERTY(korvane::ActivePermissionsState *source READ source WRITE setSource NOTIFY inputsChanged)
    Q_PROPERTY(Outcome outcome READ outcome NOTIFY outcomeChanged)
    Q_PROPERTY(QString deniedTarget READ deniedTarget NOTIFY outcomeChanged)

public:
    enum Kind { SessionAccess, Permission, AnyPermission, Builder };
    Q_ENUM(Kind)
    enum Outcome { Waiting = GateOutcome::Waiting, Allowed = GateOutcome::Allowed, Denied = GateOutcome::Denied };
    Q_ENUM(Outcome)

    explicit GateLogic(QObject *parent = nullptr);

    static GateOutcome decide(Kind kind, ActivePermissionsState::Status status, const QSet<QString> &held,
                              const QStringList &required, const QString &location);

    Kind kind() const { return kind_; }
    void setKind(Kind kind);
    QStringList permissions() const { return permissions_; }
    void setPermissions(const QStringList &permissions);
    QString location() const { return location_; }
    void setLocation(const QString &location);
    ActivePermissionsState *source() const { return source_; }
    void setSource(ActivePermissionsState *source);

    Outcome outcome() const { return static_cast<Outcome>(outcome_.kind); }
    QString deniedTarget() const { return outcome_.deniedTarget; }

signals:
    void inputsChanged();
    void outcomeChanged();

private:
    void update();

    Kind kind_ = Permission;
    QStringList permissions_;
    QString location_;
    QPointer<ActivePermissionsState> source_;
    QMetaObject::Connection sourceConnection_;
    GateOutcome outcome_;
};

} // namespace korvane
