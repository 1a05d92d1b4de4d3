import QtQuick
import Korvane

// Stands in for the screen until it is built.
PlaceholderPage {
    objectName: "PurchaseOrdersPage"
    title: qsTr("Pedidos de compra")
    showBack: true
}
