import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// A choice among many entries ({value, label}) that narrows as the user
// types: the label above, the chosen entry in a box, and a list (at most 240
// high) under a search field when the box is pressed.
ColumnLayout {
    id: control
    property string label
    property var entries: []
    property string value: ""
    property string searchHint: qsTr("Pesquisar")
    signal picked(string value)

    readonly property string chosenLabel: {
        for (let i = 0; i < entries.length; ++i)
            if (entries[i].value === value)
                return entries[i].label
        return entries.length > 0 ? entries[0].label : ""
    }

    spacing: 4
    Layout.fillWidth: true

    Label {
        Layout.fillWidth: true
        text: control.label
        color: App.theme.onSurfaceVariant
        font.pixelSize: 13
        elide: Text.ElideRight
    }
    AbstractButton {
        id: box
        objectName: control.objectName.length > 0 ? control.objectName + "Box" : ""
        Layout.fillWidth: true
        implicitHeight: 44
        hoverEnabled: true
        Accessible.name: control.label + ": " + control.chosenLabel
        onClicked: {
            search.text = ""
            popup.open()
            search.forceActiveFocus()
        }
        background: Rectangle {
            radius: 6
            color: "transparent"
            border.width: box.activeFocus || popup.visible ? 2 : 1
            border.color: box.activeFocus || popup.visible ? App.theme.primary : App.theme.outline
        }
        contentItem: RowLayout {
            spacing: 4
            Item { Layout.preferredWidth: 6 }
            Label {
                Layout.fillWidth: true
                text: control.chosenLabel
                color: App.theme.onSurface
                elide: Text.ElideRight
            }
            MaterialIcon { name: "expand_more"; size: 22; color: App.theme.onSurfaceVariant }
            Item { Layout.preferredWidth: 4 }
        }

        Popup {
            id: popup
            objectName: control.objectName.length > 0 ? control.objectName + "Popup" : ""
            y: box.height + 2
            width: box.width
            padding: 6
            focus: true
            contentItem: ColumnLayout {
                spacing: 4
                TextField {
                    id: search
                    objectName: control.objectName.length > 0 ? control.objectName + "Search" : ""
                    Layout.fillWidth: true
                    placeholderText: control.searchHint
                    selectByMouse: true
                    Accessible.name: control.searchHint
                    onAccepted: if (results.count > 0) results.choose(0)
                }
                ListView {
                    id: results
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(240 - search.height, contentHeight)
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    model: {
                        const wanted = search.text.trim().toLowerCase()
                        return control.entries.filter(e => wanted.length === 0 || e.label.toLowerCase().indexOf(wanted) >= 0)
                    }
                    function choose(i) {
                        const entry = model[i]
                        popup.close()
                        control.picked(entry.value)
                    }
                    delegate: ItemDelegate {
                        required property var modelData
                        required property int index
                        objectName: "choice:" + modelData.label
                        width: results.width
                        text: modelData.label
                        highlighted: modelData.value === control.value
                        Accessible.name: modelData.label
                        onClicked: results.choose(index)
                    }
                }
            }
        }
    }
}
