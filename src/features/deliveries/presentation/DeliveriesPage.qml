import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Deliveries

// "Gestão de entregas": the sales with goods still to hand over, one card
// per sale, narrowed by document number or product; deliveries of one item
// or of the whole sale.
AppPage {
    id: page
    objectName: "DeliveriesPage"
    title: qsTr("Gestão de entregas")

    DeliveriesPageModel {
        id: vm
        services: App
        onFormRefused: (message) => deliverDialog.answer(message)
        onFormDone: deliverDialog.answer("")
    }

    AsyncLoadingPane {
        anchors.fill: parent
        visible: vm.rows.loading
    }

    AsyncErrorPane {
        anchors.fill: parent
        visible: vm.rows.failed
        onRetry: vm.retry()
    }

    ColumnLayout {
        id: frame
        visible: !vm.rows.loading && !vm.rows.failed
        width: Math.min(parent.width - 32, 880)
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.topMargin: App.theme.spacingLarge
        spacing: App.theme.spacingMedium

        AdaptiveSearchField {
            id: search
            objectName: "deliverySearch"
            visible: vm.anyPending
            Layout.fillWidth: true
            placeholder: qsTr("Documento ou produto")
            accessibleName: qsTr("Pesquisar entrega")
            onEdited: (text) => vm.search = text
        }

        Label {
            objectName: "deliveryCount"
            visible: vm.anyPending
            Layout.fillWidth: true
            text: (vm.saleCount === 1 ? qsTr("%1 venda com produtos por entregar") : qsTr("%1 vendas com produtos por entregar")).arg(vm.saleCount)
            color: App.theme.onSurfaceVariant
            wrapMode: Text.Wrap
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                objectName: "deliveriesEmpty"
                visible: vm.saleCount === 0
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 420)
                spacing: App.theme.spacingMedium
                MaterialIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: vm.anyPending ? "search_off" : "inventory_2"
                    size: 48
                    color: App.theme.outline
                }
                Label {
                    objectName: "deliveriesEmptyText"
                    Layout.fillWidth: true
                    text: vm.anyPending ? qsTr("Nenhuma entrega corresponde à pesquisa.")
                                        : qsTr("Não existem produtos pendentes de entrega.")
                    color: App.theme.onSurfaceVariant
                    font.pixelSize: App.theme.fontEmphasis
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }

            ListView {
                id: list
                objectName: "deliveriesList"
                anchors.fill: parent
                visible: vm.saleCount > 0
                model: vm.rows
                clip: true
                bottomMargin: App.theme.spacingLarge
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                // Each row is one item; the first of a sale carries the card's
                // head, the last its foot and the gap to the next card.
                delegate: Item {
                    id: row
                    required property string itemId
                    required property string saleId
                    required property string documentNumber
                    required property string saleLine
                    required property int itemCount
                    required property string description
                    required property string delivered
                    required property string quantity
                    required property string pendingText
                    required property bool firstOfCard
                    required property bool lastOfCard
                    objectName: "deliveryItem:" + description
                    width: list.width
                    height: body.implicitHeight + (lastOfCard ? 12 : 0)

                    Rectangle {
                        anchors.fill: parent
                        anchors.bottomMargin: row.lastOfCard ? App.theme.spacingMedium : 0
                        color: App.theme.card
                        radius: row.firstOfCard || row.lastOfCard ? 12 : 0
                        // Square the corners that join the next or previous row.
                        Rectangle {
                            visible: row.firstOfCard && !row.lastOfCard
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            height: 12
                            color: parent.color
                        }
                        Rectangle {
                            visible: row.lastOfCard && !row.firstOfCard
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.top: parent.top
                            height: 12
                            color: parent.color
                        }
                    }

                    ColumnLayout {
                        id: body
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        spacing: 0

                        GridLayout {
                            objectName: "deliveryCard:" + row.documentNumber
                            visible: row.firstOfCard
                            Layout.fillWidth: true
                            Layout.margins: App.theme.spacingLarge
                            Layout.bottomMargin: App.theme.spacingMedium
                            columns: list.width >= 720 ? 3 : 2
                            columnSpacing: App.theme.spacingMedium
                            rowSpacing: App.theme.spacingSmall
                            Rectangle {
                                implicitWidth: 36
                                implicitHeight: 36
                                radius: 18
                                color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.14)
                                Label {
                                    anchors.centerIn: parent
                                    text: row.itemCount
                                    font.weight: Font.Bold
                                    color: App.theme.primary
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    objectName: "deliveryNumber:" + row.documentNumber
                                    Layout.fillWidth: true
                                    text: row.documentNumber
                                    font.pixelSize: App.theme.fontEmphasis
                                    font.weight: Font.Bold
                                    color: App.theme.onSurface
                                    elide: Text.ElideRight
                                }
                                Label {
                                    objectName: "deliverySaleLine:" + row.documentNumber
                                    Layout.fillWidth: true
                                    text: row.saleLine
                                    font.pixelSize: App.theme.fontSmall
                                    color: App.theme.onSurfaceVariant
                                    elide: Text.ElideRight
                                }
                            }
                            Row {
                                Layout.columnSpan: list.width >= 720 ? 1 : 2
                                Layout.alignment: Qt.AlignRight
                                spacing: App.theme.spacingSmall
                                SaleTonalButton {
                                    objectName: "openSale:" + row.documentNumber
                                    // Seller-only users never reach the sale pages.
                                    visible: !App.permissions.sellerOnly
                                    text: qsTr("Ver venda")
                                    iconName: "visibility"
                                    onClicked: App.router.go("/sales/" + row.saleId + "?from=deliveries")
                                }
                                SaleTonalButton {
                                    objectName: "deliverAll:" + row.documentNumber
                                    enabled: !vm.busy
                                    text: qsTr("Entregar tudo")
                                    iconName: "local_shipping"
                                    onClicked: deliverAllDialog.openFor(row.saleId, row.documentNumber)
                                }
                            }
                        }
                        Rectangle {
                            visible: row.firstOfCard
                            Layout.fillWidth: true
                            Layout.leftMargin: App.theme.spacingLarge
                            Layout.rightMargin: App.theme.spacingLarge
                            implicitHeight: 1
                            color: App.theme.outlineVariant
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.leftMargin: App.theme.spacingLarge
                            Layout.rightMargin: App.theme.spacingLarge
                            Layout.topMargin: 10
                            Layout.bottomMargin: 10
                            spacing: App.theme.spacingMedium
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    Layout.fillWidth: true
                                    text: row.description
                                    font.pixelSize: App.theme.fontEmphasis
                                    color: App.theme.onSurface
                                    wrapMode: Text.Wrap
                                }
                                Label {
                                    objectName: "deliveryLine:" + row.itemId
                                    Layout.fillWidth: true
                                    text: qsTr("Entregue %1 de %2 · Pendente %3").arg(row.delivered)
                                          .arg(row.quantity).arg(row.pendingText)
                                    font.pixelSize: App.theme.fontSmall
                                    color: App.theme.onSurfaceVariant
                                    wrapMode: Text.Wrap
                                }
                            }
                            SaleTonalButton {
                                objectName: "deliver:" + row.itemId
                                enabled: !vm.busy
                                text: qsTr("Entregar")
                                onClicked: deliverDialog.openFor(row.itemId, row.description, row.pendingText)
                            }
                        }
                    }
                }
            }
        }
    }

    DeliverItemDialog {
        id: deliverDialog
        busy: vm.busy
        send: (itemId, text) => vm.deliver(itemId, text)
    }

    ConfirmDialog {
        id: deliverAllDialog
        objectName: "deliverAllDialog"
        messageObjectName: "deliverAllDialogText"
        acceptObjectName: "deliverAllDialogAccept"
        cancelObjectName: "deliverAllDialogCancel"
        destructive: false
        property string saleId
        function openFor(id, number) {
            saleId = id
            message = qsTr("Todos os produtos pendentes da venda %1 serão marcados como entregues.").arg(number)
            open()
        }
        title: qsTr("Entregar todos os produtos?")
        acceptText: qsTr("Entregar tudo")
        onSubmitted: vm.deliverAll(saleId)
    }
}
