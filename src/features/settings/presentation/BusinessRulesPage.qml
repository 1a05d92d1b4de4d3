import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Settings

// The negative-stock policy, applied by every stock move, and the shop's
// tax rates with the dialog that adds one.
AppPage {
    id: page
    objectName: "BusinessRulesPage"
    title: qsTr("Stock, preços e impostos")
    showBack: true
    backFallback: "/settings"
    readonly property bool narrow: width < 600

    BusinessRulesPageModel {
        id: vm
        services: App
        onTaxDone: taxDialog.close()
    }

    CardColumn {
        maxWidth: 720
        narrow: page.narrow

        SettingsCard {
            Label {
                text: qsTr("Stock negativo")
                font.pixelSize: App.theme.fontSubtitle
                font.weight: Font.Bold
                color: App.theme.onSurface
            }
            Repeater {
                model: [
                    { code: "no", label: qsTr("Não permitir") },
                    { code: "yes", label: qsTr("Permitir") },
                    { code: "admin", label: qsTr("Apenas administradores") }
                ]
                delegate: RadioButton {
                    required property var modelData
                    objectName: "policy_" + modelData.code
                    Layout.fillWidth: true
                    text: modelData.label
                    checked: vm.policy === modelData.code
                    Accessible.name: text
                    onClicked: vm.choosePolicy(modelData.code)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: qsTr("Impostos configuráveis")
                font.pixelSize: App.theme.fontSubtitle
                font.weight: Font.Bold
                color: App.theme.onSurface
                elide: Text.ElideRight
            }
            FilledButton {
                objectName: "addTaxButton"
                iconName: "add"
                text: qsTr("Taxa")
                Accessible.name: text
                onClicked: taxDialog.openFresh()
            }
        }

        SettingsCard {
            inner: 4
            Label {
                objectName: "taxesEmpty"
                Layout.fillWidth: true
                Layout.margins: App.theme.spacingMedium
                visible: vm.taxes.empty
                text: qsTr("Ainda não há taxas. Adicione a primeira com o botão Taxa.")
                color: App.theme.onSurfaceVariant
                wrapMode: Text.Wrap
            }
            Repeater {
                model: vm.taxes
                delegate: RowLayout {
                    id: taxRow
                    required property int index
                    required property string name
                    required property string percent
                    required property bool included
                    objectName: "taxRow_" + index
                    Layout.fillWidth: true
                    Layout.margins: App.theme.spacingMedium
                    spacing: App.theme.spacingMedium
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: taxRow.name
                            font.pixelSize: App.theme.fontEmphasis
                            color: App.theme.onSurface
                            elide: Text.ElideRight
                        }
                        Label {
                            objectName: "taxPercent_" + taxRow.index
                            text: taxRow.percent
                            font.pixelSize: App.theme.fontSmall
                            color: App.theme.onSurfaceVariant
                        }
                    }
                    StatusChip {
                        text: taxRow.included ? "Incluído" : "Excluído"
                        tone: taxRow.included ? App.theme.primary : App.theme.onSurfaceVariant
                    }
                }
            }
        }
    }

    FormDialog {
        id: taxDialog
        objectName: "taxDialog"
        title: qsTr("Nova taxa")
        acceptText: qsTr("Adicionar")
        acceptObjectName: "taxDialogAdd"
        closesOnAccept: false
        busy: vm.busy
        function openFresh() {
            taxName.text = ""
            taxPercent.text = ""
            includesTax.checked = false
            open()
        }
        onAcceptRequested: vm.addTax(taxName.text, taxPercent.text, includesTax.checked)

        FormField { id: taxName; objectName: "taxName"; label: qsTr("Nome") }
        FormField { id: taxPercent; objectName: "taxPercent"; label: qsTr("Percentual"); numeric: true; suffix: "%" }
        Switch {
            id: includesTax
            objectName: "taxIncludes"
            text: qsTr("Preço inclui imposto")
            Accessible.name: text
        }
    }
}
