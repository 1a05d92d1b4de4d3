import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Deliveries
import Korvane.Sales

// One sale: its figures, items and payments, following the database; the
// receipt is printed from here, items returned, the sale cancelled and goods
// handed over. Returning and cancelling are offered to holders of
// "sales.cancel" only.
AppPage {
    id: page
    objectName: "SaleDetailPage"
    property string saleId
    readonly property bool ready: vm.state === SaleDetailModel.Ready
    readonly property bool mayCancel: App.permissions.codes.indexOf("sales.cancel") >= 0

    title: ready ? vm.documentNumber : qsTr("Venda")
    showBack: true
    // Opened from the deliveries page, back leads there.
    backFallback: App.router.location.endsWith("?from=deliveries") ? "/deliveries" : "/sales"

    SaleDetailModel {
        id: vm
        services: App
        saleId: page.saleId
        onNoPrinter: noPrinterDialog.open()
        onLeave: (location) => App.router.go(location)
        // The delivery form stays open until written or refused.
        onFormRefused: (message) => deliverDialog.answer(message)
        onFormDone: deliverDialog.answer("")
    }

    actions: [
        Item {
            implicitWidth: 38
            implicitHeight: 38
            visible: page.ready
            AdaptiveIconButton {
                objectName: "printButton"
                anchors.fill: parent
                visible: !vm.printing
                iconName: "print"
                tooltip: qsTr("Imprimir")
                onClicked: vm.printReceipt()
            }
            BusyIndicator {
                objectName: "printBusy"
                anchors.centerIn: parent
                visible: vm.printing
                running: vm.printing
                implicitWidth: 26
                implicitHeight: 26
                padding: 0
                Accessible.name: qsTr("A imprimir…")
            }
        },
        AdaptiveIconButton {
            objectName: "returnButton"
            visible: page.ready && vm.canReturn && page.mayCancel
            enabled: !vm.busy
            iconName: "assignment_return"
            tooltip: qsTr("Devolver item")
            onClicked: returnDialog.openFresh()
        },
        AdaptiveIconButton {
            objectName: "cancelSaleButton"
            visible: page.ready && vm.canCancel && page.mayCancel
            enabled: !vm.busy
            destructive: true
            iconName: "cancel"
            tooltip: qsTr("Cancelar venda")
            onClicked: cancelDialog.openFresh()
        }
    ]

    AsyncLoadingPane {
        anchors.fill: parent
        visible: vm.state === SaleDetailModel.Loading
    }

    AsyncErrorPane {
        anchors.fill: parent
        visible: vm.state === SaleDetailModel.Failed
        onRetry: vm.retry()
    }

    ColumnLayout {
        objectName: "saleNotFound"
        visible: vm.state === SaleDetailModel.NotFound
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: App.theme.spacingMedium
        MaterialIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "search_off"
            size: 48
            color: App.theme.outline
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("Venda não encontrada.")
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: App.theme.onSurface
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("Esta venda não existe neste computador.")
            color: App.theme.onSurfaceVariant
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        FilledButton {
            objectName: "backToSales"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: App.theme.spacingSmall
            text: qsTr("Voltar às vendas")
            onClicked: App.router.go("/sales")
        }
    }

    Flickable {
        id: body
        objectName: "saleDetailBody"
        anchors.fill: parent
        visible: page.ready
        contentWidth: width
        contentHeight: content.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            width: Math.min(body.width - 32, 880)
            x: (body.width - width) / 2
            y: 16
            spacing: App.theme.spacingMedium

            Label {
                objectName: "saleStatusLine"
                Layout.fillWidth: true
                text: vm.createdAt + " • " + vm.statusLabel(vm.status, App.theme.language)
                color: App.theme.onSurfaceVariant
                wrapMode: Text.Wrap
            }

            Flow {
                Layout.fillWidth: true
                spacing: App.theme.spacingMedium
                Repeater {
                    model: [
                        { name: "figureTotal", label: qsTr("Total"), value: vm.total },
                        { name: "figureCost", label: qsTr("Custo"), value: vm.cost },
                        { name: "figureProfit", label: qsTr("Lucro bruto"), value: vm.profit }
                    ]
                    delegate: CardBackground {
                        required property var modelData
                        objectName: modelData.name
                        width: Math.min(220, content.width)
                        height: 76
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.margins: App.theme.spacingLarge
                            spacing: App.theme.spacingTight
                            Label {
                                width: parent.width
                                text: modelData.label
                                color: App.theme.onSurfaceVariant
                                elide: Text.ElideRight
                            }
                            Label {
                                objectName: modelData.name + "Value"
                                width: parent.width
                                text: modelData.value
                                font.pixelSize: 20
                                font.weight: Font.Bold
                                color: App.theme.onSurface
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: App.theme.spacingSmall
                Label {
                    Layout.fillWidth: true
                    text: qsTr("Itens")
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    color: App.theme.onSurface
                }
                SaleTonalButton {
                    objectName: "deliverAllButton"
                    visible: vm.canDeliver
                    enabled: !vm.busy
                    iconName: "local_shipping"
                    text: qsTr("Entregar tudo")
                    onClicked: deliverAllDialog.open()
                }
            }

            CardBackground {
                Layout.fillWidth: true
                implicitHeight: itemColumn.implicitHeight
                Column {
                    id: itemColumn
                    width: parent.width
                    Repeater {
                        model: vm.items
                        delegate: Item {
                            id: itemRow
                            required property int index
                            required property string itemId
                            required property string description
                            required property string quantityLine
                            required property string state
                            required property string delivered
                            required property string quantity
                            required property bool pending
                            required property bool deliverable
                            required property string pendingText
                            required property string lineTotal
                            objectName: "saleItem:" + description
                            width: itemColumn.width
                            implicitHeight: itemLayout.implicitHeight + 24

                            Rectangle {
                                visible: itemRow.index > 0
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.leftMargin: App.theme.spacingLarge
                                anchors.rightMargin: App.theme.spacingLarge
                                height: 1
                                color: App.theme.outlineVariant
                            }
                            RowLayout {
                                id: itemLayout
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                anchors.leftMargin: App.theme.spacingLarge
                                anchors.rightMargin: App.theme.spacingLarge
                                spacing: 14
                                MaterialIcon {
                                    Layout.alignment: Qt.AlignTop
                                    name: itemRow.pending ? "schedule" : "check_circle"
                                    size: 22
                                    color: itemRow.pending ? "#B7791F" : "#2E7D32"
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label {
                                        Layout.fillWidth: true
                                        text: itemRow.description
                                        font.pixelSize: App.theme.fontEmphasis
                                        color: App.theme.onSurface
                                        wrapMode: Text.Wrap
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        text: itemRow.quantityLine
                                        color: App.theme.onSurfaceVariant
                                        wrapMode: Text.Wrap
                                    }
                                    Label {
                                        objectName: "itemState:" + itemRow.description
                                        Layout.fillWidth: true
                                        // A line delivered in full says so once.
                                        text: (itemRow.pending ? qsTr(itemRow.state) + " · " : "")
                                              + qsTr("Entregue %1 de %2").arg(itemRow.delivered).arg(itemRow.quantity)
                                        font.pixelSize: App.theme.fontSmall
                                        color: App.theme.onSurfaceVariant
                                        wrapMode: Text.Wrap
                                    }
                                }
                                SaleTonalButton {
                                    objectName: "deliverItem:" + itemRow.description
                                    visible: itemRow.deliverable
                                    enabled: !vm.busy
                                    text: qsTr("Entregar")
                                    onClicked: deliverDialog.openFor(itemRow.itemId, itemRow.description, itemRow.pendingText)
                                }
                                Label {
                                    objectName: "lineTotal:" + itemRow.description
                                    visible: !itemRow.deliverable
                                    text: itemRow.lineTotal
                                    font.pixelSize: App.theme.fontEmphasis
                                    font.weight: Font.DemiBold
                                    color: App.theme.onSurface
                                }
                            }
                        }
                    }
                }
            }

            Label {
                Layout.fillWidth: true
                Layout.topMargin: App.theme.spacingSmall
                text: qsTr("Pagamentos")
                font.pixelSize: 17
                font.weight: Font.Bold
                color: App.theme.onSurface
            }

            CardBackground {
                Layout.fillWidth: true
                implicitHeight: paymentColumn.implicitHeight
                Column {
                    id: paymentColumn
                    width: parent.width
                    Repeater {
                        model: vm.payments
                        delegate: Item {
                            id: paymentRow
                            required property int index
                            required property string method
                            required property bool change
                            required property string amount
                            objectName: "payment:" + index
                            width: paymentColumn.width
                            implicitHeight: 48
                            Rectangle {
                                visible: paymentRow.index > 0
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.leftMargin: App.theme.spacingLarge
                                anchors.rightMargin: App.theme.spacingLarge
                                height: 1
                                color: App.theme.outlineVariant
                            }
                            RowLayout {
                                anchors.fill: parent
                                anchors.leftMargin: App.theme.spacingLarge
                                anchors.rightMargin: App.theme.spacingLarge
                                spacing: App.theme.spacingMedium
                                Label {
                                    objectName: "paymentMethod:" + paymentRow.index
                                    Layout.fillWidth: true
                                    text: vm.statusLabel(paymentRow.method, App.theme.language)
                                    color: App.theme.onSurface
                                    elide: Text.ElideRight
                                }
                                Label {
                                    objectName: "paymentAmount:" + paymentRow.index
                                    text: paymentRow.amount
                                    font.weight: Font.DemiBold
                                    color: App.theme.onSurface
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    SaleReturnDialog {
        id: returnDialog
        model: vm
    }

    CancelSaleDialog {
        id: cancelDialog
        onReasonGiven: (reason) => vm.cancelSale(reason)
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
        title: qsTr("Entregar todos os itens?")
        message: qsTr("Todos os produtos pendentes desta venda serão marcados como entregues.")
        acceptText: qsTr("Entregar tudo")
        onSubmitted: vm.deliverAll()
    }

    ConfirmDialog {
        id: noPrinterDialog
        objectName: "noPrinterDialog"
        messageObjectName: "noPrinterDialogText"
        acceptObjectName: "noPrinterDialogAccept"
        cancelObjectName: "noPrinterDialogCancel"
        destructive: false
        title: qsTr("Nenhuma impressora")
        message: qsTr("Não há nenhuma impressora instalada neste computador. Pode guardar o recibo em PDF.")
        acceptText: qsTr("Guardar PDF")
        onSubmitted: vm.savePdf(qsTr("Guardar recibo"))
    }
}
