import QtQuick
import Korvane.Controls

// Shows child when the session holds permission; otherwise the denial page.
Item {
    id: gate
    property string permission
    property Component child
    readonly property Item content: loader.item as Item

    GateLogic {
        id: logic
        kind: GateLogic.Permission
        permissions: [gate.permission]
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
