import QtQuick
import QtQuick.Controls
import Korvane

// A flat 38 x 38 icon button of the point of sale; it never takes the
// keyboard focus, so scanner keys keep reaching the screen.
AbstractButton {
    id: button
    property int codePoint: 0xe145
    property string tooltip: ""
    property color iconColor: App.theme.onSurface
    property bool checked_: false

    implicitWidth: 38
    implicitHeight: 38
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.name: tooltip
    opacity: enabled ? 1 : 0.38

    ToolTip.visible: hovered && tooltip.length > 0
    ToolTip.text: tooltip
    ToolTip.delay: 500

    background: Rectangle {
        radius: 6
        color: button.checked_ ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.14)
             : button.pressed ? Qt.rgba(button.iconColor.r, button.iconColor.g, button.iconColor.b, 0.16)
             : button.hovered ? Qt.rgba(button.iconColor.r, button.iconColor.g, button.iconColor.b, 0.08)
             : "transparent"
    }
    contentItem: Item {
        PosIcon {
            anchors.centerIn: parent
            codePoint: button.codePoint
            size: 20
            color: button.checked_ ? App.theme.primary : button.iconColor
        }
    }
}
