import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Inventory
import Korvane.Quotes

// The one-line form of a quotation or budget: the kind, the product and the
// quantity, with the decimals the product's unit allows. Confirming asks the
// page (confirmed); the page closes it when done, or refuse() says why the
// quantity was not taken and the form stays as typed.
AccountDialog {
    id: dialog
    // Confirmed with a product: the one of the search typed, once read.
    signal confirmed()
    readonly property string chosenKind: kindBox.currentValue || "quote"
    readonly property string chosenProductId: product.productId
    readonly property alias quantityText: quantityField.text

    preferredWidth: 440
    // A search typed and not yet read may still find one.
    acceptEnabled: chosenProductId.length > 0 || !product.settled
    closesOnAccept: false
    // Confirmed before the search typed is read, the form waits for it:
    // its first match, not the product chosen before, is the one quoted.
    onAcceptRequested: product.whenSettled(() => {
        if (dialog.chosenProductId.length > 0)
            dialog.confirmed()
    })
    // Closed meanwhile, it confirms nothing.
    onAboutToHide: product.afterSettle = null

    // Without a product the first one found is chosen.
    function fill(kind, productId, productName, quantity) {
        kindBox.currentIndex = kind === "budget" ? 1 : 0
        product.start(productId, productName)
        quantityField.text = quantity
    }
    function refuse(message) {
        error = message
        quantityField.forceActiveFocus()
    }
    onOpened: quantityField.forceActiveFocus()

    AccountFieldLabel { text: qsTr("Documento") }
    ChoiceBox {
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
        // As the confirming button: not while it is off.
        Keys.onReturnPressed: dialog.confirm()
        Keys.onEnterPressed: dialog.confirm()
    }
}
