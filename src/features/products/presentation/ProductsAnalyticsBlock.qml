import QtQuick
import QtQuick.Controls
import Korvane.Controls
import Korvane.Inventory
import Korvane.Products

// The stock movement figures of a chosen period above the products: the
// period chips, the chart's mode, the cards and the product chart.
Column {
    id: block
    property StockAnalyticsModel figures
    signal customRequested()

    spacing: 10

    readonly property var modes: ["Mais movimentados", "Mais vendidos", "Mais recebidos", "Maior stock atual",
                                  "Stock baixo", "Sem movimento"]

    PeriodPicker {
        id: periodPicker
        width: block.width
        period: block.figures ? block.figures.period : 2
        rangeText: block.figures ? block.figures.rangeText : ""
        onPicked: function(period) {
            if (period === periodPicker.customPeriod)
                block.customRequested()
            else
                block.figures.choosePeriod(period)
        }
    }
    ChoiceBox {
        objectName: "chartModeBox"
        width: Math.min(260, block.width)
        model: block.modes.map(m => qsTr(m))
        currentIndex: block.figures ? block.figures.chartMode : 0
        Accessible.name: qsTr("Tipo de gráfico")
        onActivated: function(index) { block.figures.chartMode = index }
    }
    // The figures stay in place while a period loads, dimmed under a spinner.
    Item {
        width: block.width
        height: Math.max(summary.implicitHeight, 80)
        ProductsMovementSummary {
            id: summary
            width: parent.width
            opacity: block.figures !== null && block.figures.loading ? 0.35 : 1
            figures: block.figures
            showProductCount: true
            chartTitle: block.figures ? qsTr(block.modes[block.figures.chartMode]) : ""
        }
        BusyIndicator {
            anchors.centerIn: parent
            running: block.figures !== null && block.figures.loading
            visible: running
            implicitWidth: 24
            implicitHeight: 24
        }
    }
}
