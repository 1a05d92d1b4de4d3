import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The one-line form of a quotation or budget: the kind, the product and the
// quantity, with the decimals the product's unit allows.
AccountDialog {
    id: dialog
    readonly property string chosenKind: kindBox.currentValue || "quote"
    readonly property string chosenProductId: product.productId
    readonly property alias quantityText: quantityField.text

    preferredWidth: 440
    // Not while a search typed is still to be read: its first match would
    // not be the product confirmed.
    acceptEnabled: chosenProductId.length > 0 && product.settled

    // Without a product the first one found is chosen.
    function fill(kind, productId, productName, quantity) {
        kindBox.currentIndex = kind === "budget" ? 1 : 0
        product.start(productId, productName)
        quantityField.text = quantity
    }
    onOpened: quantityField.forceActiveFocus()

    AccountFieldLabel { text: qsTr("Documento") }
    ComboBox {
        id: kindBox
        objectName: "quoteKindField"
        Layout.fillWidth: true
        textRole: "text"
        valueRole: "value"
        model: [
            { value: "quote", text: qsTr("Cotação") },
            { value: "budget", text: qsTr("Orçamento") }
        ]
        Accessible.name: qsTr("Documento")
    }
    AccountFieldLabel { text: qsTr("Produto") }
    ProductPicker {
        id: product
        objectName: "quoteProductField"
        Layout.fillWidth: true
        activeOnly: true
    }
    AccountFieldLabel { text: qsTr("Quantidade") }
    TextField {
        id: quantityField
        objectName: "quoteQuantityField"
        Layout.fillWidth: true
        selectByMouse: true
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        Accessible.name: qsTr("Quantidade")
        Keys.onReturnPressed: dialog.accept()
        Keys.onEnterPressed: dialog.accept()
    }
}
