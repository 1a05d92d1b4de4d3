import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Pos

// "Novo cliente": name and phone of a customer for a credit sale.
DialogFrame {
    id: dialog
    objectName: "newCustomerDialog"
    signal saved(string name, string phone)

    title: qsTr("Novo cliente")
    preferredWidth: 400
    // Set by the first "Salvar": a second tap while the dialog closes
    // would register the customer twice.
    property bool sent: false
    // The name takes the keys as the dialog opens, not when its animation
    // ends: by then the cashier may be typing the phone.
    onAboutToShow: {
        sent = false
        nameField.text = ""
        phoneField.text = ""
        nameField.focus = true
    }

    contentItem: ColumnLayout {
        spacing: App.theme.spacingSmall
        TextField {
            id: nameField
            objectName: "newCustomerName"
            focus: true
            Layout.fillWidth: true
            placeholderText: qsTr("Nome")
            Accessible.name: qsTr("Nome")
            selectByMouse: true
        }
        TextField {
            id: phoneField
            objectName: "newCustomerPhone"
            Layout.fillWidth: true
            placeholderText: qsTr("Telefone")
            Accessible.name: qsTr("Telefone")
            inputMethodHints: Qt.ImhDialableCharactersOnly
            selectByMouse: true
        }
    }

    footer: DialogButtonBox {
        Button {
            text: qsTr("Cancelar")
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "newCustomerSave"
            text: qsTr("Salvar")
            highlighted: true
            onClicked: {
                if (dialog.sent)
                    return
                const name = nameField.text.trim()
                if (name.length === 0) {
                    dialog.close()
                    return
                }
                dialog.sent = true
                dialog.saved(name, phoneField.text)
                dialog.close()
            }
        }
    }
}
