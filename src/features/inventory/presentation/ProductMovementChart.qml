import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Inventory

// The leading products of a period by the analytics' chart mode (at most six).
ChartCard {
    id: chart
    property MovementAnalyticsModel analytics: null
    readonly property var modeTitles: [qsTr("Mais movimentados"), qsTr("Mais vendidos"), qsTr("Mais recebidos"),
                                       qsTr("Maior stock atual"), qsTr("Stock baixo"), qsTr("Sem movimento")]
    title: analytics && analytics.chartMode >= 0 ? modeTitles[analytics.chartMode] : ""

    Label {
        objectName: "productChartEmpty"
        Layout.alignment: Qt.AlignHCenter
        visible: chart.analytics !== null && chart.analytics.topProducts.count === 0
        text: qsTr("Sem dados para este período.")
        color: App.theme.onSurfaceVariant
    }
    Repeater {
        model: chart.analytics ? chart.analytics.topProducts : null
        delegate: ColumnLayout {
            id: product
            required property string name
            required property string unit
            required property var valueMilli
            required property string value
            objectName: "productBar:" + name
            Layout.fillWidth: true
            Layout.bottomMargin: 10
            spacing: 3
            Label {
                Layout.fillWidth: true
                text: product.name
                textFormat: Text.PlainText
                color: App.theme.onSurface
                elide: Text.ElideRight
            }
            QuantityBar {
                Layout.fillWidth: true
                value: Number(product.valueMilli)
                maximum: chart.analytics.topMax
                text: product.value
                suffix: product.unit
            }
        }
    }
}
