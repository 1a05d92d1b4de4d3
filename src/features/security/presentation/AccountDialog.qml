import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Korvane

// A modal form of the sign-in and users screens: a title, the fields, and
// "Cancelar" beside the confirming action. Closing it any other way than the
// confirming action writes nothing.
Dialog {
    id: dialog
    property real preferredWidth: 420
    property string acceptText: qsTr("Criar")
    property string acceptIcon: ""
    property bool acceptEnabled: true
    // A destructive confirmation: the confirming button is red.
    property bool acceptDanger: false
    default property alias fields: fieldColumn.data
    property bool confirmedByUser: false
    // The confirming action, once the dialog has finished closing: what
    // follows (an alert, another page) never meets a dialog still animating.
    signal submitted()

    onAboutToShow: confirmedByUser = false
    onAccepted: confirmedByUser = true
    onClosed: {
        if (confirmedByUser) {
            confirmedByUser = false
            submitted()
        }
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(preferredWidth, (parent ? parent.width : preferredWidth) - 32)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    contentItem: Flickable {
        implicitHeight: Math.min(fieldColumn.implicitHeight,
                                 (dialog.parent ? dialog.parent.height : 600) - 200)
        contentHeight: fieldColumn.implicitHeight
        contentWidth: width
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: fieldColumn
            width: parent.width
            spacing: 8
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "dialogCancel"
            text: qsTr("Cancelar")
            Accessible.name: text
            flat: true
            font.capitalization: Font.MixedCase
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "dialogAccept"
            text: dialog.acceptText
            enabled: dialog.acceptEnabled
            highlighted: true
            Material.accent: dialog.acceptDanger ? "#D32F2F" : App.theme.primary
            leftPadding: 16
            rightPadding: 16
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Accessible.name: dialog.acceptText
            contentItem: Row {
                spacing: 6
                Text {
                    visible: dialog.acceptIcon.length > 0
                    text: dialog.acceptIcon
                    font.family: MaterialIcons.family
                    font.pixelSize: 18
                    color: App.theme.onPrimary
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: dialog.acceptText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: App.theme.onPrimary
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}
