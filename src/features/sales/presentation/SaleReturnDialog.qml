import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Sales

// "Devolução parcial ou total": one item of the sale, the quantity (decimals
// for goods sold by weight), the reason and whether the goods go back into
// stock. A quantity that cannot be read keeps the dialog open.
FormDialog {
    id: dialog
    objectName: "returnDialog"
    acceptObjectName: "returnDialogAccept"
    cancelObjectName: "returnDialogCancel"
    errorObjectName: "returnDialogError"
    closesOnAccept: false
    property SaleDetailModel model

    title: qsTr("Devolução parcial ou total")
    preferredWidth: 460
    acceptText: qsTr("Confirmar")

    function openFresh() {
        itemBox.currentIndex = firstReturnable()
        quantityField.text = currentRow().returnDefault || "1"
        reasonField.clear()
        restockSwitch.checked = true
        open()
        quantityField.forceActiveFocus()
        quantityField.selectAll()
    }
    // The first item something of which can still come back.
    function firstReturnable() {
        const items = model ? model.items : null
        for (let i = 0; items && i < items.count; ++i) {
            if (items.get(i).returnable)
                return i
        }
        return 0
    }
    function currentRow() {
        return model && itemBox.currentIndex >= 0 ? model.items.get(itemBox.currentIndex) : ({})
    }
    onAcceptRequested: {
        const message = model.returnItem(itemBox.currentValue, quantityField.text, reasonField.text,
                                          restockSwitch.checked)
        if (message.length > 0)
            error = qsTr(message)
        else
            close()
    }

    Label {
        text: qsTr("Produto")
        font.pixelSize: App.theme.fontCaption
        color: App.theme.primary
    }
    ChoiceBox {
        id: itemBox
        objectName: "returnItem"
        Layout.fillWidth: true
        model: dialog.model ? dialog.model.items : null
        textRole: "description"
        valueRole: "itemId"
        Accessible.name: qsTr("Produto")
        delegate: ItemDelegate {
            required property int index
            required property string description
            objectName: "returnOption:" + description
            width: itemBox.width
            text: description
            highlighted: itemBox.highlightedIndex === index
        }
        onActivated: {
            quantityField.text = dialog.currentRow().returnDefault || "1"
            dialog.error = ""
        }
    }
    Label {
        objectName: "returnLeft"
        Layout.fillWidth: true
        text: qsTr("Por devolver: %1").arg(dialog.currentRow().returnableText || "0")
        font.pixelSize: App.theme.fontCaption
        color: App.theme.onSurfaceVariant
        wrapMode: Text.Wrap
    }
    Label {
        text: qsTr("Quantidade")
        font.pixelSize: App.theme.fontCaption
        color: App.theme.primary
    }
    TextField {
        id: quantityField
        objectName: "returnQuantity"
        Layout.fillWidth: true
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        selectByMouse: true
        Accessible.name: qsTr("Quantidade")
        onTextEdited: dialog.error = ""
        Keys.onReturnPressed: dialog.confirm()
        Keys.onEnterPressed: dialog.confirm()
    }
    Label {
        text: qsTr("Motivo obrigatório")
        font.pixelSize: App.theme.fontCaption
        color: App.theme.primary
    }
    TextField {
        id: reasonField
        objectName: "returnReason"
        Layout.fillWidth: true
        selectByMouse: true
        Accessible.name: qsTr("Motivo obrigatório")
        onTextEdited: dialog.error = ""
        Keys.onReturnPressed: dialog.confirm()
        Keys.onEnterPressed: dialog.confirm()
    }
    Switch {
        id: restockSwitch
        objectName: "returnRestock"
        Layout.fillWidth: true
        text: qsTr("Repor no stock")
        checked: true
        Accessible.name: qsTr("Repor no stock")
    }
}
