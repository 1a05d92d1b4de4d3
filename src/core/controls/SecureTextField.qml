import QtQuick
import QtQuick.Controls
import Korvane

// A PIN field: digits hidden behind "•" until the eye button shows them.
TextField {
    id: field
    property bool hidden: true
    signal submitted(string text)

    echoMode: hidden ? TextInput.Password : TextInput.Normal
    passwordCharacter: "•"
    inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
    rightPadding: toggle.width + 8
    onAccepted: submitted(text)

    AbstractButton {
        id: toggle
        objectName: "visibilityToggle"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 36
        implicitHeight: 36
        hoverEnabled: true
        focusPolicy: Qt.NoFocus
        ToolTip.visible: hovered
        ToolTip.text: field.hidden ? "Mostrar" : "Ocultar"
        Accessible.name: field.hidden ? "Mostrar" : "Ocultar"
        contentItem: MaterialIcon {
            name: field.hidden ? "visibility" : "visibility_off"
            size: 20
            color: App.theme.onSurfaceVariant
        }
        onClicked: field.hidden = !field.hidden
    }
}
