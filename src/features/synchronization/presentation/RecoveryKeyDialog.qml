import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Synchronization

// Asks for the shop's recovery key. answered(key) follows once it has
// closed: the canonical key, or "" when it was closed without one.
FormDialog {
    id: dialog
    objectName: "recoveryKeyDialog"
    title: qsTr("Ligar à loja existente")
    acceptText: qsTr("Conectar e sincronizar")
    acceptObjectName: "recoveryKeySubmit"
    cancelObjectName: "recoveryKeyCancel"
    closesOnAccept: false
    preferredWidth: 480
    errorObjectName: "recoveryKeyError"
    property string answer: ""
    signal answered(string key)

    RecoveryKeyInput { id: keys }

    function ask(title) {
        dialog.title = title && title.length > 0 ? qsTr(title) : qsTr("Ligar à loja existente")
        open()
    }

    onAboutToShow: {
        answer = ""
        field.text = ""
        field.forceActiveFocus()
    }
    onAcceptRequested: {
        const key = keys.normalize(field.text)
        if (key.length === 0) {
            error = qsTr("Chave inválida. Copie a chave completa do computador principal.")
            return
        }
        answer = key
        close()
    }
    onClosed: answered(answer)

    Label {
        Layout.fillWidth: true
        text: qsTr("Introduza a chave de recuperação da loja. Este dispositivo poderá enviar e receber alterações junto com o computador.")
        wrapMode: Text.Wrap
        color: App.theme.onSurfaceVariant
        font.pixelSize: App.theme.fontBody
    }
    Label {
        Layout.topMargin: App.theme.spacingSmall
        text: qsTr("Chave de recuperação")
        color: App.theme.onSurfaceVariant
        font.pixelSize: App.theme.fontSmall
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: App.theme.spacingTight
        TextArea {
            id: field
            objectName: "recoveryKeyField"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(implicitHeight, 64)
            wrapMode: TextEdit.WrapAnywhere
            font.family: "monospace"
            font.pixelSize: App.theme.fontBody
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
            Accessible.name: qsTr("Chave de recuperação")
            onTextChanged: if (dialog.error.length > 0) dialog.error = ""
            Keys.onReturnPressed: dialog.confirm()
            Keys.onEnterPressed: dialog.confirm()
        }
        AdaptiveIconButton {
            objectName: "recoveryKeyPaste"
            Layout.alignment: Qt.AlignTop
            iconName: "content_paste"
            tooltip: qsTr("Colar")
            onClicked: {
                const text = keys.pasted()
                if (text.length > 0) {
                    field.text = text
                    dialog.error = ""
                }
            }
        }
    }
}
