import QtQuick
import Korvane

// Stands in for the screen until it is built.
PlaceholderPage {
    objectName: "LotsPage"
    title: qsTr("Lotes e validades")
    showBack: true
}
