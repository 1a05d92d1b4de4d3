import QtQuick
import QtQuick.Controls
import Korvane.Controls

// A PIN field: digits hidden behind "•" until the eye button shows them.
TextField {
    id: field
    property bool hidden: true
    // What assistive tools call the field ("PIN"); see the item below.
    property string accessibleName
    signal submitted(string text)

    echoMode: hidden ? TextInput.Password : TextInput.Normal
    passwordCharacter: "•"
    inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
    rightPadding: toggle.width + 8
    onAccepted: submitted(text)

    // Qt gives a password field no name in the accessibility tree, whatever
    // Accessible.name says. The field stands in the tree through this item
    // instead: a text field with the page's name for it and no value, so
    // assistive tools find it by name and never read the PIN.
    Accessible.ignored: true
    Item {
        objectName: "secureFieldAccessible"
        anchors.fill: parent
        Accessible.role: Accessible.EditableText
        Accessible.name: field.accessibleName
        Accessible.description: field.placeholderText
        Accessible.focusable: true
        Accessible.focused: field.activeFocus
        Accessible.editable: true
    }

    AbstractButton {
        id: toggle
        objectName: "visibilityToggle"
        anchors.right: parent.right
        anchors.rightMargin: App.theme.spacingTight
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 36
        implicitHeight: 36
        hoverEnabled: true
        // Tab reaches it; a click leaves the focus in the field.
        focusPolicy: Qt.TabFocus
        ToolTip.visible: hovered
        ToolTip.text: field.hidden ? qsTr("Mostrar") : qsTr("Ocultar")
        // Whose digits it shows: a form may have two PINs.
        Accessible.name: ToolTip.text + (field.accessibleName.length > 0 ? ": " + field.accessibleName : "")
        contentItem: MaterialIcon {
            name: field.hidden ? "visibility" : "visibility_off"
            size: 20
            color: App.theme.onSurfaceVariant
        }
        onClicked: field.hidden = !field.hidden
    }
}
