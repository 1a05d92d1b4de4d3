import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Inventory

// The metric cards of a period and its chart: the day timeline when the
// analytics' chart mode is -1, else the leading products of that mode.
// Cards stand in one row from 900 wide, in two columns from 360, else stacked.
//
//   StockMovementSummary { analytics: figures; showProductCount: true }
ColumnLayout {
    id: summary
    property MovementAnalyticsModel analytics: null
    property bool showProductCount: false
    readonly property int cardCount: showProductCount ? 5 : 4
    spacing: App.theme.spacingMedium

    GridLayout {
        id: grid
        Layout.fillWidth: true
        columns: summary.width >= 900 ? summary.cardCount : summary.width >= 360 ? 2 : 1
        columnSpacing: App.theme.spacingMedium
        rowSpacing: App.theme.spacingMedium

        MetricCard {
            visible: summary.showProductCount
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: qsTr("Total de produtos")
            value: summary.analytics ? summary.analytics.productCount : ""
            iconName: "inventory"
        }
        MetricCard {
            objectName: "incomingCard"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: qsTr("Entradas externas")
            value: summary.analytics ? summary.analytics.incoming : ""
            iconName: "call_received"
            tone: "#2E7D32"
        }
        MetricCard {
            objectName: "outgoingCard"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: qsTr("Saídas externas")
            value: summary.analytics ? summary.analytics.outgoing : ""
            iconName: "call_made"
            tone: "#D32F2F"
        }
        MetricCard {
            objectName: "transferCard"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: qsTr("Transferências internas")
            value: summary.analytics ? summary.analytics.transfers : ""
            iconName: "swap_horiz"
            tone: "#EF6C00"
        }
        MetricCard {
            objectName: "netCard"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: qsTr("Saldo líquido")
            value: summary.analytics ? summary.analytics.net : ""
            iconName: "balance"
            tone: summary.analytics && summary.analytics.netNegative ? "#D32F2F" : "#2E7D32"
        }
    }

    MovementTimelineChart {
        Layout.fillWidth: true
        visible: summary.analytics !== null && summary.analytics.chartMode < 0
        analytics: summary.analytics
    }
    ProductMovementChart {
        Layout.fillWidth: true
        visible: summary.analytics !== null && summary.analytics.chartMode >= 0
        analytics: summary.analytics
    }
}
