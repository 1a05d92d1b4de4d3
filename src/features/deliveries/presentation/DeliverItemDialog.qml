import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Deliveries

// "Registrar entrega": how much of one item is handed over now, filled with
// what is pending. A quantity that cannot be read, or more than is pending,
// keeps the dialog open with what was typed.
FormDialog {
    id: dialog
    objectName: "deliverDialog"
    acceptObjectName: "deliverDialogAccept"
    cancelObjectName: "deliverDialogCancel"
    errorObjectName: "deliverDialogError"
    closesOnAccept: false
    property string itemId
    property string description
    property string pending
    // (itemId, typed text) -> the refusal to show, or "" once started.
    property var send: null

    title: qsTr("Registrar entrega")
    preferredWidth: 420
    acceptText: qsTr("Registrar entrega")

    function openFor(id, itemDescription, pendingText) {
        itemId = id
        description = itemDescription
        pending = pendingText
        quantityField.text = pendingText
        open()
        quantityField.forceActiveFocus()
        quantityField.selectAll()
    }
    // A quantity that reads waits for the page's answer (answer()).
    onAcceptRequested: {
        const message = send ? send(itemId, quantityField.text) : ""
        if (message.length > 0)
            error = qsTr(message)
    }

    Label {
        objectName: "deliverDescription"
        Layout.fillWidth: true
        text: dialog.description
        font.pixelSize: App.theme.fontEmphasis
        font.weight: Font.DemiBold
        color: App.theme.onSurface
        wrapMode: Text.Wrap
    }
    Label {
        Layout.fillWidth: true
        text: qsTr("Pendente: %1").arg(dialog.pending)
        color: App.theme.onSurfaceVariant
    }
    Label {
        text: qsTr("Quantidade entregue")
        font.pixelSize: App.theme.fontCaption
        color: App.theme.primary
    }
    TextField {
        id: quantityField
        objectName: "deliverQuantity"
        Layout.fillWidth: true
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        selectByMouse: true
        Accessible.name: qsTr("Quantidade entregue")
        onTextEdited: dialog.error = ""
        Keys.onReturnPressed: dialog.confirm()
        Keys.onEnterPressed: dialog.confirm()
    }
}
