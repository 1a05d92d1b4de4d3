import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Sales

// "Vendas": the shop's sales, newest first, with their status and delivery
// state; a tap opens the sale.
AppPage {
    id: page
    objectName: "SalesPage"
    title: qsTr("Vendas")

    SalesPageModel {
        id: vm
        services: App
    }

    AsyncLoadingPane {
        anchors.fill: parent
        visible: vm.sales.loading
    }

    AsyncErrorPane {
        anchors.fill: parent
        visible: vm.sales.failed
        onRetry: vm.retry()
    }

    Column {
        visible: vm.sales.empty
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: App.theme.spacingMedium
        MaterialIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "point_of_sale"
            size: 48
            color: App.theme.outline
        }
        Label {
            objectName: "salesEmptyText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("Ainda não existem vendas.")
            color: App.theme.onSurfaceVariant
            font.pixelSize: App.theme.fontEmphasis
        }
    }

    ListView {
        id: list
        objectName: "salesList"
        anchors.fill: parent
        visible: vm.sales.count > 0
        model: vm.sales
        clip: true
        spacing: App.theme.spacingSmall
        topMargin: App.theme.spacingMedium
        bottomMargin: App.theme.spacingMedium
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        delegate: ItemDelegate {
            id: card
            focusPolicy: Qt.TabFocus
            required property string saleId
            required property string documentNumber
            required property string status
            required property string createdAt
            required property string total
            required property bool pending
            required property string delivery

            objectName: "saleRow:" + documentNumber
            width: Math.min(list.width - 24, 880)
            x: (list.width - width) / 2
            leftPadding: App.theme.spacingLarge
            rightPadding: App.theme.spacingLarge
            topPadding: App.theme.spacingMedium
            bottomPadding: App.theme.spacingMedium
            hoverEnabled: true
            Accessible.name: documentNumber + ", " + total
            onClicked: App.router.go("/sales/" + saleId)

            background: CardBackground {
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: App.theme.onSurface
                    opacity: card.pressed ? 0.08 : card.hovered ? 0.04 : 0
                }
            }

            contentItem: RowLayout {
                spacing: 14
                Rectangle {
                    implicitWidth: 40
                    implicitHeight: 40
                    radius: 20
                    color: card.pending ? Qt.rgba(0.96, 0.72, 0.25, 0.18)
                                        : Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.12)
                    MaterialIcon {
                        anchors.centerIn: parent
                        name: card.pending ? "schedule" : "inventory_2"
                        size: 22
                        color: card.pending ? "#B7791F" : App.theme.primary
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: card.documentNumber
                        font.pixelSize: App.theme.fontEmphasis
                        font.weight: Font.DemiBold
                        color: App.theme.onSurface
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "saleSubtitle:" + card.documentNumber
                        Layout.fillWidth: true
                        text: card.createdAt + " • " + vm.statusLabel(card.status, App.theme.language)
                              + " • " + qsTr(card.delivery)
                        font.pixelSize: App.theme.fontSmall
                        color: App.theme.onSurfaceVariant
                        wrapMode: Text.Wrap
                    }
                }
                Label {
                    objectName: "saleTotal:" + card.documentNumber
                    text: card.total
                    font.pixelSize: App.theme.fontEmphasis
                    font.weight: Font.Bold
                    color: App.theme.onSurface
                }
            }
        }
    }
}
