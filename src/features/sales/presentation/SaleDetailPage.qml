import QtQuick
import Korvane

// Stands in for the screen until it is built.
PlaceholderPage {
    objectName: "SaleDetailPage"
    property string saleId
    title: qsTr("Venda")
    caption: saleId
    showBack: true
}
