import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// A choice among the rows of a list model (roles value, label) that narrows
// as the user types: the label above, the chosen row in a box, and a list
// (at most 240 high) under a search field when the box is pressed. The first
// choice, noneLabel, picks the empty value.
ColumnLayout {
    id: control
    property string label
    property var model: null
    property string noneLabel
    property string value: ""
    property string searchHint: qsTr("Pesquisar")
    signal picked(string value)

    // Bumped when the model's rows change in place, so the label follows a
    // renamed row.
    property int revision: 0
    Connections {
        target: control.model
        ignoreUnknownSignals: true
        function onUpdated() { ++control.revision }
    }

    readonly property string chosenLabel: {
        control.revision
        const rows = control.model ? control.model.count : 0
        for (let i = 0; i < rows; ++i) {
            const row = control.model.get(i)
            if (value.length > 0 && row.value === value)
                return row.label
        }
        return noneLabel
    }

    // wanted: the typed text as a search key; accents and case do not matter.
    function matches(text, wanted) { return wanted.length === 0 || App.searchKey(text).indexOf(wanted) >= 0 }

    spacing: App.theme.spacingTight
    Layout.fillWidth: true

    Label {
        Layout.fillWidth: true
        text: control.label
        color: App.theme.onSurfaceVariant
        font.pixelSize: App.theme.fontSmall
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
            spacing: App.theme.spacingTight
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
                spacing: App.theme.spacingTight
                TextField {
                    id: search
                    objectName: control.objectName.length > 0 ? control.objectName + "Search" : ""
                    Layout.fillWidth: true
                    placeholderText: control.searchHint
                    selectByMouse: true
                    Accessible.name: control.searchHint
                    onAccepted: results.chooseFirst()
                }
                ListView {
                    id: results
                    readonly property string wanted: App.searchKey(search.text.trim())
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(240 - search.height, contentHeight)
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    model: control.model
                    // Enter picks the first choice the search leaves.
                    function chooseFirst() {
                        if (control.matches(control.noneLabel, wanted))
                            return choose("")
                        for (let i = 0; i < count; ++i) {
                            const row = control.model.get(i)
                            if (control.matches(row.label, wanted))
                                return choose(row.value)
                        }
                    }
                    function choose(value) {
                        popup.close()
                        control.picked(value)
                    }
                    // The rows the search leaves out take no room.
                    header: ItemDelegate {
                        focusPolicy: Qt.TabFocus
                        readonly property bool shown: control.matches(control.noneLabel, results.wanted)
                        objectName: "choice:" + control.noneLabel
                        width: results.width
                        visible: shown
                        height: shown ? implicitHeight : 0
                        text: control.noneLabel
                        highlighted: control.value.length === 0
                        Accessible.name: control.noneLabel
                        onClicked: results.choose("")
                    }
                    delegate: ItemDelegate {
                        focusPolicy: Qt.TabFocus
                        required property string value
                        required property string label
                        readonly property bool shown: control.matches(label, results.wanted)
                        objectName: "choice:" + label
                        width: results.width
                        visible: shown
                        height: shown ? implicitHeight : 0
                        text: label
                        highlighted: value === control.value
                        Accessible.name: label
                        onClicked: results.choose(value)
                    }
                }
            }
        }
    }
}
