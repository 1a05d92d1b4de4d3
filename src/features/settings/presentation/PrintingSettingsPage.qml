import QtQuick
import Korvane

// Stands in for the screen until it is built.
PlaceholderPage {
    objectName: "PrintingSettingsPage"
    title: qsTr("Impressão e recibos")
    showBack: true
}
