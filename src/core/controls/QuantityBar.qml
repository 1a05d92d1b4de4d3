import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// A bar of a chart: its length is the value's share of the largest value
// (at least 3 wide), followed by the value and its unit.
RowLayout {
    id: bar
    property real value: 0
    property real maximum: 1
    property string text
    property string suffix: ""
    property color tone: App.theme.primary
    spacing: 6

    Rectangle {
        objectName: "bar"
        Layout.preferredHeight: 12
        Layout.preferredWidth: bar.value <= 0 ? 3
                             : Math.max(3, (bar.width - 72) * bar.value / Math.max(1, bar.maximum))
        radius: 6
        color: bar.tone
    }
    Label {
        Layout.fillWidth: true
        text: bar.suffix.length > 0 ? bar.text + " " + bar.suffix : bar.text
        font.pixelSize: 11
        color: App.theme.onSurfaceVariant
        elide: Text.ElideRight
    }
}
