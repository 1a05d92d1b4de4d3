import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Inventory
import Korvane.Purchases

// "Pedidos de compra": orders newest first with what each still awaits;
// a new order, sending a draft, receiving a sent order in one or more parts.
AppPage {
    id: page
    objectName: "PurchaseOrdersPage"
    title: qsTr("Pedidos de compra")
    showBack: true
    backFallback: "/purchases"

    readonly property bool approves: App.permissions.codes.indexOf("purchases.approve") >= 0

    PurchaseOrdersPageModel {
        id: orders
        services: App
        onCreateReady: orderDialog.openFresh()
        onReceiveOrderReady: receiveDialog.openFresh()
        onFormRefused: (message) => { orderDialog.answer(message); receiveDialog.answer(message) }
        onFormDone: { orderDialog.answer(""); receiveDialog.answer("") }
    }

    AsyncLoadingPane {
        anchors.fill: parent
        visible: orders.orders.loading
    }

    AsyncErrorPane {
        anchors.fill: parent
        visible: orders.orders.failed
        onRetry: orders.orders.retry()
    }

    Label {
        objectName: "ordersEmpty"
        anchors.centerIn: parent
        visible: orders.orders.empty
        text: qsTr("Ainda não existem pedidos de compra.")
        color: App.theme.onSurfaceVariant
        font.pixelSize: App.theme.fontEmphasis
    }

    ListView {
        objectName: "ordersList"
        anchors.fill: parent
        anchors.margins: App.theme.spacingMedium
        visible: orders.orders.count > 0
        clip: true
        spacing: App.theme.spacingSmall
        bottomMargin: 88
        model: orders.orders
        ScrollBar.vertical: ScrollBar {}

        delegate: CardBackground {
            id: row
            required property string id
            required property string document_number
            required property string supplier_name
            required property string statusText
            required property string total
            required property string awaitingText
            required property bool canSend
            required property bool canReceive
            objectName: "orderRow:" + document_number
            width: ListView.view.width
            height: 76
            color: App.theme.surface

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: App.theme.spacingLarge
                anchors.rightMargin: App.theme.spacingMedium
                spacing: App.theme.spacingMedium
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: row.supplier_name.length > 0 ? row.document_number + " · " + row.supplier_name
                                                           : row.document_number
                        font.pixelSize: App.theme.fontEmphasis
                        color: App.theme.onSurface
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "orderStatus:" + row.document_number
                        Layout.fillWidth: true
                        text: row.statusText + " · " + row.awaitingText
                        font.pixelSize: App.theme.fontCaption
                        color: App.theme.onSurfaceVariant
                        elide: Text.ElideRight
                    }
                }
                Label {
                    text: row.total
                    font.pixelSize: App.theme.fontEmphasis
                    font.weight: Font.DemiBold
                    color: App.theme.onSurface
                }
                Button {
                    objectName: "sendOrder:" + row.document_number
                    visible: row.canSend && page.approves
                    flat: true
                    text: qsTr("Enviar")
                    Accessible.name: text
                    enabled: !orders.busy
                    onClicked: orders.send(row.id)
                }
                Button {
                    objectName: "receiveOrder:" + row.document_number
                    visible: row.canReceive
                    flat: true
                    text: qsTr("Receber")
                    Accessible.name: text
                    enabled: !orders.busy
                    onClicked: orders.prepareReceive(row.id)
                }
            }
        }
    }

    FilledButton {
        objectName: "newOrderButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: App.theme.spacingLarge
        implicitHeight: 56
        iconName: "add"
        text: qsTr("Novo pedido")
        Accessible.name: text
        enabled: !orders.busy
        onClicked: orders.prepareCreate()
    }

    AccountDialog {
        id: orderDialog
        objectName: "orderDialog"
        title: qsTr("Novo pedido de compra")
        preferredWidth: 440
        acceptText: qsTr("Criar")
        // Confirmed before the search typed is read, the dialog waits for
        // it: its first match, not the product chosen before, is the one
        // taken. Closed meanwhile, it takes none. A refusal stays in the
        // form with why under it.
        closesOnAccept: false
        busy: orders.busy
        onAcceptRequested: product.whenSettled(() => {
            orders.create(supplierBox.currentIndex >= 0 ? supplierBox.currentValue : "", product.productId,
                          quantityField.text)
        })
        onAboutToHide: product.afterSettle = null
        function openFresh() {
            supplierBox.currentIndex = 0
            product.start("", "") // the first product, as before anything is typed
            quantityField.text = "1"
            open()
            quantityField.forceActiveFocus()
        }

        AccountFieldLabel { text: qsTr("Fornecedor") }
        ChoiceBox {
            id: supplierBox
            objectName: "orderSupplier"
            Layout.fillWidth: true
            model: orders.suppliers
            textRole: "name"
            valueRole: "id"
            Accessible.name: qsTr("Fornecedor")
            onActivated: orderDialog.error = ""
        }
        AccountFieldLabel { text: qsTr("Produto") }
        ProductPicker {
            id: product
            objectName: "orderProduct"
            Layout.fillWidth: true
            onProductIdChanged: orderDialog.error = ""
            onSearchEdited: orderDialog.error = ""
        }
        AccountFieldLabel { text: qsTr("Quantidade") }
        TextField {
            id: quantityField
            objectName: "orderQuantity"
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhDigitsOnly
            Accessible.name: qsTr("Quantidade")
            onTextChanged: orderDialog.error = ""
            onAccepted: orderDialog.confirm()
        }
    }

    // What arrived of each line; each starts at what the line still awaits.
    AccountDialog {
        id: receiveDialog
        objectName: "receiveOrderDialog"
        title: qsTr("Receber pedido") + " " + orders.receivingNumber
        preferredWidth: 520
        acceptText: qsTr("Receber")
        // A refused quantity stays in the form with why under it.
        closesOnAccept: false
        busy: orders.busy
        onAcceptRequested: orders.receive(typed)
        property var typed: []
        function openFresh() {
            const start = []
            for (let i = 0; i < orders.receiveLines.count; ++i)
                start.push(orders.receiveLines.get(i).awaitedTyped)
            typed = start
            open()
        }

        Repeater {
            model: orders.receiveLines
            delegate: ColumnLayout {
                id: line
                required property int index
                required property string productName
                required property string ordered
                required property string received
                required property string awaited
                required property string awaitedTyped
                Layout.fillWidth: true
                spacing: App.theme.spacingTight
                Label {
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    text: line.productName
                    font.weight: Font.DemiBold
                    color: App.theme.onSurface
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "awaited:" + line.productName
                    Layout.fillWidth: true
                    text: qsTr("Pedido:") + " " + line.ordered + " · " + qsTr("Recebido:") + " " + line.received + " · "
                          + qsTr("Por receber:") + " " + line.awaited
                    wrapMode: Text.WordWrap
                    font.pixelSize: App.theme.fontCaption
                    color: App.theme.onSurfaceVariant
                }
                TextField {
                    objectName: "arrived:" + line.productName
                    Layout.fillWidth: true
                    text: line.awaitedTyped
                    placeholderText: qsTr("Quantidade recebida")
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    Accessible.name: qsTr("Quantidade recebida") + " " + line.productName
                    onTextEdited: {
                        const next = receiveDialog.typed.slice()
                        next[line.index] = text
                        receiveDialog.typed = next
                        receiveDialog.error = ""
                    }
                    onAccepted: receiveDialog.confirm()
                }
            }
        }
    }
}
