import QtQuick
import Korvane

// Stands in for the screen until it is built.
PlaceholderPage {
    objectName: "ProductEditPage"
    property string productId
    title: qsTr("Editar produto")
    caption: productId
    showBack: true
}
