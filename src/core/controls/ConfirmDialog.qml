import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// Asks before an action: the question, what will happen, "Cancelar" and the
// confirming button (red unless destructive is off). Any other way of closing
// counts as "Cancelar"; submitted follows once the dialog has closed. Pages
// whose tests name the parts set the three object names.
FormDialog {
    id: dialog
    property string message: ""
    property string messageObjectName: "confirmMessage"
    preferredWidth: 420
    destructive: true
    acceptText: qsTr("Remover")
    acceptObjectName: "confirmAccept"
    cancelObjectName: "confirmCancel"

    Label {
        objectName: dialog.messageObjectName
        Layout.fillWidth: true
        text: dialog.message
        // Messages carry names typed by users: shown as typed.
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: App.theme.onSurfaceVariant
        font.pixelSize: App.theme.fontBody
    }
}
