import QtQuick
import Korvane.Controls

// Shows child when the session holds any of permissions.
Item {
    id: gate
    property var permissions: []
    property Component child
    readonly property Item content: loader.item as Item

    GateLogic {
        id: logic
        kind: GateLogic.AnyPermission
        permissions: gate.permissions
        source: App.permissions
    }
    Loader {
        id: loader
        anchors.fill: parent
        sourceComponent: logic.outcome === GateLogic.Allowed ? gate.child
                       : logic.outcome === GateLogic.Denied ? deniedPage : spinner
    }
    Component { id: deniedPage; DeniedPage { target: logic.deniedTarget } }
    Component { id: spinner; GateSpinnerPage {} }
}
