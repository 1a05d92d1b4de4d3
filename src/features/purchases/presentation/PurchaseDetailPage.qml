import QtQuick
import Korvane

// Stands in for the screen until it is built.
PlaceholderPage {
    objectName: "PurchaseDetailPage"
    property string purchaseId
    title: qsTr("Compra")
    caption: purchaseId
    showBack: true
}
