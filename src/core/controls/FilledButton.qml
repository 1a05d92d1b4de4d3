import QtQuick
import QtQuick.Controls
import Korvane.Controls

// The theme's filled button: primary fill, 44 high, corners of 8.
Button {
    id: button
    property string iconName: ""
    // Turns the icon once every 900 ms while set (work under way).
    property bool spinning: false

    implicitHeight: 44
    implicitWidth: Math.max(44, contentItem.implicitWidth + leftPadding + rightPadding)
    leftPadding: App.theme.spacingWide
    rightPadding: App.theme.spacingWide
    topInset: 0
    bottomInset: 0

    background: Rectangle {
        radius: 8
        color: button.enabled ? App.theme.primary : Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.12)
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: App.theme.onPrimary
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
                id: icon
                visible: button.iconName.length > 0
                name: button.iconName
                size: 18
                color: App.theme.onPrimary
                anchors.verticalCenter: parent.verticalCenter
                RotationAnimator on rotation {
                    running: button.spinning
                    from: 0
                    to: 360
                    duration: 900
                    loops: Animation.Infinite
                    onRunningChanged: if (!running) icon.rotation = 0
                }
            }
            Text {
                text: button.text
                color: button.enabled ? App.theme.onPrimary : Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.38)
                font.pixelSize: App.theme.fontBody
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
