import QtQuick
import Korvane

// Stands in for the screen until it is built.
PlaceholderPage {
    objectName: "StockCountsPage"
    title: qsTr("Inventário físico")
    showBack: true
}
