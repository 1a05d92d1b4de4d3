import QtQuick
import Korvane

// Stands in for the screen until it is built.
PlaceholderPage {
    objectName: "TransfersPage"
    title: qsTr("Transferências")
}
