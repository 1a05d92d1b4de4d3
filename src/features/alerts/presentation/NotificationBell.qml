import QtQuick
import QtQuick.Controls
import Korvane.Alerts
import Korvane.Controls

// The bell with the number of unread notifications of the inbox; opens the
// alert centre.
AbstractButton {
    id: bell
    objectName: "notificationBell"
    // Absent: the theme's default icon size.
    property real iconSize: 24
    readonly property int unread: Inbox.unreadCount

    implicitWidth: Math.max(40, iconSize + 16)
    implicitHeight: implicitWidth
    hoverEnabled: true
    Accessible.name: qsTr("Alertas")
    ToolTip.visible: hovered
    ToolTip.text: qsTr("Alertas")
    ToolTip.delay: 500

    background: Rectangle {
        radius: width / 2
        color: bell.pressed ? Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.14)
             : bell.hovered ? Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.08)
             : "transparent"
    }
    contentItem: Item {
        MaterialIcon {
            id: glyph
            anchors.centerIn: parent
            name: "notifications_none"
            size: bell.iconSize
            color: App.theme.onSurface
        }
        Rectangle {
            objectName: "notificationBadge"
            visible: bell.unread > 0
            x: glyph.x + glyph.width - width / 2 - 2
            y: glyph.y - 5
            width: Math.max(16, badgeLabel.implicitWidth + 8)
            height: 16
            radius: 8
            color: App.theme.error
            Label {
                id: badgeLabel
                objectName: "notificationBadgeLabel"
                anchors.centerIn: parent
                text: bell.unread
                color: "white"
                font.pixelSize: 10
                font.weight: Font.Bold
            }
        }
    }
    onClicked: App.router.go("/alerts")
}
