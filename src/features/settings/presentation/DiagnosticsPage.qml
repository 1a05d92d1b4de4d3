import QtQuick
import Korvane

// Stands in for the screen until it is built.
PlaceholderPage {
    objectName: "DiagnosticsPage"
    title: qsTr("Diagnóstico")
    showBack: true
}
