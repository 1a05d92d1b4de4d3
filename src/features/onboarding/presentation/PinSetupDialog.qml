import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Onboarding

// A user who manages the shop and has no PIN sets one, twice, before entering.
AccountDialog {
    id: dialog
    objectName: "pinSetupDialog"
    signal confirmed(string pin, string confirmation)

    function openFresh() {
        newPin.clear()
        confirmPin.clear()
        open()
        newPin.forceActiveFocus()
    }

    title: qsTr("Definir PIN")
    preferredWidth: 380
    acceptText: qsTr("Guardar e entrar")
    onSubmitted: confirmed(newPin.text, confirmPin.text)

    Label {
        Layout.fillWidth: true
        text: qsTr("Quem gere utilizadores, definições ou cópias de segurança precisa de um PIN de 4 a 12 dígitos.")
        wrapMode: Text.WordWrap
        color: App.theme.onSurface
    }
    AccountFieldLabel { text: qsTr("Novo PIN") }
    SecureTextField {
        id: newPin
        objectName: "setupNewPin"
        Layout.fillWidth: true
        accessibleName: qsTr("Novo PIN")
    }
    AccountFieldLabel { text: qsTr("Confirmar novo PIN") }
    SecureTextField {
        id: confirmPin
        objectName: "setupConfirmPin"
        Layout.fillWidth: true
        accessibleName: qsTr("Confirmar novo PIN")
        onSubmitted: dialog.accept()
    }
}
