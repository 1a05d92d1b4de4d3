import QtQuick
import Korvane

// Stands in for the screen until it is built.
PlaceholderPage {
    objectName: "RecentEntriesPage"
    title: qsTr("Movimentos recentes")
    showBack: true
}
