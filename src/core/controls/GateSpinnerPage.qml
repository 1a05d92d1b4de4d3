import QtQuick
import QtQuick.Controls
import Korvane.Controls

// Shown while the session's permissions are being read.
Page {
    objectName: "gateSpinner"
    background: Rectangle { color: App.theme.pageBackground }
    BusyIndicator {
        anchors.centerIn: parent
        running: true
    }
}
