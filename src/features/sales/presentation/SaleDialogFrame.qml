import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The dialogs of the sale pages: centred and modal, a bold title, the
// dialog's fields, a refusal under them, and a quiet button beside the
// confirming one (red when it destroys). Confirming runs accept(); the
// dialog closes itself when its action has started.
Dialog {
    id: dialog
    property real preferredWidth: 440
    // The buttons' object names start with it.
    property string name: "saleDialog"
    property string dismissText: qsTr("Cancelar")
    property string confirmText: qsTr("Confirmar")
    property bool destructive: false
    property bool confirmEnabled: true
    // What the fields could not take; shown under them until they change.
    property string error: ""
    default property alias fields: fieldColumn.data
    signal confirmed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(preferredWidth, (parent ? parent.width : preferredWidth) - 24)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 20
    topPadding: 4
    onAboutToShow: error = ""

    header: Label {
        text: dialog.title
        font.pixelSize: 19
        font.weight: Font.Bold
        color: App.theme.onSurface
        wrapMode: Text.Wrap
        padding: 20
        bottomPadding: 8
    }

    contentItem: ColumnLayout {
        spacing: 8
        ColumnLayout {
            id: fieldColumn
            Layout.fillWidth: true
            spacing: 8
        }
        Label {
            objectName: dialog.name + "Error"
            visible: dialog.error.length > 0
            Layout.fillWidth: true
            text: dialog.error
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: App.theme.error
        }
    }

    footer: DialogButtonBox {
        padding: 12
        Button {
            objectName: dialog.name + "Cancel"
            text: dialog.dismissText
            flat: true
            font.capitalization: Font.MixedCase
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            id: confirmButton
            objectName: dialog.name + "Accept"
            text: dialog.confirmText
            enabled: dialog.confirmEnabled
            font.capitalization: Font.MixedCase
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            leftPadding: 16
            rightPadding: 16
            onClicked: dialog.confirmed()
            background: Rectangle {
                implicitHeight: 40
                radius: 8
                color: !confirmButton.enabled ? Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.12)
                     : dialog.destructive ? "#D32F2F" : App.theme.primary
                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: "white"
                    opacity: confirmButton.pressed ? 0.16 : confirmButton.hovered ? 0.08 : 0
                }
            }
            contentItem: Text {
                text: confirmButton.text
                color: confirmButton.enabled ? "white" : Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.38)
                font.pixelSize: 14
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
