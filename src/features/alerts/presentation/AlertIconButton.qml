import QtQuick
import QtQuick.Controls
import Korvane

// A round icon button of the alert centre: a Material icon and its tooltip.
AbstractButton {
    id: button
    property string iconName: ""
    property string tooltip: ""

    implicitWidth: 40
    implicitHeight: 40
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.name: tooltip
    ToolTip.visible: hovered && tooltip.length > 0
    ToolTip.text: tooltip
    ToolTip.delay: 500

    background: Rectangle {
        radius: width / 2
        color: button.pressed ? Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.14)
             : button.hovered ? Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.08)
             : "transparent"
    }
    contentItem: Item {
        MaterialIcon {
            anchors.centerIn: parent
            name: button.iconName
            size: 22
            color: App.theme.onSurfaceVariant
        }
    }
}
