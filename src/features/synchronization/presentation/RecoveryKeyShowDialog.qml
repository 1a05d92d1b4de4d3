import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Synchronization

// Shows the shop's recovery key with its title and text; "Copiar" puts it on
// the clipboard. Only "Fechar" closes it.
DialogFrame {
    id: dialog
    objectName: "recoveryKeyShowDialog"
    property string key: ""
    property string message: ""

    RecoveryKeyInput { id: keys }

    function show(key, title, message) {
        dialog.key = key
        dialog.title = qsTr(title)
        dialog.message = qsTr(message)
        open()
    }
    // The key leaves memory the page keeps once the dialog is gone.
    onClosed: key = ""

    preferredWidth: 500
    dismissOnOutsideTap: false

    contentItem: ColumnLayout {
        spacing: App.theme.spacingMedium
        Label {
            objectName: "recoveryKeyShowMessage"
            Layout.fillWidth: true
            text: dialog.message
            wrapMode: Text.Wrap
            color: App.theme.onSurfaceVariant
            font.pixelSize: App.theme.fontBody
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: keyText.implicitHeight + 24
            radius: 8
            color: App.theme.inputFill
            border.color: App.theme.outlineVariant
            TextEdit {
                id: keyText
                objectName: "recoveryKeyShown"
                x: 12
                y: 12
                width: parent.width - 24
                text: dialog.key
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                font.family: "monospace"
                font.pixelSize: App.theme.fontEmphasis
                color: App.theme.onSurface
                Accessible.role: Accessible.StaticText
                Accessible.name: qsTr("Chave de recuperação")
                Accessible.description: keys.spoken(dialog.key)
            }
        }
    }
    footer: DialogButtonBox {
        Button {
            objectName: "recoveryKeyCopy"
            text: qsTr("Copiar")
            icon.source: ""
            flat: true
            font.capitalization: Font.MixedCase
            Accessible.name: text
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: keys.copy(dialog.key)
            contentItem: Row {
                spacing: 6
                MaterialIcon {
                    name: "content_copy"
                    size: 18
                    color: App.theme.primary
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: qsTr("Copiar")
                    font.pixelSize: App.theme.fontBody
                    font.weight: Font.DemiBold
                    color: App.theme.primary
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
        Button {
            objectName: "recoveryKeyClose"
            text: qsTr("Fechar")
            flat: true
            font.capitalization: Font.MixedCase
            Accessible.name: text
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
