import QtQuick
import Korvane.Controls

// The main window's frame gate: a seller-only session may only use the point
// of sale, debts and deliveries.
Item {
    id: gate
    property string location
    property Component child
    readonly property Item content: loader.item as Item

    GateLogic {
        id: logic
        kind: GateLogic.SessionAccess
        location: gate.location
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
