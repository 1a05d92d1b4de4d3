import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// "Cancelar venda?": the reason, then the whole sale is reversed.
SaleDialogFrame {
    id: dialog
    objectName: "cancelSaleDialog"
    name: "cancelSaleDialog"
    signal submitted(string reason)

    title: qsTr("Cancelar venda?")
    preferredWidth: 440
    dismissText: qsTr("Voltar")
    confirmText: qsTr("Cancelar venda")
    destructive: true

    function openFresh() {
        reasonField.clear()
        open()
        reasonField.forceActiveFocus()
    }
    onConfirmed: {
        close()
        submitted(reasonField.text)
    }

    Label {
        text: qsTr("Motivo obrigatório")
        font.pixelSize: 12
        color: App.theme.primary
    }
    TextField {
        id: reasonField
        objectName: "cancelReason"
        Layout.fillWidth: true
        selectByMouse: true
        Accessible.name: qsTr("Motivo obrigatório")
        Keys.onReturnPressed: dialog.confirmed()
        Keys.onEnterPressed: dialog.confirmed()
    }
}
