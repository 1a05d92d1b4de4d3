import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// A question before an action that cannot be undone: a title, the text, and
// "Cancelar" beside the confirming button. Anything but that button (Esc, a
// click outside) answers no.
Dialog {
    id: dialog
    property string text
    property string confirmText: qsTr("Confirmar")
    property bool confirmedByUser: false
    // Emitted once the dialog has finished closing after the confirming button.
    signal confirmed()

    onAboutToShow: confirmedByUser = false
    onAccepted: confirmedByUser = true
    onClosed: {
        if (confirmedByUser) {
            confirmedByUser = false
            confirmed()
        }
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(460, (parent ? parent.width : 460) - 32)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    contentItem: Label {
        objectName: "confirmDialogText"
        text: dialog.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: App.theme.onSurface
        font.pixelSize: 14
    }

    footer: DialogButtonBox {
        Button {
            objectName: "confirmDialogCancel"
            text: qsTr("Cancelar")
            flat: true
            font.capitalization: Font.MixedCase
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "confirmDialogAccept"
            text: dialog.confirmText
            highlighted: true
            font.capitalization: Font.MixedCase
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
