import QtQuick
import QtQuick.Controls
import Korvane.Controls

// The ring round the control the keyboard is on, drawn above every page,
// dialog and sheet of the window (beside the popups' overlay, just above it,
// so the overlay stays empty while no popup is open); Enter presses a focused
// button and a control reached by Tab is brought into sight (WindowAccess).
Item {
    id: layer
    readonly property Item popups: Overlay.overlay
    parent: popups ? popups.parent : null
    anchors.fill: parent
    z: popups ? popups.z + 1 : 0

    WindowAccess {
        id: access
        window: layer.Window.window
        overlay: layer.popups
    }

    Rectangle {
        objectName: "focusRing"
        visible: access.showing
        x: access.ring.x - 3
        y: access.ring.y - 3
        width: access.ring.width + 6
        height: access.ring.height + 6
        radius: access.ringRadius + 3
        color: "transparent"
        border.width: 2
        border.color: App.theme.primary
    }
}
