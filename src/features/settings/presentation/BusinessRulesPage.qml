import QtQuick
import Korvane

// Stands in for the screen until it is built.
PlaceholderPage {
    objectName: "BusinessRulesPage"
    title: qsTr("Stock, preços e impostos")
    showBack: true
}
