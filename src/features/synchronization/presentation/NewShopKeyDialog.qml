import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Synchronization

// "Proteger a loja": the new shop's recovery key, to keep before the shop is
// registered. answered(key) follows once it has closed: the key on
// "Continuar", "" otherwise. A tap beside it does not close it.
FormDialog {
    id: dialog
    objectName: "newShopKeyDialog"
    title: qsTr("Proteger a loja")
    acceptText: qsTr("Continuar")
    acceptObjectName: "newShopKeyContinue"
    cancelObjectName: "newShopKeyCancel"
    dismissOnOutsideTap: false
    preferredWidth: 480
    closesOnAccept: false
    property string key: ""
    property string answer: ""
    signal answered(string key)

    RecoveryKeyInput { id: keys }

    function ask(key) {
        dialog.key = key
        open()
    }
    onAboutToShow: answer = ""
    onAcceptRequested: {
        answer = field.text.trim()
        close()
    }
    onClosed: {
        const chosen = answer
        answer = ""
        key = ""
        answered(chosen)
    }

    Label {
        Layout.fillWidth: true
        text: qsTr("Guarde esta chave num local seguro. Ela será necessária para restaurar a loja num computador novo.")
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
            objectName: "newShopKeyField"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(implicitHeight, 64)
            text: dialog.key
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            font.family: "monospace"
            font.pixelSize: App.theme.fontBody
            Accessible.role: Accessible.StaticText
            Accessible.name: qsTr("Chave de recuperação")
            Accessible.description: keys.spoken(field.text)
        }
        AdaptiveIconButton {
            objectName: "newShopKeyCopy"
            Layout.alignment: Qt.AlignTop
            iconName: "content_copy"
            tooltip: qsTr("Copiar chave")
            onClicked: keys.copy(field.text)
        }
    }
}
