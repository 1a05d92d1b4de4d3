/*
 * Makes four session state classes known to QML without adding macros to the classes themselves.
 * Each empty gadget points at one class and carries its QML name. QML can then use the types for
 * properties and enums, but trying to create one fails with the quoted reason.
 */
#pragma once

#include "core/security/services/session_providers.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace korvane {

// The session's states as QML sees them (read-only, owned by the container).
struct SessionStateForeign {
    Q_GADGET
    QML_FOREIGN(korvane::SessionState)
    QML_NAMED_ELEMENT(SessionState)
    QML_UNCREATABLE("Owned by the provider container")
};

struct SessionUserIdStateForeign {
    Q_GADGET
    QML_FOREIGN(korvane::SessionUserIdState)
    QML_NAMED_ELEMENT(SessionUserIdState)
    QML_UNCREATABLE("Owned by the provider container")
};

struct SessionLockedStateForeign {
    Q_GADGET
    QML_FOREIGN(korvane::SessionLockedState)
    QML_NAMED_ELEMENT(SessionLockedState)
    QML_UNCREATABLE("Owned by the provider container")
};

struct ActivePermissionsStateForeign {
    Q_GADGET
    QML_FOREIGN(korvane::ActivePermissionsState)
    QML_NAMED_ELEMENT(ActivePermissionsState)
    QML_UNCREATABLE("Owned by the provider container")
};

} // namespace korvane
