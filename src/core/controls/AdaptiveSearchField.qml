import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// The rounded search box: glyph, text, a clear button while there is text,
// and an optional trailing button.
Rectangle {
    id: field
    property string placeholder
    // What assistive tools call the field; its hint unless told otherwise.
    property string accessibleName: placeholder
    property alias text: input.text
    property alias input: input
    property Item trailing: null
    signal edited(string text)

    implicitHeight: 44
    implicitWidth: 320
    radius: 20
    color: App.theme.surface
    // The box shows where the keyboard is, as a field's line does.
    border.width: input.activeFocus ? 2 : 1
    border.color: input.activeFocus ? App.theme.primary : App.theme.outlineVariant

    RowLayout {
        anchors.fill: parent
        spacing: 0
        Item { Layout.preferredWidth: 14 }
        MaterialIcon {
            glyph: PlatformGlyph.Search
            size: 18
            color: App.theme.onSurfaceVariant
        }
        Item { Layout.preferredWidth: 8 }
        TextField {
            id: input
            objectName: "searchInput"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            placeholderText: field.placeholder
            Accessible.name: field.accessibleName
            background: null
            padding: 0
            topPadding: 0
            bottomPadding: 0
            leftPadding: 0
            rightPadding: 0
            selectByMouse: true
            onTextEdited: field.edited(text)
        }
        AbstractButton {
            id: clearButton
            objectName: "clearSearch"
            // Tab reaches it; a click leaves the keyboard in the field.
            focusPolicy: Qt.TabFocus
            visible: input.text.length > 0
            implicitWidth: 36
            implicitHeight: 36
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Limpar pesquisa")
            Accessible.name: qsTr("Limpar pesquisa")
            contentItem: MaterialIcon { name: "clear"; size: 18; color: App.theme.onSurfaceVariant }
            onClicked: {
                input.text = ""
                field.edited("")
            }
        }
        Item {
            id: trailingSlot
            visible: field.trailing !== null
            implicitWidth: field.trailing ? field.trailing.implicitWidth : 0
            implicitHeight: field.trailing ? field.trailing.implicitHeight : 0
            Component.onCompleted: if (field.trailing) field.trailing.parent = trailingSlot
        }
        Item { Layout.preferredWidth: clearButton.visible || field.trailing !== null ? 4 : 0 }
    }
}
