import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Sales

// "Cancelar venda?": the reason, then the whole sale is reversed.
FormDialog {
    id: dialog
    objectName: "cancelSaleDialog"
    acceptObjectName: "cancelSaleDialogAccept"
    cancelObjectName: "cancelSaleDialogCancel"
    errorObjectName: "cancelSaleDialogError"
    closesOnAccept: false
    signal reasonGiven(string reason)

    title: qsTr("Cancelar venda?")
    preferredWidth: 440
    cancelText: qsTr("Voltar")
    acceptText: qsTr("Cancelar venda")
    destructive: true

    function openFresh() {
        reasonField.clear()
        open()
        reasonField.forceActiveFocus()
    }
    onAcceptRequested: {
        close()
        reasonGiven(reasonField.text)
    }

    Label {
        text: qsTr("Motivo obrigatório")
        font.pixelSize: App.theme.fontCaption
        color: App.theme.primary
    }
    TextField {
        id: reasonField
        objectName: "cancelReason"
        Layout.fillWidth: true
        selectByMouse: true
        Accessible.name: qsTr("Motivo obrigatório")
        Keys.onReturnPressed: dialog.confirm()
        Keys.onEnterPressed: dialog.confirm()
    }
}
