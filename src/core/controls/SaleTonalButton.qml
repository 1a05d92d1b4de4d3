import QtQuick
import QtQuick.Controls
import Korvane.Controls

// A tonal button of the sale pages: the primary colour on a light tint, an
// optional Material icon before the text.
Button {
    id: button
    property string iconName: ""

    implicitHeight: 36
    leftPadding: 14
    rightPadding: 14
    topInset: 0
    bottomInset: 0
    font.capitalization: Font.MixedCase
    Accessible.name: text

    background: Rectangle {
        radius: 18
        color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b,
                       !button.enabled ? 0.05 : button.pressed ? 0.24 : button.hovered ? 0.18 : 0.12)
    }
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            MaterialIcon {
                visible: button.iconName.length > 0
                name: button.iconName
                size: 18
                color: App.theme.primary
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: button.text
                font.pixelSize: App.theme.fontBody
                font.weight: Font.DemiBold
                color: button.enabled ? App.theme.primary : App.theme.outline
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
