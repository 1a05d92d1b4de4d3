import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// A modal form: a bold title, its fields (scrolling when the window is short),
// what they could not take under them, and "Cancelar" beside the confirming
// button. With closesOnAccept the confirming button closes the dialog and
// submitted follows once it has closed; without it, acceptRequested lets the
// form check its fields and stay open (answer() takes a model's verdict).
// Closing it any other way than the confirming button is a cancel.
DialogFrame {
    id: dialog
    property string acceptText: qsTr("Salvar")
    // A Material icon's character before the confirming text, if any.
    property string acceptIcon: ""
    property string cancelText: qsTr("Cancelar")
    property bool acceptEnabled: true
    // A red confirming button (archive, remove).
    property bool destructive: false
    property bool closesOnAccept: true
    // While busy both buttons are off and the confirming one says busyText.
    property bool busy: false
    property string busyText: acceptText
    property string acceptObjectName: "dialogAccept"
    property string cancelObjectName: "dialogCancel"
    // What the fields could not take; cleared each time the form opens.
    property string error: ""
    property string errorObjectName: "dialogError"
    default property alias fields: fieldColumn.data
    property bool confirmedByUser: false
    signal submitted()
    signal acceptRequested()

    function confirm() {
        // Once confirmed the form is closing: a second tap in that moment
        // must not send it again.
        if (!acceptEnabled || busy || confirmedByUser)
            return
        if (closesOnAccept)
            submit()
        else
            acceptRequested()
    }
    // Closes the form as confirmed: submitted follows once it has closed.
    function submit() {
        confirmedByUser = true
        close()
    }

    // The answer of a model that writes what the open form sent (busy while
    // it does): a refusal is said under the fields, which keep what was
    // typed; none closes the form as confirmed. A closed form ignores it.
    function answer(refusal) {
        if (!visible)
            return
        if (refusal.length > 0) {
            error = refusal
            // The same refusal again, after the form was scrolled away from it.
            scroller.reveal(errorLabel)
        } else {
            submit()
        }
    }

    onAboutToShow: {
        confirmedByUser = false
        error = ""
    }
    onClosed: {
        if (confirmedByUser) {
            confirmedByUser = false
            submitted()
        }
    }

    holdOpen: busy

    contentItem: Flickable {
        id: scroller
        // A field reached by Tab scrolls into view, so what is typed is seen.
        readonly property Item focusedItem: Window.activeFocusItem
        onFocusedItemChanged: reveal(focusedItem)
        function reveal(item) {
            let inside = item
            while (inside && inside !== formColumn)
                inside = inside.parent
            if (!inside || contentHeight <= height)
                return
            const top = item.mapToItem(formColumn, 0, 0).y
            const margin = 24
            let y = contentY
            if (top - margin < y)
                y = top - margin
            else if (top + item.height + margin > y + height)
                y = top + item.height + margin - height
            contentY = Math.max(0, Math.min(y, contentHeight - height))
        }
        onContentHeightChanged: if (errorLabel.visible) reveal(errorLabel)
        implicitHeight: Math.min(formColumn.implicitHeight, (dialog.parent ? dialog.parent.height : 600) - 180)
        contentHeight: formColumn.implicitHeight
        contentWidth: width
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: formColumn
            width: parent.width
            spacing: App.theme.spacingSmall
            ColumnLayout {
                id: fieldColumn
                Layout.fillWidth: true
                spacing: App.theme.spacingSmall
            }
            Label {
                id: errorLabel
                objectName: dialog.errorObjectName
                visible: dialog.error.length > 0
                // Under a long form the refusal would be out of view, and the
                // press would seem to do nothing: it is brought into view once
                // the layout has placed it.
                onYChanged: if (visible) scroller.reveal(errorLabel)
                Layout.fillWidth: true
                text: dialog.error
                wrapMode: Text.Wrap
                font.pixelSize: App.theme.fontSmall
                color: App.theme.error
            }
        }
    }

    footer: Item {
        implicitHeight: buttons.implicitHeight + 28
        RowLayout {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: App.theme.spacingLarge
            anchors.verticalCenter: parent.verticalCenter
            spacing: App.theme.spacingSmall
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
                contentItem: Row {
                    spacing: 6
                    readonly property color textColor:
                        acceptButton.enabled ? (dialog.destructive ? "white" : App.theme.onPrimary)
                                             : Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.38)
                    Text {
                        visible: dialog.acceptIcon.length > 0
                        text: dialog.acceptIcon
                        font.family: MaterialIcons.family
                        font.pixelSize: 18
                        color: parent.textColor
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: acceptButton.text
                        font.pixelSize: App.theme.fontBody
                        font.weight: Font.DemiBold
                        color: parent.textColor
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }
}
