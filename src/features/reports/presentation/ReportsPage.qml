import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Reports

// The sales report: a period of whole days, six figures, the sale lines day
// by day and the exports (CSV, XLSX, PDF).
AppPage {
    id: page
    objectName: "ReportsPage"
    readonly property bool canExport: App.permissions.codes.indexOf("reports.export") >= 0
    title: qsTr("Relatórios")

    ReportsPageModel {
        id: vm
        services: App
    }

    AsyncLoadingPane {
        anchors.fill: parent
        visible: !vm.hasData && vm.error === ""
    }

    AsyncErrorPane {
        anchors.fill: parent
        visible: !vm.hasData && vm.error !== ""
        onRetry: vm.reload()
    }

    ProgressBar {
        objectName: "reportsReloading"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 2
        z: 2
        visible: vm.hasData && vm.reloading
        indeterminate: true
    }

    DatePickerDialog {
        id: rangePicker
        objectName: "reportsRangePicker"
        rangeMode: true
        helpText: qsTr("Selecionar intervalo do relatório")
        from: new Date(2000, 0, 1)
        to: vm.today
        onRangePicked: function(first, last) { vm.chooseRange(first, last) }
    }

    Flickable {
        id: scroller
        objectName: "reportsScroll"
        anchors.fill: parent
        visible: vm.hasData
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

            DashboardCard {
                Layout.fillWidth: true
                title: qsTr("Período das vendas")
                ColumnLayout {
                    width: parent.width
                    spacing: 10
                    Flow {
                        Layout.fillWidth: true
                        spacing: App.theme.spacingSmall
                        Repeater {
                            model: [{ days: 1, label: qsTr("Hoje") }, { days: 7, label: qsTr("7 dias") },
                                    { days: 14, label: qsTr("14 dias") }, { days: 30, label: qsTr("30 dias") }]
                            delegate: Button {
                                required property var modelData
                                objectName: "reportsChip_" + modelData.days
                                text: modelData.label
                                icon.source: ""
                                flat: true
                                leftPadding: App.theme.spacingMedium
                                rightPadding: App.theme.spacingMedium
                                contentItem: Row {
                                    spacing: 6
                                    MaterialIcon { name: "history"; size: 18; color: App.theme.primary; anchors.verticalCenter: parent.verticalCenter }
                                    Label { text: modelData.label; color: App.theme.onSurface; anchors.verticalCenter: parent.verticalCenter }
                                }
                                background: Rectangle {
                                    radius: 8
                                    color: "transparent"
                                    border.width: 1
                                    border.color: App.theme.outlineVariant
                                }
                                onClicked: vm.chooseDays(modelData.days)
                            }
                        }
                    }
                    Button {
                        objectName: "reportsRangeButton"
                        flat: true
                        contentItem: Row {
                            spacing: 6
                            MaterialIcon { name: "date_range"; size: 18; color: App.theme.primary; anchors.verticalCenter: parent.verticalCenter }
                            Label { text: vm.rangeText; color: App.theme.onSurface; anchors.verticalCenter: parent.verticalCenter }
                        }
                        ToolTip.visible: hovered
                        ToolTip.text: qsTr("Selecionar intervalo do relatório")
                        Accessible.name: qsTr("Selecionar intervalo do relatório") + " " + vm.rangeText
                        onClicked: {
                            rangePicker.rangeStart = vm.startDate
                            rangePicker.rangeEnd = vm.endDate
                            rangePicker.open()
                        }
                    }
                }
            }

            GridLayout {
                id: tiles
                objectName: "reportsFigures"
                Layout.fillWidth: true
                readonly property int perRow: content.width >= 1000 ? 4 : content.width >= 500 ? 2 : 1
                columns: perRow
                columnSpacing: App.theme.spacingMedium
                rowSpacing: App.theme.spacingMedium
                Repeater {
                    model: vm.figures
                    delegate: CardBackground {
                        required property string key
                        required property string label
                        required property string value
                        objectName: "reportsFigure_" + key
                        Layout.fillWidth: true
                        Layout.preferredWidth: (tiles.width - 12 * (tiles.perRow - 1)) / tiles.perRow
                        implicitHeight: 96
                        ColumnLayout {
                            anchors.fill: parent
                            anchors.margins: App.theme.spacingLarge
                            spacing: 6
                            Label {
                                Layout.fillWidth: true
                                text: label
                                color: App.theme.onSurfaceVariant
                                elide: Text.ElideRight
                            }
                            Label {
                                objectName: "reportsFigureValue_" + key
                                Layout.fillWidth: true
                                text: value
                                font.pixelSize: App.theme.fontHeadline
                                font.weight: Font.Bold
                                color: App.theme.onSurface
                                fontSizeMode: Text.HorizontalFit
                                minimumPixelSize: 11
                            }
                        }
                    }
                }
            }

            Label {
                objectName: "reportsPeriodLine"
                Layout.fillWidth: true
                text: qsTr("Período do relatório: %1 a %2").arg(vm.reportFrom).arg(vm.reportTo)
                font.weight: Font.Bold
                color: App.theme.onSurface
                wrapMode: Text.WordWrap
            }

            Flow {
                Layout.fillWidth: true
                spacing: App.theme.spacingSmall
                Label {
                    objectName: "reportsSalesHeading"
                    width: Math.min(implicitWidth, content.width)
                    height: 40
                    verticalAlignment: Text.AlignVCenter
                    text: qsTr("Vendas no período (%1)").arg(vm.saleCount >= 0 ? vm.saleCount : "…")
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    color: App.theme.onSurface
                }
                Item { width: 8; height: 1 }
                Button {
                    objectName: "reportsExportCsv"
                    visible: page.canExport
                    text: qsTr("Exportar CSV")
                    onClicked: vm.exportCsv()
                }
                Button {
                    objectName: "reportsExportXlsx"
                    visible: page.canExport
                    text: qsTr("XLSX")
                    onClicked: vm.exportXlsx()
                }
                Button {
                    objectName: "reportsExportPdf"
                    visible: page.canExport
                    enabled: !vm.pdfBusy
                    text: vm.pdfBusy ? qsTr("A gerar PDF...") : qsTr("PDF")
                    onClicked: vm.exportPdf()
                    BusyIndicator {
                        visible: vm.pdfBusy
                        running: visible
                        width: 20
                        height: 20
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }

            ProgressBar {
                objectName: "reportsExportProgress"
                Layout.fillWidth: true
                visible: vm.exporting
                from: 0
                to: 1
                value: vm.exportProgress
            }

            CardBackground {
                id: tableCard
                Layout.fillWidth: true
                // The whole table's height, so the page scrolls over it as
                // over the rest; the list itself covers only the part inside
                // the page's window and makes only those rows (a period shows
                // two hundred, six texts each).
                implicitHeight: table.fullHeight + 2
                clip: true

                ListView {
                    id: table
                    objectName: "reportsTable"
                    // Eighths of the table: a whole date and time, a whole
                    // document number ("VEN-2026-000001-2789") and state; the
                    // product takes what is left. Narrower windows scroll
                    // sideways rather than cut them.
                    readonly property var shares: [1.3, 1.7, 1.9, 1.3, 0.6, 1.2]
                    readonly property real tableWidth: Math.max(width, 920)
                    readonly property real headerHeight: 40
                    readonly property real rowHeight: 36
                    readonly property real fullHeight: headerHeight + count * rowHeight
                    // How far down the table the page's window begins.
                    readonly property real windowTop: Math.max(0, Math.min(
                        scroller.contentY - content.y - tableCard.y - 1, fullHeight - height))
                    function follow() {
                        if (Math.abs(contentY - (originY + windowTop)) > 0.5)
                            contentY = originY + windowTop
                    }
                    x: 1
                    y: 1 + windowTop
                    width: parent.width - 2
                    height: Math.min(fullHeight, scroller.height)
                    onWindowTopChanged: follow()
                    onContentYChanged: follow()
                    onOriginYChanged: follow()
                    onCountChanged: follow()
                    interactive: tableWidth > width
                    contentWidth: tableWidth
                    flickableDirection: Flickable.HorizontalFlick
                    model: vm.rows
                    header: Rectangle {
                        width: table.tableWidth
                        height: table.headerHeight
                        color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.08)
                        Row {
                            anchors.fill: parent
                            Repeater {
                                model: vm.headers
                                delegate: Label {
                                    required property int index
                                    required property string modelData
                                    width: table.tableWidth * table.shares[index] / 8.0
                                    height: 40
                                    leftPadding: 10
                                    rightPadding: 10
                                    verticalAlignment: Text.AlignVCenter
                                    horizontalAlignment: index >= 4 ? Text.AlignRight : Text.AlignLeft
                                    text: modelData
                                    font.weight: Font.Bold
                                    color: App.theme.onSurface
                                    elide: Text.ElideRight
                                }
                            }
                        }
                    }
                    delegate: Rectangle {
                        id: line
                        required property int index
                        required property string c0
                        required property string c1
                        required property string c2
                        required property string c3
                        required property string c4
                        required property string c5
                        required property bool placeholder
                        objectName: "reportsRow_" + index
                        width: table.tableWidth
                        height: table.rowHeight
                        color: index % 2 === 1 ? Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.03) : "transparent"
                        Row {
                            anchors.fill: parent
                            Repeater {
                                model: [line.c0, line.c1, line.c2, line.c3, line.c4, line.c5]
                                delegate: Label {
                                    required property int index
                                    required property string modelData
                                    width: table.tableWidth * table.shares[index] / 8.0
                                    height: 36
                                    leftPadding: 10
                                    rightPadding: 10
                                    verticalAlignment: Text.AlignVCenter
                                    horizontalAlignment: index >= 4 ? Text.AlignRight : Text.AlignLeft
                                    text: modelData
                                    color: line.placeholder ? App.theme.onSurfaceVariant : App.theme.onSurface
                                    elide: Text.ElideRight
                                }
                            }
                        }
                    }
                    ScrollBar.horizontal: ScrollBar { policy: table.tableWidth > table.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: App.theme.spacingTight
                Label {
                    text: qsTr("Posição actual do stock")
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    color: App.theme.onSurface
                }
                Label {
                    objectName: "reportsStockLine"
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: (vm.stockCount === 1 ? qsTr("%1 produto/armazém com saldo registado.") : qsTr("%1 produtos/armazéns com saldo registado.")).arg(vm.stockCount >= 0 ? vm.stockCount : "…")
                    color: App.theme.onSurfaceVariant
                }
            }
        }
    }
}
