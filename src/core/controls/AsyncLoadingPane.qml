import QtQuick
import QtQuick.Controls
import Korvane.Controls

// A small centred spinner while data loads.
Item {
    BusyIndicator {
        anchors.centerIn: parent
        implicitWidth: 24
        implicitHeight: 24
        padding: 0
        running: true
    }
}
