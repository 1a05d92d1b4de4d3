import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The one-line form of a quotation or budget: the kind, the product and the
// quantity, with the decimals the product's unit allows.
AccountDialog {
    id: dialog
    property var products: null
    readonly property string chosenKind: kindBox.currentValue || "quote"
    readonly property string chosenProductId: productBox.currentIndex >= 0 ? (productBox.currentValue || "") : ""
    readonly property alias quantityText: quantityField.text

    preferredWidth: 440

    function fill(kind, productIndex, quantity) {
        kindBox.currentIndex = kind === "budget" ? 1 : 0
        productBox.currentIndex = productIndex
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
    ComboBox {
        id: productBox
        objectName: "quoteProductField"
        Layout.fillWidth: true
        model: dialog.products
        textRole: "name"
        valueRole: "productId"
        Accessible.name: qsTr("Produto")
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
