import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Asks before a destructive action: the question, what will happen, "Cancelar"
// and a red confirming button. Any other way of closing counts as "Cancelar".
FormDialog {
    id: dialog
    property string message: ""
    preferredWidth: 420
    destructive: true
    acceptText: qsTr("Remover")
    acceptObjectName: "confirmAccept"
    cancelObjectName: "confirmCancel"

    Label {
        objectName: "confirmMessage"
        Layout.fillWidth: true
        text: dialog.message
        wrapMode: Text.Wrap
        color: App.theme.onSurfaceVariant
        font.pixelSize: 14
    }
}
