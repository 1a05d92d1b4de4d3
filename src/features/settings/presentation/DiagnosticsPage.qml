import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Settings

// The state of the installation, read only when asked: the full check would
// slow the shop's daily work if it ran on every visit.
AppPage {
    id: page
    objectName: "DiagnosticsPage"
    title: qsTr("Diagnóstico")
    showBack: true
    backFallback: "/settings"

    DiagnosticsPageModel {
        id: vm
        objectName: "diagnosticsPageModel"
        services: App
    }

    readonly property bool narrow: width < 600

    CardColumn {
        maxWidth: 880
        narrow: page.narrow

        Pane {
            Layout.fillWidth: true
            padding: page.narrow ? App.theme.spacingLarge : 24
            background: CardBackground {}
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: App.theme.spacingMedium
                Label {
                    Layout.fillWidth: true
                    text: qsTr("Estado do sistema")
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: App.theme.onSurface
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    text: qsTr("A verificação completa é executada apenas quando solicitada para não afetar as operações diárias.")
                    color: App.theme.onSurfaceVariant
                    font.pixelSize: App.theme.fontBody
                    wrapMode: Text.Wrap
                }
                FilledButton {
                    objectName: "runDiagnosticsButton"
                    iconName: "healing"
                    text: vm.running ? qsTr("A verificar…") : qsTr("Executar diagnóstico")
                    enabled: !vm.running
                    Layout.fillWidth: page.narrow
                    onClicked: vm.run()
                }
                ProgressBar {
                    Layout.fillWidth: true
                    visible: vm.running
                    indeterminate: true
                }
            }
        }

        Pane {
            objectName: "diagnosticsResults"
            Layout.fillWidth: true
            visible: vm.lines.count > 0
            padding: 0
            background: CardBackground {}
            Column {
                anchors.left: parent.left
                anchors.right: parent.right
                Repeater {
                    model: vm.lines
                    delegate: Item {
                        id: resultLine
                        required property int index
                        required property string label
                        required property string value
                        readonly property bool device: label === "Dispositivo"
                        width: parent ? parent.width : 0
                        implicitHeight: Math.max(48, lineRow.implicitHeight + 20)
                        Rectangle {
                            visible: resultLine.index > 0
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.leftMargin: App.theme.spacingLarge
                            anchors.rightMargin: App.theme.spacingLarge
                            height: 1
                            color: App.theme.outlineVariant
                        }
                        RowLayout {
                            id: lineRow
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.leftMargin: App.theme.spacingLarge
                            anchors.rightMargin: App.theme.spacingSmall
                            spacing: App.theme.spacingMedium
                            Label {
                                Layout.preferredWidth: page.narrow ? 120 : 200
                                text: qsTr(resultLine.label)
                                color: App.theme.onSurfaceVariant
                                font.pixelSize: App.theme.fontBody
                                wrapMode: Text.Wrap
                            }
                            SelectableText {
                                objectName: "diagnosticsValue_" + resultLine.index
                                Layout.fillWidth: true
                                text: qsTr(resultLine.value)
                                wrapMode: TextEdit.WrapAnywhere
                                horizontalAlignment: TextEdit.AlignRight
                                font.pixelSize: App.theme.fontBody
                            }
                            AdaptiveIconButton {
                                round: true
                                objectName: "copyDeviceIdButton"
                                visible: resultLine.device
                                iconName: "content_copy"
                                tooltip: qsTr("Copiar")
                                onClicked: vm.copyDeviceId(resultLine.value)
                            }
                        }
                    }
                }
            }
        }
    }
}
