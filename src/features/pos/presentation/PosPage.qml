import QtQuick
import Korvane

// Stands in for the screen until it is built.
PlaceholderPage {
    objectName: "PosPage"
    title: qsTr("Ponto de Venda")
}
