import QtQuick
import Korvane

// Stands in for the screen until it is built.
PlaceholderPage {
    objectName: "ProductDetailPage"
    property string productId
    title: qsTr("Produto")
    caption: productId
    showBack: true
}
