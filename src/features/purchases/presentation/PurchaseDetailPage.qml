import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Purchases

// One goods receipt: its state, total and what was paid, and its lines.
AppPage {
    id: page
    objectName: "PurchaseDetailPage"
    property string purchaseId
    // Read again whenever the row changes, not only when it first arrives.
    property int revision: 0
    readonly property var purchase: revision >= 0 && detail.purchase.count > 0 ? detail.purchase.get(0) : null
    title: purchase ? purchase.document_number : qsTr("Compra")
    showBack: true
    backFallback: "/purchases"

    PurchaseDetailPageModel {
        id: detail
        services: App
        purchaseId: page.purchaseId
    }

    Connections {
        target: detail.purchase
        function onUpdated() { page.revision++ }
    }

    AsyncLoadingPane {
        anchors.fill: parent
        visible: detail.purchase.loading
    }

    AsyncErrorPane {
        anchors.fill: parent
        visible: detail.purchase.failed
        onRetry: detail.purchase.retry()
    }

    ColumnLayout {
        objectName: "purchaseNotFound"
        anchors.centerIn: parent
        visible: detail.purchase.empty
        spacing: App.theme.spacingMedium
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Esta compra não existe.")
            font.pixelSize: App.theme.fontEmphasis
            color: App.theme.onSurface
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Voltar às compras")
            Accessible.name: text
            onClicked: App.router.go("/purchases")
        }
    }

    ListView {
        id: list
        objectName: "purchaseLines"
        anchors.fill: parent
        visible: page.purchase !== null
        clip: true
        model: detail.lines
        ScrollBar.vertical: ScrollBar {}

        header: ColumnLayout {
            x: 16
            width: Math.min(list.width - 32, 860)
            spacing: App.theme.spacingMedium
            Item { Layout.preferredHeight: 4 }
            Flow {
                Layout.fillWidth: true
                spacing: App.theme.spacingMedium
                Repeater {
                    model: page.purchase ? [
                        { name: "status", text: page.purchase.statusText },
                        { name: "total", text: page.purchase.total },
                        { name: "paid", text: qsTr("%1 pago").arg(page.purchase.paid) }
                    ] : []
                    delegate: Rectangle {
                        required property var modelData
                        objectName: "purchaseChip:" + modelData.name
                        property string text: modelData.text
                        height: 32
                        width: chipLabel.implicitWidth + 24
                        radius: 8
                        color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.10)
                        border.color: App.theme.outlineVariant
                        Label {
                            id: chipLabel
                            anchors.centerIn: parent
                            text: parent.text
                            color: App.theme.onSurface
                        }
                    }
                }
            }
            Label {
                objectName: "purchaseFacts"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: App.theme.onSurfaceVariant
                text: page.purchase
                      ? qsTr("Fornecedor:") + " " + page.purchase.supplier_name + "\n" + qsTr("Armazém:") + " "
                        + page.purchase.warehouse_name + "\n" + qsTr("Data:") + " " + page.purchase.createdAt
                        + (page.purchase.orderNumber.length > 0 ? "\n" + qsTr("Pedido:") + " " + page.purchase.orderNumber : "")
                      : ""
            }
            Item { Layout.preferredHeight: 4 }
        }

        delegate: Item {
            id: line
            required property string productName
            required property string detail
            required property string total
            objectName: "purchaseLine:" + productName
            x: 16
            width: Math.min(list.width - 32, 860)
            height: 60
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                height: 1
                color: App.theme.divider
            }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: App.theme.spacingTight
                anchors.rightMargin: App.theme.spacingTight
                spacing: App.theme.spacingMedium
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: line.productName
                        elide: Text.ElideRight
                        color: App.theme.onSurface
                    }
                    Label {
                        objectName: "purchaseLineDetail:" + line.productName
                        Layout.fillWidth: true
                        text: line.detail
                        font.pixelSize: App.theme.fontCaption
                        elide: Text.ElideRight
                        color: App.theme.onSurfaceVariant
                    }
                }
                Label {
                    text: line.total
                    font.weight: Font.DemiBold
                    color: App.theme.onSurface
                }
            }
        }
    }
}
