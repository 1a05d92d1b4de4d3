import QtQuick
import Korvane.Controls

// The round marker of the colour picker's square and hue bar.
Rectangle {
    property color fill
    width: 18
    height: 18
    radius: 9
    color: fill
    border.color: "white"
    border.width: 3
    Rectangle {
        z: -1
        anchors.centerIn: parent
        width: parent.width + 4
        height: parent.height + 4
        radius: width / 2
        color: Qt.rgba(0, 0, 0, 0.25)
    }
}
