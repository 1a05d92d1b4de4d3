import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Asks before a destructive action: the question, what follows, "Cancelar"
// and a filled red confirming button. Closing it any other way cancels.
Dialog {
    id: dialog
    property string message
    property string confirmText: qsTr("Apagar")
    property bool confirming: false
    // Once the dialog has closed, so what follows never meets it animating.
    signal confirmed()

    onAboutToShow: confirming = false
    onClosed: {
        if (confirming) {
            confirming = false
            confirmed()
        }
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(440, (parent ? parent.width : 440) - 32)
    modal: true
    focus: true
    padding: 20
    topPadding: 4
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    header: Label {
        text: dialog.title
        font.pixelSize: 19
        font.weight: Font.Bold
        color: App.theme.onSurface
        wrapMode: Text.Wrap
        padding: 20
        bottomPadding: 8
    }
    contentItem: Label {
        objectName: "destructiveMessage"
        text: dialog.message
        wrapMode: Text.Wrap
        color: App.theme.onSurfaceVariant
    }
    footer: DialogButtonBox {
        Button {
            objectName: "destructiveCancel"
            text: qsTr("Cancelar")
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            id: confirmButton
            objectName: "destructiveConfirm"
            text: dialog.confirmText
            leftPadding: 18
            rightPadding: 18
            Accessible.name: text
            background: Rectangle {
                implicitHeight: 40
                radius: 8
                color: "#D32F2F"
                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: "white"
                    opacity: confirmButton.pressed ? 0.16 : confirmButton.hovered ? 0.08 : 0
                }
            }
            contentItem: Text {
                text: confirmButton.text
                color: "white"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: {
                dialog.confirming = true
                dialog.close()
            }
        }
    }
}
