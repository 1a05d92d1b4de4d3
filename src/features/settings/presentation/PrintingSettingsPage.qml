import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Settings

// The receipt printer: the system dialog or a network ESC/POS printer, its
// paper width, and a test page printed with the values on screen.
AppPage {
    id: page
    objectName: "PrintingSettingsPage"
    title: qsTr("Impressão e recibos")
    showBack: true
    backFallback: "/settings"
    readonly property bool narrow: width < 600
    readonly property bool network: typeBox.currentIndex === 1

    PrintingSettingsPageModel {
        id: vm
        services: App
        onProfileChanged: {
            typeBox.currentIndex = type === "network" ? 1 : 0
            widthBox.currentIndex = width === "58" ? 0 : 1
            hostField.text = host
            portField.text = port
        }
    }

    AsyncLoadingPane {
        anchors.fill: parent
        visible: !vm.loaded
    }

    CardColumn {
        maxWidth: 720
        narrow: page.narrow
        visible: vm.loaded

        SettingsCard {
            inner: page.narrow ? 16 : 24
            Label {
                text: qsTr("Impressora de recibos")
                color: App.theme.onSurfaceVariant
                font.pixelSize: App.theme.fontSmall
            }
            ChoiceBox {
                id: typeBox
                objectName: "printerType"
                Layout.fillWidth: true
                model: [qsTr("Sistema / AirPrint / PDF"), qsTr("Térmica ESC/POS por rede")]
                Accessible.name: qsTr("Impressora de recibos")
            }
            Label {
                text: qsTr("Largura térmica")
                color: App.theme.onSurfaceVariant
                font.pixelSize: App.theme.fontSmall
            }
            ChoiceBox {
                id: widthBox
                objectName: "printerWidth"
                Layout.fillWidth: true
                model: ["58 mm", "80 mm"]
                currentIndex: 1
                Accessible.name: qsTr("Largura térmica")
            }
            RowLayout {
                Layout.fillWidth: true
                visible: page.network
                spacing: App.theme.spacingMedium
                FormField { id: hostField; objectName: "printerHost"; label: qsTr("IP / host") }
                FormField {
                    id: portField
                    objectName: "printerPort"
                    Layout.fillWidth: false
                    Layout.preferredWidth: 120
                    label: qsTr("Porta")
                    numeric: true
                    text: "9100"
                }
            }
            Flow {
                Layout.fillWidth: true
                spacing: App.theme.spacingMedium
                FilledButton {
                    objectName: "printingSaveButton"
                    iconName: "save"
                    text: qsTr("Salvar")
                    Accessible.name: text
                    onClicked: vm.save(page.network ? "network" : "system", widthBox.currentIndex === 0 ? "58" : "80",
                                       hostField.text, portField.text)
                }
                OutlinedIconButton {
                    objectName: "printingTestButton"
                    iconName: "print"
                    text: vm.sending ? qsTr("Enviando…") : qsTr("Imprimir página de teste")
                    enabled: !vm.sending
                    Accessible.name: text
                    onClicked: vm.test(page.network ? "network" : "system", hostField.text, portField.text)
                }
            }
            Label {
                Layout.fillWidth: true
                Layout.topMargin: App.theme.spacingTight
                text: qsTr("Bluetooth e USB usam o mesmo adaptador ESC/POS e são disponibilizados quando o driver da plataforma expõe o canal.")
                color: App.theme.onSurfaceVariant
                font.pixelSize: App.theme.fontSmall
                wrapMode: Text.Wrap
            }
        }
    }
}
