import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Asks for a first and a last day between 1 January 2020 and today; the days
// travel as "yyyy-MM-dd". Cancelling chooses nothing.
AccountDialog {
    id: dialog
    objectName: "dateRangeDialog"
    property date first: new Date()
    property date last: new Date()
    signal chosen(string first, string last)

    title: qsTr("Período personalizado")
    preferredWidth: 400
    acceptText: qsTr("Aplicar")
    acceptEnabled: dayOnly(first) <= dayOnly(last)

    function dayOnly(d) { return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime() }
    function parse(text) {
        const parts = text.split("-")
        return new Date(Number(parts[0]), Number(parts[1]) - 1, Number(parts[2]))
    }
    function iso(d) {
        return d.getFullYear() + "-" + String(d.getMonth() + 1).padStart(2, "0") + "-" + String(d.getDate()).padStart(2, "0")
    }
    function openFor(firstDay, lastDay) {
        first = parse(firstDay)
        last = parse(lastDay)
        open()
    }
    onSubmitted: chosen(iso(first), iso(last))

    AccountFieldLabel { text: qsTr("De") }
    Button {
        objectName: "rangeFirst"
        Layout.fillWidth: true
        flat: true
        text: Qt.formatDate(dialog.first, "dd/MM/yyyy")
        Accessible.name: qsTr("De") + " " + text
        onClicked: {
            picker.target = "first"
            picker.selectedDate = dialog.first
            picker.open()
        }
    }
    AccountFieldLabel { text: qsTr("Até") }
    Button {
        objectName: "rangeLast"
        Layout.fillWidth: true
        flat: true
        text: Qt.formatDate(dialog.last, "dd/MM/yyyy")
        Accessible.name: qsTr("Até") + " " + text
        onClicked: {
            picker.target = "last"
            picker.selectedDate = dialog.last
            picker.open()
        }
    }
    Label {
        Layout.fillWidth: true
        visible: !dialog.acceptEnabled
        text: qsTr("O último dia não pode ser anterior ao primeiro.")
        color: "#D32F2F"
        wrapMode: Text.Wrap
        font.pixelSize: App.theme.fontSmall
    }

    DatePickerDialog {
        id: picker
        property string target: "first"
        from: new Date(2020, 0, 1)
        to: new Date()
        onPicked: function(day) {
            if (target === "first")
                dialog.first = day
            else
                dialog.last = day
        }
    }
}
