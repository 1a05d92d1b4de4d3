import QtQuick
import Korvane

// Stands in for the screen until it is built.
PlaceholderPage {
    objectName: "InventoryProductPage"
    property string productId
    title: qsTr("Saldo por armazém")
    caption: productId
    showBack: true
}
