import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Onboarding

// "Esqueci o PIN": the new PIN twice; the biometric check follows.
AccountDialog {
    id: dialog
    objectName: "pinRecoveryDialog"
    signal confirmed(string pin, string confirmation)

    function openFresh() {
        newPin.clear()
        confirmPin.clear()
        open()
    }

    title: qsTr("Recuperar acesso")
    preferredWidth: 380
    acceptText: qsTr("Confirmar identidade")
    acceptIcon: "\ue90d"
    onSubmitted: confirmed(newPin.text, confirmPin.text)

    Label {
        Layout.fillWidth: true
        text: qsTr("Por segurança, será necessário confirmar a sua identidade com a biometria deste dispositivo.")
        wrapMode: Text.WordWrap
        color: App.theme.onSurface
    }
    AccountFieldLabel { text: qsTr("Novo PIN") }
    SecureTextField {
        id: newPin
        objectName: "recoveryNewPin"
        Layout.fillWidth: true
        accessibleName: qsTr("Novo PIN")
    }
    AccountFieldLabel { text: qsTr("Confirmar novo PIN") }
    SecureTextField {
        id: confirmPin
        objectName: "recoveryConfirmPin"
        Layout.fillWidth: true
        accessibleName: qsTr("Confirmar novo PIN")
    }
}
