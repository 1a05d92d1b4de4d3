import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// A question with one sentence: "Cancelar" closes it, the confirming button
// closes it and runs the action.
SaleDialogFrame {
    id: dialog
    property string text: ""
    signal chosen()

    preferredWidth: 420
    onConfirmed: {
        close()
        chosen()
    }

    Label {
        objectName: dialog.name + "Text"
        Layout.fillWidth: true
        text: dialog.text
        wrapMode: Text.Wrap
        color: App.theme.onSurfaceVariant
        font.pixelSize: 15
    }
}
