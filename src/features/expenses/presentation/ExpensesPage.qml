import QtQuick
import Korvane

// Stands in for the expense list until it is built; embedded in the finance
// page it has no app bar of its own.
PlaceholderPage {
    objectName: "ExpensesPage"
    property bool embedded: false
    title: qsTr("Despesas")
    header.visible: !embedded
}
