import QtQuick
import QtQuick.Controls
import Korvane.Controls

// The extended floating button that adds to what a page lists: bottom right
// over the page, the icon and the action's name on the primary colour.
AbstractButton {
    id: button
    property string iconName: "add"

    anchors.right: parent.right
    anchors.bottom: parent.bottom
    anchors.margins: App.theme.spacingLarge
    implicitHeight: 56
    implicitWidth: row.implicitWidth + 40
    hoverEnabled: true
    Accessible.name: text

    background: Rectangle {
        radius: 16
        color: App.theme.primary
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: App.theme.onPrimary
            opacity: button.pressed ? 0.14 : button.hovered ? 0.06 : 0
        }
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 10
            MaterialIcon {
                name: button.iconName
                size: 22
                color: App.theme.onPrimary
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: button.text
                font.pixelSize: App.theme.fontEmphasis
                font.weight: Font.DemiBold
                color: App.theme.onPrimary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
