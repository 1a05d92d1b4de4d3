import QtQuick
import Korvane.Controls

// Builds its content only for a session holding permission; otherwise nothing,
// taking no room.
Item {
    id: builder
    property string permission
    property Component content
    readonly property Item built: loader.item as Item

    // Hidden too, so a layout gives it neither room nor spacing.
    visible: built !== null
    implicitWidth: built ? built.implicitWidth : 0
    implicitHeight: built ? built.implicitHeight : 0

    GateLogic {
        id: logic
        kind: GateLogic.Builder
        permissions: [builder.permission]
        source: App.permissions
    }
    Loader {
        id: loader
        anchors.fill: parent
        active: logic.outcome === GateLogic.Allowed
        sourceComponent: builder.content
    }
}
