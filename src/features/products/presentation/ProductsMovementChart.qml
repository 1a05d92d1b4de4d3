import QtQuick
import QtQuick.Controls
import Korvane.Controls
import Korvane.Inventory
import Korvane.Products

// The products leading in one chart mode, each as a named bar.
CardBackground {
    id: chart
    property string title
    property StreamListModel bars

    implicitHeight: column.implicitHeight + 32

    // Plain stacking, not a layout: rows come and go with the stream, and a
    // layout kept stale places for them.
    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 10
        Label {
            width: parent.width
            text: chart.title
            font.weight: Font.Bold
            font.pixelSize: App.theme.fontSubtitle
            elide: Text.ElideRight
            color: App.theme.onSurface
        }
        Label {
            objectName: "chartEmpty"
            visible: !chart.bars || chart.bars.count === 0
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Sem dados para este período.")
            color: App.theme.onSurfaceVariant
        }
        Repeater {
            model: chart.bars
            delegate: Column {
                id: bar
                required property string name
                required property string valueText
                required property double fraction
                objectName: "chartBar:" + name
                width: column.width
                spacing: 3
                Label {
                    width: parent.width
                    text: bar.name
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    color: App.theme.onSurface
                    font.pixelSize: App.theme.fontSmall
                }
                ChartBar { width: parent.width; fraction: bar.fraction; valueText: bar.valueText; tint: App.theme.primary }
            }
        }
    }
}
