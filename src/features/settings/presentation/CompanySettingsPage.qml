import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Settings

// The shop's own record: trade name, subtitle and logo (shown by the main
// window at once), fiscal details, currency and the receipts' footer.
AppPage {
    id: page
    objectName: "CompanySettingsPage"
    title: qsTr("Empresa")
    showBack: true
    backFallback: "/settings"
    readonly property bool narrow: width < 600

    CompanySettingsPageModel {
        id: vm
        services: App
        onLoadedChanged: if (loaded) form.fill(vm.form)
    }

    AsyncLoadingPane {
        anchors.fill: parent
        visible: !vm.loaded && !vm.failed
    }
    AsyncErrorPane {
        anchors.fill: parent
        visible: vm.failed
        onRetry: vm.reload()
    }

    CardColumn {
        maxWidth: 720
        narrow: page.narrow
        visible: vm.loaded

        SettingsCard {
            id: form
            inner: page.narrow ? 16 : 24
            function fill(values) {
                tradeName.text = values.tradeName
                subtitle.text = values.subtitle
                legalName.text = values.legalName
                taxId.text = values.taxId
                phone.text = values.phone
                email.text = values.email
                address.text = values.address
                receiptFooter.text = values.receiptFooter
                currency.currentIndex = Math.max(0, vm.currencies.indexOf(values.currencyCode))
            }
            function values() {
                return {
                    tradeName: tradeName.text, subtitle: subtitle.text, legalName: legalName.text,
                    taxId: taxId.text, phone: phone.text, email: email.text, address: address.text,
                    receiptFooter: receiptFooter.text, currencyCode: currency.currentText
                }
            }

            AbstractButton {
                id: logoBox
                objectName: "companyLogoBox"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 112
                implicitHeight: 112
                Accessible.name: qsTr("Logotipo da empresa")
                onClicked: vm.pickLogo()
                background: Rectangle {
                    radius: 12
                    color: App.theme.inputFill
                    border.color: App.theme.outline
                }
                contentItem: Item {
                    Image {
                        objectName: "companyLogoImage"
                        anchors.fill: parent
                        anchors.margins: App.theme.spacingSmall
                        visible: String(vm.logoSource).length > 0
                        source: vm.logoSource
                        fillMode: Image.PreserveAspectFit
                        asynchronous: true
                        cache: false
                    }
                    MaterialIcon {
                        anchors.centerIn: parent
                        visible: String(vm.logoSource).length === 0
                        name: "add_photo_alternate"
                        size: 36
                        color: App.theme.onSurfaceVariant
                    }
                }
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Logotipo da empresa")
                color: App.theme.onSurfaceVariant
                font.pixelSize: App.theme.fontSmall
            }
            FormField { id: tradeName; objectName: "companyTradeName"; label: qsTr("Nome comercial *") }
            FormField {
                id: subtitle
                objectName: "companySubtitle"
                label: qsTr("Subtítulo da aplicação")
                placeholder: qsTr("Gestão de Stock")
            }
            GridLayout {
                Layout.fillWidth: true
                columns: page.narrow ? 1 : 2
                columnSpacing: App.theme.spacingLarge
                rowSpacing: App.theme.spacingMedium
                FormField { id: legalName; objectName: "companyLegalName"; label: qsTr("Razão social") }
                FormField { id: taxId; objectName: "companyTaxId"; label: qsTr("NUIT / NIF") }
                FormField { id: phone; objectName: "companyPhone"; label: qsTr("Telefone") }
                FormField { id: email; objectName: "companyEmail"; label: qsTr("Email") }
            }
            FormField { id: address; objectName: "companyAddress"; label: qsTr("Endereço"); lines: 2 }
            FormField { id: receiptFooter; objectName: "companyReceiptFooter"; label: qsTr("Rodapé dos recibos"); lines: 2 }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: App.theme.spacingTight
                Label {
                    text: qsTr("Moeda")
                    color: App.theme.onSurfaceVariant
                    font.pixelSize: App.theme.fontSmall
                }
                ChoiceBox {
                    id: currency
                    objectName: "companyCurrency"
                    Layout.fillWidth: true
                    model: vm.currencies
                    Accessible.name: qsTr("Moeda")
                }
            }
            FilledButton {
                objectName: "companySaveButton"
                Layout.alignment: Qt.AlignRight
                Layout.fillWidth: page.narrow
                iconName: "save"
                text: vm.busy ? qsTr("Salvando…") : qsTr("Salvar")
                enabled: !vm.busy
                Accessible.name: text
                onClicked: vm.save(form.values())
            }
        }
    }
}
