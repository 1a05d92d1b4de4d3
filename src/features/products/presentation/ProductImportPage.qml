import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Products

// Products from a workbook: pick it, check the role of each column against
// the first rows, import. A failed import keeps the file and the roles.
AppPage {
    id: page
    objectName: "ProductImportPage"
    title: qsTr("Importar produtos")
    showBack: true
    backFallback: "/products"

    readonly property bool narrow: width < 600
    readonly property var roleLabels: [qsTr("Ignorar"), qsTr("Nome"), qsTr("Código de barras"), qsTr("Custo"),
        qsTr("Preço"), qsTr("Stock inicial")]

    // One cell of the preview table; the header row stands out.
    component PreviewCell: Rectangle {
        property string text
        property bool header: false
        width: 160
        height: 36
        color: header ? App.theme.surfaceContainerHighest : App.theme.card
        border.color: App.theme.outlineVariant
        Label {
            anchors.fill: parent
            anchors.leftMargin: App.theme.spacingSmall
            anchors.rightMargin: App.theme.spacingSmall
            verticalAlignment: Text.AlignVCenter
            text: parent.text
            elide: Text.ElideRight
            font.weight: parent.header ? Font.DemiBold : Font.Normal
            color: App.theme.onSurface
        }
    }

    ProductImportModel {
        id: vm
        services: App
        onFinished: App.router.go("/products")
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 20
            y: 20
            width: scroller.width - 40
            spacing: App.theme.spacingLarge

            Label {
                Layout.fillWidth: true
                text: qsTr("Selecionar → Mapear colunas → Validar → Importar")
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: App.theme.onSurface
                wrapMode: Text.Wrap
            }

            FilledButton {
                objectName: "pickWorkbookButton"
                iconName: "upload_file"
                text: qsTr("Selecionar Excel/XLSX")
                enabled: !vm.busy
                Accessible.name: text
                Layout.fillWidth: page.narrow
                onClicked: vm.pickFile(qsTr("Selecionar Excel/XLSX"))
            }

            ProgressBar {
                objectName: "readingWorkbook"
                Layout.fillWidth: true
                visible: vm.busy && !vm.importing
                indeterminate: true
            }

            Label {
                objectName: "rowCountLabel"
                visible: vm.hasPreview
                Layout.fillWidth: true
                text: (vm.rowCount === 1 ? qsTr("%1 linha encontrada") : qsTr("%1 linhas encontradas")).arg(vm.rowCount)
                font.pixelSize: App.theme.fontSubtitle
                font.weight: Font.DemiBold
                color: App.theme.onSurface
            }

            Pane {
                objectName: "mappingCard"
                visible: vm.hasPreview
                Layout.fillWidth: true
                padding: App.theme.spacingLarge
                background: CardBackground {}
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: App.theme.spacingSmall
                    Repeater {
                        model: vm.headers
                        delegate: RowLayout {
                            id: mappingRow
                            required property int index
                            required property string modelData
                            Layout.fillWidth: true
                            spacing: App.theme.spacingMedium
                            Label {
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                text: mappingRow.modelData.length > 0 ? mappingRow.modelData
                                                                      : qsTr("Coluna %1").arg(mappingRow.index + 1)
                                color: App.theme.onSurface
                                elide: Text.ElideRight
                            }
                            MaterialIcon { name: "arrow_forward"; size: 18; color: App.theme.onSurfaceVariant }
                            ChoiceBox {
                                objectName: "roleChoice" + mappingRow.index
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                model: page.roleLabels
                                currentIndex: vm.roles[mappingRow.index] !== undefined ? vm.roles[mappingRow.index] : 0
                                Accessible.name: mappingRow.modelData.length > 0 ? mappingRow.modelData
                                                                                : qsTr("Coluna %1").arg(mappingRow.index + 1)
                                onActivated: function (choice) { vm.setRole(mappingRow.index, choice) }
                            }
                        }
                    }
                }
            }

            Flickable {
                objectName: "previewTable"
                visible: vm.hasPreview
                Layout.fillWidth: true
                Layout.preferredHeight: table.implicitHeight
                contentWidth: table.implicitWidth
                contentHeight: table.implicitHeight
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                ScrollBar.horizontal: ScrollBar {}

                Column {
                    id: table
                    Row {
                        visible: vm.hasPreview
                        Repeater {
                            model: vm.hasPreview ? vm.headers : []
                            delegate: PreviewCell { required property string modelData; text: modelData; header: true }
                        }
                    }
                    Repeater {
                        model: vm.sampleRows
                        delegate: Row {
                            id: tableRow
                            required property var cells
                            Repeater {
                                model: tableRow.cells
                                delegate: PreviewCell { required property string modelData; text: modelData }
                            }
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "importProgress"
                visible: vm.importing
                Layout.fillWidth: true
                spacing: 6
                Label {
                    objectName: "importProgressText"
                    text: (vm.total === 1 ? qsTr("%1 de %2 produto") : qsTr("%1 de %2 produtos")).arg(vm.done).arg(vm.total)
                    color: App.theme.onSurfaceVariant
                }
                ProgressBar {
                    Layout.fillWidth: true
                    from: 0
                    to: Math.max(1, vm.total)
                    value: vm.done
                }
            }

            FilledButton {
                objectName: "importButton"
                visible: vm.hasPreview
                iconName: "check"
                text: vm.busy ? qsTr("A importar…") : qsTr("Validar e importar")
                enabled: !vm.busy
                Accessible.name: text
                Layout.fillWidth: page.narrow
                onClicked: vm.importRows()
            }
        }
    }
}
