import QtQuick
import QtQuick.Controls
import Korvane

// The bell with the number of unread notifications; opens the alert inbox.
AbstractButton {
    id: bell
    objectName: "notificationBell"
    property real iconSize: 21

    implicitWidth: 40
    implicitHeight: 40
    hoverEnabled: true
    Accessible.name: qsTr("Alertas")
    ToolTip.visible: hovered
    ToolTip.text: qsTr("Alertas")

    NotificationBellModel { id: model }

    background: Rectangle {
        radius: width / 2
        color: bell.hovered ? Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.08) : "transparent"
    }
    contentItem: Item {
        MaterialIcon {
            anchors.centerIn: parent
            name: model.unread > 0 ? "notifications" : "notifications_none"
            size: bell.iconSize
            color: App.theme.onSurface
        }
        Rectangle {
            visible: model.unread > 0
            x: parent.width / 2 + 2
            y: 4
            width: Math.max(16, badge.implicitWidth + 8)
            height: 16
            radius: 8
            color: App.theme.error
            Label {
                id: badge
                anchors.centerIn: parent
                text: model.unread > 99 ? "99+" : model.unread
                color: "white"
                font.pixelSize: 10
                font.weight: Font.Bold
            }
        }
    }
    onClicked: App.router.go("/alerts")
}
