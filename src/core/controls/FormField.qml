import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// A labelled text field of a form: the label above, an optional line below
// and an optional suffix (a unit) inside on the right.
ColumnLayout {
    id: control
    property string label
    property alias text: input.text
    property alias field: input
    property string helper: ""
    property string suffix: ""
    property string placeholder: ""
    property int lines: 1
    property bool numeric: false
    // The whole text is selected when the field is entered, so typing
    // replaces a starting value ("0") instead of adding to it ("05").
    property bool selectOnFocus: false
    signal accepted()

    spacing: App.theme.spacingTight
    Layout.fillWidth: true

    Label {
        Layout.fillWidth: true
        text: control.label
        color: App.theme.onSurfaceVariant
        font.pixelSize: App.theme.fontSmall
        elide: Text.ElideRight
    }
    TextField {
        id: input
        objectName: control.objectName.length > 0 ? control.objectName + "Input" : ""
        visible: control.lines <= 1
        Layout.fillWidth: true
        selectByMouse: true
        placeholderText: control.placeholder
        inputMethodHints: control.numeric ? Qt.ImhFormattedNumbersOnly : Qt.ImhNone
        rightPadding: suffixLabel.visible ? suffixLabel.implicitWidth + 16 : leftPadding
        Accessible.name: control.label
        onAccepted: control.accepted()
        onActiveFocusChanged: if (activeFocus && control.selectOnFocus) selectAfterClick.restart()
        // After the click that gave the focus has placed the cursor.
        Timer {
            id: selectAfterClick
            interval: 0
            onTriggered: input.selectAll()
        }
        Label {
            id: suffixLabel
            visible: control.suffix.length > 0
            anchors.right: parent.right
            anchors.rightMargin: App.theme.spacingSmall
            anchors.verticalCenter: parent.verticalCenter
            text: control.suffix
            color: App.theme.onSurfaceVariant
        }
    }
    TextArea {
        id: area
        objectName: control.objectName.length > 0 ? control.objectName + "Area" : ""
        visible: control.lines > 1
        Layout.fillWidth: true
        Layout.preferredHeight: Math.max(implicitHeight, control.lines * 22 + 20)
        wrapMode: TextEdit.Wrap
        selectByMouse: true
        text: input.text
        Accessible.name: control.label
        onTextChanged: if (input.text !== text) input.text = text
        // Tab moves on, as from every other field, instead of typing a tab
        // character into the text and keeping the focus here for good.
        Keys.onTabPressed: event => area.moveFocus(event, true)
        Keys.onBacktabPressed: event => area.moveFocus(event, false)
        function moveFocus(event, forward) {
            const next = area.nextItemInFocusChain(forward)
            if (next && next !== area)
                next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
            event.accepted = true
        }
    }
    Label {
        Layout.fillWidth: true
        visible: control.helper.length > 0
        text: control.helper
        color: App.theme.onSurfaceVariant
        font.pixelSize: App.theme.fontCaption
        wrapMode: Text.Wrap
    }
}
