import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// A modal form: a bold title, its fields (scrolling when the window is short)
// and "Cancelar" beside the confirming button. With closesOnAccept the
// confirming button closes the dialog and submitted follows once it has
// closed; without it, acceptRequested lets the form check its fields and
// stay open. Closing it any other way than the confirming button is a cancel.
Dialog {
    id: dialog
    property real preferredWidth: 440
    property string acceptText: qsTr("Salvar")
    property string cancelText: qsTr("Cancelar")
    property bool acceptEnabled: true
    // A red confirming button (archive, remove).
    property bool destructive: false
    property bool closesOnAccept: true
    // A tap beside the dialog closes it, unless the form would lose much.
    property bool dismissOnOutsideTap: true
    // While busy both buttons are off and the confirming one says busyText.
    property bool busy: false
    property string busyText: acceptText
    property string acceptObjectName: "dialogAccept"
    property string cancelObjectName: "dialogCancel"
    default property alias fields: fieldColumn.data
    property bool confirmedByUser: false
    signal submitted()
    signal acceptRequested()

    function confirm() {
        if (!acceptEnabled || busy)
            return
        if (closesOnAccept) {
            confirmedByUser = true
            close()
        } else {
            acceptRequested()
        }
    }

    onAboutToShow: confirmedByUser = false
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
    closePolicy: busy ? Popup.NoAutoClose
                      : dismissOnOutsideTap ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.CloseOnEscape
    padding: 20
    topPadding: 4

    header: Label {
        text: dialog.title
        font.pixelSize: 19
        font.weight: Font.Bold
        color: App.theme.onSurface
        wrapMode: Text.Wrap
        padding: 20
        bottomPadding: 8
    }

    contentItem: Flickable {
        implicitHeight: Math.min(fieldColumn.implicitHeight, (dialog.parent ? dialog.parent.height : 600) - 180)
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

    footer: Item {
        implicitHeight: buttons.implicitHeight + 28
        RowLayout {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Button {
                objectName: dialog.cancelObjectName
                text: dialog.cancelText
                flat: true
                enabled: !dialog.busy
                font.capitalization: Font.MixedCase
                Accessible.name: text
                onClicked: dialog.close()
            }
            Button {
                id: acceptButton
                objectName: dialog.acceptObjectName
                text: dialog.busy ? dialog.busyText : dialog.acceptText
                enabled: dialog.acceptEnabled && !dialog.busy
                leftPadding: 18
                rightPadding: 18
                font.capitalization: Font.MixedCase
                Accessible.name: text
                onClicked: dialog.confirm()
                background: Rectangle {
                    implicitHeight: 40
                    radius: 8
                    color: !acceptButton.enabled ? Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.12)
                         : dialog.destructive ? "#D32F2F" : App.theme.primary
                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        color: "white"
                        opacity: acceptButton.pressed ? 0.16 : acceptButton.hovered ? 0.06 : 0
                    }
                }
                contentItem: Text {
                    text: acceptButton.text
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: acceptButton.enabled ? (dialog.destructive ? "white" : App.theme.onPrimary)
                                                : Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.38)
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }
}
