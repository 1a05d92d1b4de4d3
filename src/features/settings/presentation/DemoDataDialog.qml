import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Settings

// The warning before the demo shop is loaded, with the administrator's PIN.
FormDialog {
    id: dialog
    signal confirmed(string pin)

    function openFresh() {
        pinField.text = ""
        open()
    }

    preferredWidth: 440
    title: qsTr("Perigo: dados fictícios")
    acceptText: qsTr("Continuar e carregar")
    acceptObjectName: "demoDataContinue"
    cancelObjectName: "demoDataCancel"
    destructive: true
    onSubmitted: confirmed(pinField.text)

    MaterialIcon {
        name: "warning"
        size: 32
        color: App.theme.error
    }
    Label {
        Layout.fillWidth: true
        text: qsTr("Esta ação vai poluir os dados reais com produtos, compras, vendas, stock, clientes e fornecedores fictícios. Esses registos aparecerão nos relatórios. Deseja continuar?")
        color: App.theme.onSurface
        wrapMode: Text.Wrap
    }
    SecureTextField {
        id: pinField
        objectName: "demoDataPin"
        Layout.fillWidth: true
        placeholderText: qsTr("PIN do administrador")
        accessibleName: qsTr("PIN do administrador")
        onAccepted: dialog.confirm()
    }
}
