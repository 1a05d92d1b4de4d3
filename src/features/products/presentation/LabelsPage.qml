import QtQuick
import Korvane

// Stands in for the screen until it is built.
PlaceholderPage {
    objectName: "LabelsPage"
    title: qsTr("Etiquetas de produtos")
    showBack: true
}
