import QtQuick
import QtQuick.Controls
import Korvane.Controls

// The outlined companion of FilledButton: an icon and a label, for the
// secondary ways out of a page.
Button {
    id: button
    property string iconName: ""

    implicitHeight: 40
    implicitWidth: Math.max(40, contentItem.implicitWidth + leftPadding + rightPadding)
    leftPadding: App.theme.spacingLarge
    rightPadding: App.theme.spacingLarge
    topInset: 0
    bottomInset: 0
    Accessible.name: text

    background: Rectangle {
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: App.theme.outline
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: App.theme.primary
            opacity: button.pressed ? 0.14 : button.hovered ? 0.06 : 0
        }
    }
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: App.theme.spacingSmall
            MaterialIcon {
                visible: button.iconName.length > 0
                name: button.iconName
                size: 18
                color: App.theme.primary
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: button.text
                color: App.theme.primary
                font.pixelSize: App.theme.fontBody
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
