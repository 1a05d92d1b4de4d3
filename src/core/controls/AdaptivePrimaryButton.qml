import QtQuick
import QtQuick.Controls
import Korvane.Controls

// The large blue action of a screen. Without an action (enabled false) it keeps
// its label on the disabled colour and ignores clicks.
AbstractButton {
    id: button
    property string label
    property int glyph: -1

    implicitHeight: 52
    implicitWidth: Math.max(120, row.implicitWidth + leftPadding + rightPadding)
    leftPadding: App.theme.spacingLarge
    rightPadding: App.theme.spacingLarge
    Accessible.name: label

    background: Rectangle {
        radius: 4
        color: button.enabled ? "#176BFF" : (App.theme.dark ? Qt.rgba(1, 1, 1, 0.38) : Qt.rgba(0, 0, 0, 0.38))
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.12)
        Behavior on color { ColorAnimation { duration: 200 } }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "white"
            opacity: button.pressed ? 0.16 : button.hovered && button.enabled ? 0.06 : 0
        }
    }
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: App.theme.spacingSmall
            MaterialIcon {
                visible: button.glyph >= 0
                glyph: Math.max(button.glyph, 0)
                size: 18
                color: "white"
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: button.label
                color: "white"
                font.bold: true
                font.pixelSize: App.theme.fontEmphasis
                elide: Text.ElideRight
                width: Math.min(implicitWidth, row.parent.width - (button.glyph >= 0 ? 26 : 0))
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
