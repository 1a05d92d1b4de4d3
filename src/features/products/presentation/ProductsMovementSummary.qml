import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Inventory
import Korvane.Products

// The metric cards of a period, then its chart: the product chart, or the
// day timeline when the figures are read in timeline mode. One row of cards
// from 900 wide, two columns from 360, one below. Plain stacking, not a
// layout: the cards' rows and the chart's height follow the width and the
// stream, which a layout did not always pick up.
Column {
    id: summary
    property StockAnalyticsModel figures
    property bool showProductCount: true
    property string chartTitle: ""

    spacing: App.theme.spacingMedium

    readonly property var cards: {
        if (!figures)
            return []
        const all = []
        if (showProductCount)
            all.push({ label: "Total de produtos", value: figures.productCountText, icon: "inventory_2", tint: App.theme.primary })
        all.push({ label: "Entradas externas", value: figures.incomingText, icon: "south_west", tint: "#2E7D32" })
        all.push({ label: "Saídas externas", value: figures.outgoingText, icon: "north_east", tint: "#D32F2F" })
        all.push({ label: "Transferências internas", value: figures.transferText, icon: "swap_horiz", tint: "#EF6C00" })
        all.push({ label: "Saldo líquido", value: figures.netText, icon: "balance", tint: figures.netNegative ? "#D32F2F" : "#2E7D32" })
        return all
    }
    // One row when each card still gets room for its title, else three or two.
    readonly property int columns: width >= 900 && width / cards.length >= 200 ? cards.length
                                   : width >= 600 ? 3 : width >= 360 ? 2 : 1

    Flow {
        width: summary.width
        spacing: App.theme.spacingMedium
        Repeater {
            model: summary.cards
            delegate: CardBackground {
                required property var modelData
                objectName: "metric:" + modelData.label
                width: Math.floor((summary.width - 12 * (summary.columns - 1)) / summary.columns)
                // A long title or a figure of several units takes more lines
                // rather than losing its end.
                height: Math.max(76, figureColumn.implicitHeight + 20)
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: App.theme.spacingMedium
                    anchors.rightMargin: App.theme.spacingMedium
                    spacing: 10
                    Item {
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 40
                        Rectangle {
                            anchors.fill: parent
                            radius: 20
                            color: modelData.tint
                            opacity: 0.14
                        }
                        MaterialIcon { anchors.centerIn: parent; name: modelData.icon; size: 20; color: modelData.tint }
                    }
                    ColumnLayout {
                        id: figureColumn
                        Layout.fillWidth: true
                        spacing: 0
                        Label {
                            Layout.fillWidth: true
                            text: qsTr(modelData.label)
                            wrapMode: Text.Wrap
                            color: App.theme.onSurfaceVariant
                            font.pixelSize: App.theme.fontCaption
                        }
                        Label {
                            objectName: "metricValue:" + modelData.label
                            Layout.fillWidth: true
                            text: modelData.value
                            wrapMode: Text.Wrap
                            color: modelData.tint
                            // Quantities of several units read smaller.
                            font.pixelSize: modelData.value.indexOf(" · ") >= 0 ? App.theme.fontEmphasis : 20
                            font.weight: Font.ExtraBold
                        }
                    }
                }
            }
        }
    }

    ProductsMovementChart {
        visible: summary.figures !== null && !summary.figures.timelineMode
        width: summary.width
        title: summary.chartTitle
        bars: summary.figures ? summary.figures.bars : null
    }

    // The day timeline.
    CardBackground {
        visible: summary.figures !== null && summary.figures.timelineMode
        width: summary.width
        implicitHeight: timeline.implicitHeight + 32
        Column {
            id: timeline
            x: 16
            y: 16
            width: parent.width - 32
            spacing: App.theme.spacingSmall
            Label { text: qsTr("Evolução de entradas e saídas"); font.weight: Font.Bold; font.pixelSize: App.theme.fontSubtitle; color: App.theme.onSurface }
            Row {
                spacing: App.theme.spacingLarge
                Row {
                    spacing: 6
                    Rectangle { width: 10; height: 10; radius: 5; color: "#2E7D32"; anchors.verticalCenter: parent.verticalCenter }
                    Label { text: qsTr("Entradas"); color: App.theme.onSurfaceVariant }
                }
                Row {
                    spacing: 6
                    Rectangle { width: 10; height: 10; radius: 5; color: "#D32F2F"; anchors.verticalCenter: parent.verticalCenter }
                    Label { text: qsTr("Saídas"); color: App.theme.onSurfaceVariant }
                }
            }
            Label {
                visible: summary.figures !== null && summary.figures.days.count === 0
                text: qsTr("Sem dados para este período.")
                color: App.theme.onSurfaceVariant
            }
            Repeater {
                model: summary.figures ? summary.figures.days : null
                delegate: Column {
                    id: day
                    required property string label
                    required property string incomingText
                    required property string outgoingText
                    required property double incomingFraction
                    required property double outgoingFraction
                    width: timeline.width
                    spacing: 3
                    Label { text: day.label; font.pixelSize: App.theme.fontCaption; color: App.theme.onSurfaceVariant }
                    ChartBar { width: parent.width; fraction: day.incomingFraction; valueText: day.incomingText; tint: "#2E7D32" }
                    ChartBar { width: parent.width; fraction: day.outgoingFraction; valueText: day.outgoingText; tint: "#D32F2F" }
                }
            }
        }
    }
}
