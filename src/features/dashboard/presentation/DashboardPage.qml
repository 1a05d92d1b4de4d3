import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Alerts
import Korvane.Controls
import Korvane.Dashboard

// The overview: the period's sales, cash and stock figures, the sales chart,
// the best and least sold products and what needs attention. Each figure
// fills in as its answer arrives.
Page {
    id: page
    objectName: "DashboardPage"
    title: qsTr("Visão geral")
    Accessible.name: title
    background: Rectangle { color: App.theme.pageBackground }

    readonly property var periodLabels: ["Hoje", "Semana", "Mês", "Trimestre", "Semestre", "Ano"]

    DashboardPageModel {
        id: vm
        services: App
    }

    header: Rectangle {
        visible: page.width >= 700
        implicitHeight: visible ? 56 : 0
        color: App.theme.pageBackground
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: App.theme.outlineVariant }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: App.theme.spacingWide
            anchors.rightMargin: App.theme.spacingMedium
            spacing: App.theme.spacingSmall
            Label {
                objectName: "appBarTitle"
                Layout.fillWidth: true
                text: page.title
                color: App.theme.onSurface
                font.pixelSize: 17
                font.weight: Font.Bold
                elide: Text.ElideRight
            }
            NotificationBell {}
            Rectangle {
                implicitWidth: chipRow.implicitWidth + 16
                implicitHeight: 28
                radius: 14
                color: "transparent"
                border.width: 1
                border.color: App.theme.outlineVariant
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: App.theme.spacingTight
                    MaterialIcon { name: "bolt"; size: 14; color: App.theme.primary; anchors.verticalCenter: parent.verticalCenter }
                    Label {
                        text: qsTr("SQLite local")
                        color: App.theme.onSurface
                        font.pixelSize: App.theme.fontCaption
                        font.weight: Font.DemiBold
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }

    BusyIndicator {
        objectName: "dashboardSpinner"
        anchors.centerIn: parent
        running: !vm.ready && !vm.failed
        visible: running
    }

    ColumnLayout {
        objectName: "dashboardError"
        visible: vm.failed
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 10
        MaterialIcon { Layout.alignment: Qt.AlignHCenter; name: "error_outline"; size: 42; color: App.theme.error }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("Não foi possível carregar a visão geral.")
            color: App.theme.onSurface
            font.pixelSize: App.theme.fontSubtitle
            font.weight: Font.Medium
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("Os seus dados locais continuam seguros.")
            color: App.theme.onSurfaceVariant
        }
        Button {
            objectName: "dashboardRetry"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Tentar novamente")
            icon.source: ""
            onClicked: vm.reload()
        }
    }

    Flickable {
        id: scroller
        objectName: "dashboardScroll"
        anchors.fill: parent
        visible: vm.ready && !vm.failed
        contentHeight: content.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            x: 20
            y: 20
            width: scroller.width - 40
            spacing: App.theme.spacingLarge

            ColumnLayout {
                Layout.fillWidth: true
                spacing: App.theme.spacingTight
                Label {
                    objectName: "dashboardTradeName"
                    Layout.fillWidth: true
                    text: vm.tradeName
                    font.pixelSize: 24
                    font.weight: Font.Bold
                    color: App.theme.onSurface
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "dashboardPeriodLine"
                    Layout.fillWidth: true
                    text: qsTr("Desempenho de %1 a %2.").arg(vm.firstDay).arg(vm.lastDay)
                    color: App.theme.onSurfaceVariant
                    wrapMode: Text.WordWrap
                }
            }

            Flow {
                Layout.fillWidth: true
                spacing: App.theme.spacingSmall
                Repeater {
                    model: page.periodLabels
                    delegate: Rectangle {
                        required property int index
                        required property string modelData
                        readonly property bool chosen: vm.period === index
                        objectName: "dashboardPeriod_" + index
                        implicitWidth: periodText.implicitWidth + 28
                        implicitHeight: 34
                        radius: 17
                        color: chosen ? App.theme.primary : App.theme.surface
                        border.width: chosen ? 0 : 1
                        border.color: App.theme.outlineVariant
                        Label {
                            id: periodText
                            anchors.centerIn: parent
                            text: parent.modelData
                            font.weight: Font.Bold
                            color: parent.chosen ? "white" : App.theme.onSurface
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: vm.selectPeriod(parent.index)
                        }
                    }
                }
                // The chosen period's figures are still being read; what is
                // dimmed below is an older period's.
                BusyIndicator {
                    objectName: "dashboardBusy"
                    visible: vm.busy
                    running: visible
                    implicitWidth: 34
                    implicitHeight: 34
                }
            }

            GridLayout {
                id: metricGrid
                objectName: "dashboardMetrics"
                Layout.fillWidth: true
                readonly property int perRow: content.width >= 1050 ? 4 : content.width >= 560 ? 2 : 1
                columns: perRow
                columnSpacing: 14
                rowSpacing: 14
                Repeater {
                    model: vm.metrics
                    delegate: CardBackground {
                        required property string key
                        required property string label
                        required property string icon
                        required property string value
                        required property bool arrived
                        required property bool stale
                        objectName: "dashboardMetric_" + key
                        opacity: stale ? 0.4 : 1
                        Layout.fillWidth: true
                        Layout.preferredWidth: (metricGrid.width - 14 * (metricGrid.perRow - 1)) / metricGrid.perRow
                        implicitHeight: 76
                        RowLayout {
                            anchors.fill: parent
                            anchors.margins: 14
                            spacing: App.theme.spacingMedium
                            Rectangle {
                                implicitWidth: 40
                                implicitHeight: 40
                                radius: 20
                                color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.12)
                                MaterialIcon { anchors.centerIn: parent; name: icon; size: 22; color: App.theme.primary }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    Layout.fillWidth: true
                                    text: label
                                    color: App.theme.onSurfaceVariant
                                    elide: Text.ElideRight
                                }
                                Label {
                                    objectName: "dashboardMetricValue_" + key
                                    Layout.fillWidth: true
                                    text: arrived || stale ? value : "…"
                                    font.pixelSize: 18
                                    font.weight: Font.Bold
                                    color: App.theme.onSurface
                                    fontSizeMode: Text.HorizontalFit
                                    minimumPixelSize: 11
                                }
                            }
                        }
                    }
                }
            }

            DashboardCard {
                objectName: "dashboardChartCard"
                Layout.fillWidth: true
                opacity: vm.chartStale ? 0.4 : 1
                title: "Vendas por dia · " + page.periodLabels[vm.period]
                Item {
                    objectName: "dashboardChart"
                    width: parent.width
                    height: 180 + 24
                    Row {
                        id: barRow
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 24
                        height: 180
                        readonly property real slot: vm.bars.count > 0 ? width / vm.bars.count : width
                        Repeater {
                            model: vm.bars
                            delegate: Item {
                                required property int index
                                required property real fraction
                                required property string label
                                required property string money
                                width: barRow.slot
                                height: barRow.height
                                Rectangle {
                                    objectName: "dashboardBar_" + index
                                    anchors.bottom: parent.bottom
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    width: Math.max(4, Math.min(parent.width * 0.6, 36))
                                    height: fraction * 120 + 3
                                    radius: 3
                                    color: barHover.containsMouse ? Qt.darker(App.theme.primary, 1.15) : App.theme.primary
                                    Behavior on height { NumberAnimation { duration: 250 } }
                                }
                                MouseArea {
                                    id: barHover
                                    anchors.fill: parent
                                    hoverEnabled: true
                                }
                                ToolTip.visible: barHover.containsMouse
                                ToolTip.text: money
                                Label {
                                    anchors.top: parent.bottom
                                    anchors.topMargin: App.theme.spacingTight
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: label
                                    font.pixelSize: 11
                                    color: App.theme.onSurfaceVariant
                                    visible: barRow.slot >= implicitWidth + 2 || index % Math.ceil((implicitWidth + 4) / barRow.slot) === 0
                                }
                            }
                        }
                    }
                }
            }

            GridLayout {
                Layout.fillWidth: true
                columns: content.width >= 760 ? 2 : 1
                columnSpacing: 14
                rowSpacing: 14
                DashboardRankingCard {
                    objectName: "dashboardBest"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    title: "Produtos mais vendidos"
                    rows: vm.best
                    ready: vm.rankingsReady
                    stale: vm.rankingsStale
                }
                DashboardRankingCard {
                    objectName: "dashboardLeast"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    title: "Produtos menos vendidos"
                    rows: vm.least
                    ready: vm.rankingsReady
                    stale: vm.rankingsStale
                }
            }

            DashboardCard {
                Layout.fillWidth: true
                title: qsTr("Atenção necessária")
                ColumnLayout {
                    width: parent.width
                    spacing: App.theme.spacingMedium
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: App.theme.spacingMedium
                        MaterialIcon { name: "warning"; size: 22; color: App.theme.error }
                        Label {
                            objectName: "dashboardLowLine"
                            Layout.fillWidth: true
                            text: (vm.lowCount === 1 ? qsTr("%1 produto no mínimo") : qsTr("%1 produtos no mínimo")).arg(vm.lowCount)
                            wrapMode: Text.WordWrap
                            color: App.theme.onSurface
                        }
                        Button {
                            objectName: "dashboardSeeStock"
                            text: qsTr("Ver stock")
                            flat: true
                            onClicked: App.router.go("/inventory")
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: App.theme.spacingMedium
                        MaterialIcon { name: "sync"; size: 22; color: App.theme.primary }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                Layout.fillWidth: true
                                text: qsTr("Operações locais protegidas")
                                wrapMode: Text.WordWrap
                                color: App.theme.onSurface
                                font.weight: Font.Medium
                            }
                            Label {
                                Layout.fillWidth: true
                                text: qsTr("A indisponibilidade do Drive nunca bloqueia vendas.")
                                wrapMode: Text.WordWrap
                                color: App.theme.onSurfaceVariant
                            }
                        }
                        Button {
                            objectName: "dashboardSync"
                            text: qsTr("Sincronização")
                            flat: true
                            onClicked: App.router.go("/settings/sync")
                        }
                    }
                }
            }
        }
    }
}
