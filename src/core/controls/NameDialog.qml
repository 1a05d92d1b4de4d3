import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// One name to type ("Nova categoria", "Editar marca"): Enter confirms as
// "Salvar" does.
FormDialog {
    id: dialog
    property alias text: field.text
    preferredWidth: 400
    acceptText: qsTr("Salvar")
    acceptObjectName: "nameDialogSave"
    cancelObjectName: "nameDialogCancel"

    function openWith(title, name) {
        dialog.title = title
        field.text = name
        open()
        field.forceActiveFocus()
        field.selectAll()
    }

    Label {
        text: qsTr("Nome")
        color: App.theme.onSurfaceVariant
        font.pixelSize: App.theme.fontSmall
    }
    TextField {
        id: field
        objectName: "nameDialogField"
        Layout.fillWidth: true
        selectByMouse: true
        Accessible.name: qsTr("Nome")
        onTextChanged: dialog.error = ""
        onAccepted: dialog.confirm()
    }
}
