import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Alerts
import Korvane.Controls

// The alert centre: the inbox rows newest first; a tap marks a row read, its
// menu archives or deletes it, and the refresh button recomputes the alerts.
AppPage {
    id: page
    objectName: "AlertsPage"
    title: qsTr("Central de alertas")
    showBack: true
    backFallback: "/dashboard"

    actions: [
        AdaptiveIconButton {
            round: true
            objectName: "alertsRefreshButton"
            iconName: "refresh"
            tooltip: qsTr("Atualizar alertas")
            onClicked: Inbox.refreshAlerts()
        }
    ]

    AsyncLoadingPane {
        anchors.fill: parent
        visible: Inbox.notifications ? Inbox.notifications.loading : false
    }

    AsyncErrorPane {
        anchors.fill: parent
        visible: Inbox.notifications ? Inbox.notifications.failed : false
        onRetry: Inbox.notifications.retry()
    }

    Column {
        visible: Inbox.notifications ? Inbox.notifications.empty : true
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: App.theme.spacingMedium
        MaterialIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "notifications_none"
            size: 48
            color: App.theme.outline
        }
        Label {
            objectName: "alertsEmptyText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("Nenhum alerta ativo.")
            color: App.theme.onSurfaceVariant
            font.pixelSize: App.theme.fontEmphasis
        }
    }

    ListView {
        id: list
        objectName: "alertsList"
        anchors.fill: parent
        visible: Inbox.count > 0
        model: Inbox.notifications
        clip: true
        topMargin: App.theme.spacingSmall
        bottomMargin: App.theme.spacingSmall
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        delegate: ItemDelegate {
            id: row
            focusPolicy: Qt.TabFocus
            required property int index
            required property string notificationId
            required property string type
            required property string title
            required property string body
            required property bool unread

            objectName: "alertRow_" + notificationId
            Accessible.name: title + ". " + body
            width: Math.min(list.width, 880)
            x: (list.width - width) / 2
            leftPadding: App.theme.spacingWide
            rightPadding: App.theme.spacingSmall
            topPadding: App.theme.spacingMedium
            bottomPadding: App.theme.spacingMedium
            hoverEnabled: true
            onClicked: {
                if (row.unread)
                    Inbox.markRead(row.notificationId)
            }

            background: Rectangle {
                color: row.pressed ? Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.10)
                     : row.hovered ? Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.05)
                     : "transparent"
                Rectangle {
                    visible: row.index < list.count - 1
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.leftMargin: App.theme.spacingWide
                    anchors.rightMargin: App.theme.spacingWide
                    height: 1
                    color: App.theme.outlineVariant
                }
            }

            contentItem: RowLayout {
                spacing: App.theme.spacingLarge
                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 2
                    implicitWidth: 40
                    implicitHeight: 40
                    radius: 20
                    color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.12)
                    MaterialIcon {
                        objectName: "alertIcon_" + row.notificationId
                        anchors.centerIn: parent
                        name: row.type === "low_stock" ? "inventory_2" : "notifications_none"
                        size: 22
                        color: App.theme.primary
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "alertTitle_" + row.notificationId
                        Layout.fillWidth: true
                        text: row.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: App.theme.onSurface
                        font.pixelSize: App.theme.fontEmphasis
                        font.weight: row.unread ? Font.Bold : Font.Normal
                    }
                    Label {
                        objectName: "alertBody_" + row.notificationId
                        Layout.fillWidth: true
                        text: row.body
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: App.theme.onSurfaceVariant
                        font.pixelSize: App.theme.fontBody
                        font.weight: row.unread ? Font.Bold : Font.Normal
                    }
                }
                AdaptiveIconButton {
                    round: true
                    objectName: "alertMenuButton_" + row.notificationId
                    Layout.alignment: Qt.AlignVCenter
                    iconName: "more_horiz"
                    tooltip: qsTr("Ações da notificação")
                    onClicked: actionsMenu.popup(this, width - actionsMenu.width, height)
                }
            }

            Menu {
                id: actionsMenu
                objectName: "alertMenu_" + row.notificationId
                MenuItem {
                    objectName: "alertArchive_" + row.notificationId
                    text: qsTr("Arquivar")
                    onTriggered: Inbox.archive(row.notificationId)
                }
                MenuItem {
                    id: deleteItem
                    objectName: "alertDelete_" + row.notificationId
                    text: qsTr("Apagar")
                    onTriggered: Inbox.remove(row.notificationId)
                    contentItem: Label {
                        text: deleteItem.text
                        color: "#D32F2F"
                        font: deleteItem.font
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }
}
