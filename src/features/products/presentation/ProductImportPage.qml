import QtQuick
import Korvane

// Stands in for the screen until it is built.
PlaceholderPage {
    objectName: "ProductImportPage"
    title: qsTr("Importar produtos")
    showBack: true
}
