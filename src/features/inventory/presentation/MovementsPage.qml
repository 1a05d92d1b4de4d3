import QtQuick
import Korvane

// Stands in for the screen until it is built.
PlaceholderPage {
    objectName: "MovementsPage"
    title: qsTr("Movimentos de stock")
    showBack: true
}
