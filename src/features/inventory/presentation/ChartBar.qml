import QtQuick
import QtQuick.Controls
import Korvane.Controls
import Korvane.Inventory

// One bar: a rounded bar as long as its share of the largest, then its value.
Item {
    id: bar
    property real fraction: 0
    property string valueText
    property color tint: App.theme.primary

    implicitHeight: 16
    Rectangle {
        id: fill
        anchors.verticalCenter: parent.verticalCenter
        height: 12
        radius: 6
        color: bar.tint
        width: bar.fraction <= 0 ? 3 : Math.max(3, (bar.width - 72) * Math.min(1, bar.fraction))
    }
    Label {
        anchors.left: fill.right
        anchors.leftMargin: 6
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: bar.valueText
        elide: Text.ElideRight
        font.pixelSize: 11
        color: App.theme.onSurfaceVariant
    }
}
