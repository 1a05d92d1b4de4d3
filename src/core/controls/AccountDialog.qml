import QtQuick
import QtQuick.Controls
import Korvane.Controls

// A form of the sign-in and users screens: "Criar" unless it says otherwise,
// and accept() confirms it as its button does. Closing it any other way than
// the confirming action writes nothing.
FormDialog {
    id: dialog
    preferredWidth: 420
    acceptText: qsTr("Criar")
    // A destructive confirmation: the confirming button is red.
    property alias acceptDanger: dialog.destructive

    onAccepted: confirmedByUser = true
}
