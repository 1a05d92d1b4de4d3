import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Inventory

// The day timeline of a period: per day with movements, what came in (green)
// and what went out (red).
ChartCard {
    id: chart
    property MovementAnalyticsModel analytics: null
    title: qsTr("Evolução de entradas e saídas")

    Row {
        spacing: App.theme.spacingLarge
        Row {
            spacing: 6
            Rectangle { width: 10; height: 10; radius: 5; color: "#2E7D32"; anchors.verticalCenter: parent.verticalCenter }
            Label { text: qsTr("Entradas"); color: App.theme.onSurfaceVariant; font.pixelSize: App.theme.fontCaption }
        }
        Row {
            spacing: 6
            Rectangle { width: 10; height: 10; radius: 5; color: "#D32F2F"; anchors.verticalCenter: parent.verticalCenter }
            Label { text: qsTr("Saídas"); color: App.theme.onSurfaceVariant; font.pixelSize: App.theme.fontCaption }
        }
    }
    Item { Layout.preferredHeight: 12 }
    Label {
        objectName: "timelineEmpty"
        visible: chart.analytics !== null && chart.analytics.timeline.count === 0
        text: qsTr("Sem dados para este período.")
        color: App.theme.onSurfaceVariant
    }
    Repeater {
        model: chart.analytics ? chart.analytics.timeline : null
        delegate: ColumnLayout {
            id: day
            required property string label
            required property var incomingMilli
            required property var outgoingMilli
            required property string incoming
            required property string outgoing
            objectName: "timelineDay:" + label
            Layout.fillWidth: true
            Layout.bottomMargin: App.theme.spacingSmall
            spacing: 3
            Label {
                text: day.label
                font.pixelSize: App.theme.fontCaption
                color: App.theme.onSurfaceVariant
            }
            QuantityBar {
                Layout.fillWidth: true
                value: Number(day.incomingMilli)
                maximum: chart.analytics.timelineMax
                text: day.incoming
                tone: "#2E7D32"
            }
            QuantityBar {
                Layout.fillWidth: true
                value: Number(day.outgoingMilli)
                maximum: chart.analytics.timelineMax
                text: day.outgoing
                tone: "#D32F2F"
            }
        }
    }
}
