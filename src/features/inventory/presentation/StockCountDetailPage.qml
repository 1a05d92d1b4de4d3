import QtQuick
import Korvane

// Stands in for the screen until it is built.
PlaceholderPage {
    objectName: "StockCountDetailPage"
    property string stockCountId
    title: qsTr("Contagem física")
    caption: stockCountId
    showBack: true
}
