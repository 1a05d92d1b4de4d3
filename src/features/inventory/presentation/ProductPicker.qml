import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Inventory

// Picks one product of a shop that may hold thousands: type part of a name
// or a barcode and choose among the first matches. The first match is chosen
// until the user picks another.
ColumnLayout {
    id: picker
    property string productId: ""
    property string productName: ""
    property string unit: ""
    // Offers only the products that may still be sold, not the inactive ones.
    property bool activeOnly: false
    property alias searchField: field
    // The chosen product follows what is typed or was picked (false for the
    // moment a search typed waits to be read).
    readonly property bool settled: choices.settled
    // What whenSettled is to run once the search typed is read.
    property var afterSettle: null
    // The user changed the search (a form clears what it said about it).
    signal searchEdited()
    spacing: App.theme.spacingTight

    // Runs action once the chosen product is the one the user means: at
    // once when settled, else as soon as the search typed is read (without
    // waiting for the typing to pause), so a fast confirm is neither lost
    // nor given the product chosen before.
    function whenSettled(action) {
        if (choices.settled) {
            action()
            return
        }
        afterSettle = action
        choices.settleNow()
    }

    function reset() {
        field.text = ""
        productId = ""
        productName = ""
        unit = ""
    }
    function choose(row) {
        const item = choices.matches.get(row)
        productId = item.productId
        productName = item.name
        unit = item.unit
    }
    // Starts on a given product, searched by its name; without one, on the
    // first match.
    function start(id, name) {
        field.text = name
        field.cursorPosition = 0 // a long name shows from its start
        productId = id
        productName = name
        unit = ""
        if (id.length === 0)
            follow()
    }
    // Keeps the chosen product while the matches hold it, else the first.
    function follow() {
        for (let i = 0; i < choices.matches.count; ++i) {
            if (choices.matches.get(i).productId === picker.productId) {
                choose(i)
                return
            }
        }
        if (choices.matches.count > 0)
            choose(0)
        else
            productId = ""
    }

    ProductChoicesModel {
        id: choices
        services: App
        search: field.text
        activeOnly: picker.activeOnly
    }

    Connections {
        target: choices.matches
        function onUpdated() {
            picker.follow()
            if (choices.settled && picker.afterSettle) {
                const action = picker.afterSettle
                picker.afterSettle = null
                action()
            }
        }
    }

    TextField {
        id: field
        objectName: "productSearch"
        Layout.fillWidth: true
        placeholderText: qsTr("Nome ou código de barras")
        selectByMouse: true
        Accessible.name: qsTr("Produto")
        // Typing on after a confirm waits: the confirm is dropped.
        onTextEdited: {
            picker.afterSettle = null
            picker.searchEdited()
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: Math.min(Math.max(matchList.contentHeight, 40), 164) + 2
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: App.theme.outlineVariant

        Label {
            objectName: "noProductMatch"
            anchors.centerIn: parent
            visible: choices.matches.empty
            text: qsTr("Nenhum produto encontrado.")
            color: App.theme.onSurfaceVariant
        }
        ListView {
            id: matchList
            objectName: "productMatches"
            anchors.fill: parent
            anchors.margins: 1
            clip: true
            model: choices.matches
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                id: match
                focusPolicy: Qt.TabFocus
                required property int index
                required property string productId
                required property string name
                required property string unit
                objectName: "productMatch:" + name
                width: ListView.view.width
                height: 40
                highlighted: productId === picker.productId
                text: unit.length > 0 ? name + " · " + unit : name
                Accessible.name: text
                onClicked: {
                    choices.keepMatches()
                    picker.choose(index)
                }
            }
        }
    }
}
