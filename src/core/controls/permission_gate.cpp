/*
 * Decides whether a view or an action is open to the session's permissions. Each GateLogic setter
 * that changes an input calls update(), as does the source's changed signal; update() runs the
 * static decide() and emits outcomeChanged only for a different result. allowAction() is the
 * separate check made at the moment of an action.
 */
#include "core/controls/permission_gate.h"

#include "core/controls/error_dialog.h"
#include "core/security/services/session_state.h"

#include <algorithm>

namespace korvane {

bool allowAction(const ActivePermissionsState *held, AppAlerts *alerts, const QObject *context, const QString &code)
{
    // A null permission set refuses, just like a missing code.
    if (held && held->holds(code))
        return true;
    if (alerts)
        alerts->showAppError(context, QStringLiteral("Não possui permissão para esta operação."));
    return false;
}

GateLogic::GateLogic(QObject *parent) : QObject(parent) {}

GateOutcome GateLogic::decide(Kind kind, ActivePermissionsState::Status status, const QSet<QString> &held,
                              const QStringList &required, const QString &location)
{
    using Status = ActivePermissionsState::Status;
    // The denial button's target: a session gate leads back to "/", the others to "/dashboard".
    const QString home = kind == SessionAccess ? QStringLiteral("/") : QStringLiteral("/dashboard");
    if (status == Status::Loading)
        return {GateOutcome::Waiting, {}};
    if (status == Status::Failed)
        return {GateOutcome::Denied, home};
    switch (kind) {
    case SessionAccess:
        // A seller-only session is sent to "/pos" rather than home when it leaves the seller's
        // paths.
        if (isSellerOnly(held) && !isSellerOperationalPath(location))
            return {GateOutcome::Denied, QStringLiteral("/pos")};
        return {GateOutcome::Allowed, {}};
    case Permission:
    case Builder:
        // Only the first code counts here: with required {a, b} and held {b} the gate denies. An
        // empty list denies too.
        if (!required.isEmpty() && held.contains(required.first()))
            return {GateOutcome::Allowed, {}};
        return {GateOutcome::Denied, home};
    case AnyPermission:
        // any_of over an empty list is false, so a gate given no codes denies.
        if (std::any_of(required.cbegin(), required.cend(), [&held](const QString &c) { return held.contains(c); }))
            return {GateOutcome::Allowed, {}};
        return {GateOutcome::Denied, home};
    }
    return {GateOutcome::Denied, home};
}

void GateLogic::setKind(Kind kind)
{
    if (kind == kind_)
        return;
    kind_ = kind;
    emit inputsChanged();
    update();
}

void GateLogic::setPermissions(const QStringList &permissions)
{
    if (permissions == permissions_)
        return;
    permissions_ = permissions;
    emit inputsChanged();
    update();
}

void GateLogic::setLocation(const QString &location)
{
    if (location == location_)
        return;
    location_ = location;
    emit inputsChanged();
    update();
}

void GateLogic::setSource(ActivePermissionsState *source)
{
    if (source == source_)
        return;
    // Without this the previous source would go on triggering update().
    disconnect(sourceConnection_);
    source_ = source;
    if (source_)
        sourceConnection_ = connect(source_, &ActivePermissionsState::changed, this, &GateLogic::update);
    emit inputsChanged();
    update();
}

void GateLogic::update()
{
    // The default outcome is Waiting, so a gate without a source waits instead of denying.
    GateOutcome next;
    if (source_)
        next = decide(kind_, source_->status(), source_->permissions(), permissions_, location_);
    if (next.kind == outcome_.kind && next.deniedTarget == outcome_.deniedTarget)
        return;
    outcome_ = next;
    emit outcomeChanged();
}

} // namespace korvane

#include "moc_permission_gate.cpp"
