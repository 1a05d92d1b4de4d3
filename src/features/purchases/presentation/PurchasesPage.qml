import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Inventory
import Korvane.Purchases

// "Compras": the latest goods receipts, receiving goods without an order,
// a quick supplier and the way to the purchase orders.
AppPage {
    id: page
    objectName: "PurchasesPage"
    title: qsTr("Compras")

    PurchasesPageModel {
        id: purchases
        services: App
        onReceiveReady: receiveDialog.openFresh()
        onFormRefused: (message) => { receiveDialog.answer(message); supplierDialog.answer(message) }
        onFormDone: { receiveDialog.answer(""); supplierDialog.answer("") }
    }

    actions: [
        Button {
            objectName: "ordersButton"
            flat: true
            text: qsTr("Pedidos")
            Accessible.name: text
            contentItem: Row {
                spacing: 6
                MaterialIcon {
                    name: "description"
                    size: 20
                    color: App.theme.primary
                    anchors.verticalCenter: parent.verticalCenter
                }
                Label {
                    text: qsTr("Pedidos")
                    color: App.theme.primary
                    font.weight: Font.Medium
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            onClicked: App.router.go("/purchases/orders")
        },
        ToolButton {
            objectName: "newSupplierButton"
            Accessible.name: qsTr("Novo fornecedor")
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Novo fornecedor")
            contentItem: MaterialIcon {
                name: "person_add"
                size: 22
                color: App.theme.onSurface
            }
            onClicked: supplierDialog.openFresh()
        },
        FilledButton {
            objectName: "receiveButton"
            iconName: "add"
            text: qsTr("Receber compra")
            Accessible.name: text
            enabled: !purchases.busy
            onClicked: purchases.prepareReceive()
        }
    ]

    AsyncLoadingPane {
        anchors.fill: parent
        visible: purchases.purchases.loading
    }

    AsyncErrorPane {
        anchors.fill: parent
        visible: purchases.purchases.failed
        onRetry: purchases.purchases.retry()
    }

    Label {
        objectName: "purchasesEmpty"
        anchors.centerIn: parent
        visible: purchases.purchases.empty
        text: qsTr("Ainda não existem compras.")
        color: App.theme.onSurfaceVariant
        font.pixelSize: App.theme.fontEmphasis
    }

    ListView {
        objectName: "purchasesList"
        anchors.fill: parent
        anchors.margins: App.theme.spacingMedium
        visible: purchases.purchases.count > 0
        clip: true
        spacing: App.theme.spacingSmall
        model: purchases.purchases
        ScrollBar.vertical: ScrollBar {}

        delegate: ItemDelegate {
            id: row
            focusPolicy: Qt.TabFocus
            required property string id
            required property string document_number
            required property string supplier_name
            required property string subtitle
            required property string total
            objectName: "purchaseRow:" + document_number
            width: ListView.view.width
            height: 72
            Accessible.name: document_number
            background: CardBackground {
                color: row.hovered ? Qt.darker(App.theme.surface, 1.03) : App.theme.surface
            }
            contentItem: RowLayout {
                spacing: App.theme.spacingLarge
                Rectangle {
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    radius: 20
                    color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.14)
                    MaterialIcon {
                        anchors.centerIn: parent
                        name: "local_shipping"
                        size: 22
                        color: App.theme.primary
                    }
                }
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
                        Layout.fillWidth: true
                        text: row.subtitle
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
            }
            onClicked: App.router.go("/purchases/" + encodeURIComponent(row.id))
        }
    }

    AccountDialog {
        id: receiveDialog
        objectName: "receiveDialog"
        title: qsTr("Receber compra")
        preferredWidth: 440
        acceptText: qsTr("Receber")
        // Confirmed before the search typed is read, the dialog waits for
        // it: its first match, not the product chosen before, is the one
        // taken. Closed meanwhile, it takes none. A refusal stays in the
        // form with why under it.
        closesOnAccept: false
        busy: purchases.busy
        onAcceptRequested: product.whenSettled(() => {
            purchases.receive(supplierBox.currentIndex >= 0 ? supplierBox.currentValue : "", product.productId,
                              quantityField.text, costField.text)
        })
        onAboutToHide: product.afterSettle = null
        function openFresh() {
            supplierBox.currentIndex = 0
            product.start("", "") // the first product, as before anything is typed
            quantityField.text = "1"
            costField.clear()
            open()
            quantityField.forceActiveFocus()
        }

        AccountFieldLabel { text: qsTr("Fornecedor") }
        ChoiceBox {
            id: supplierBox
            objectName: "receiveSupplier"
            Layout.fillWidth: true
            model: purchases.suppliers
            textRole: "name"
            valueRole: "id"
            Accessible.name: qsTr("Fornecedor")
            onActivated: receiveDialog.error = ""
        }
        AccountFieldLabel { text: qsTr("Produto") }
        ProductPicker {
            id: product
            objectName: "receiveProduct"
            Layout.fillWidth: true
            onProductIdChanged: receiveDialog.error = ""
            onSearchEdited: receiveDialog.error = ""
        }
        AccountFieldLabel { text: qsTr("Quantidade") }
        TextField {
            id: quantityField
            objectName: "receiveQuantity"
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            Accessible.name: qsTr("Quantidade")
            onTextChanged: receiveDialog.error = ""
            onAccepted: receiveDialog.confirm()
        }
        AccountFieldLabel { text: qsTr("Custo unitário") }
        TextField {
            id: costField
            objectName: "receiveCost"
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            Accessible.name: qsTr("Custo unitário")
            onTextChanged: receiveDialog.error = ""
            onAccepted: receiveDialog.confirm()
        }
    }

    AccountDialog {
        id: supplierDialog
        objectName: "supplierDialog"
        title: qsTr("Novo fornecedor")
        preferredWidth: 400
        acceptText: qsTr("Salvar")
        // A blank name stays in the form with why under it.
        closesOnAccept: false
        busy: purchases.busy
        onAcceptRequested: purchases.addSupplier(supplierName.text)
        function openFresh() {
            supplierName.clear()
            open()
            supplierName.forceActiveFocus()
        }
        AccountFieldLabel { text: qsTr("Nome") }
        TextField {
            id: supplierName
            objectName: "supplierName"
            Layout.fillWidth: true
            Accessible.name: qsTr("Nome")
            onTextChanged: supplierDialog.error = ""
            onAccepted: supplierDialog.confirm()
        }
    }
}
