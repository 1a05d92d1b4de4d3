import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Settings

// The hub of the shop's settings: the other settings pages, the look of the
// program, the language, demo data and, in the danger zone, the shutdown.
AppPage {
    id: page
    objectName: "SettingsPage"
    readonly property bool english: App.theme.language === "en"
    readonly property var codes: App.permissions.codes
    function holds(code) { return codes.indexOf(code) >= 0 }
    readonly property bool narrow: width < 600
    title: english ? "Settings" : "Configurações"

    SettingsPageModel {
        id: vm
        services: App
    }

    CardColumn {
        maxWidth: 880
        narrow: page.narrow

        SettingsCard {
            inner: 4
            SettingsTile {
                objectName: "companyTile"
                iconName: "business"
                title: page.english ? "Company" : "Empresa"
                subtitle: page.english ? "Tax details, currency and receipts" : "Dados fiscais, moeda e recibos"
                onClicked: App.router.go("/settings/company")
            }
            SettingsTile {
                objectName: "businessRulesTile"
                iconName: "tune"
                title: page.english ? "Stock, prices and taxes" : "Stock, preços e impostos"
                subtitle: page.english ? "Configurable rules and rates" : "Políticas e taxas configuráveis"
                onClicked: App.router.go("/settings/business-rules")
            }
        }

        PreferenceCard {
            objectName: "themeModeCard"
            iconName: "brightness_6"
            title: page.english ? "Appearance" : "Aparência"
            caption: page.english ? "Choose how the system looks" : "Escolha como o sistema se apresenta"
            current: App.theme.mode
            options: [
                { label: page.english ? "System" : "Sistema", caption: page.english ? "Follows the device" : "Segue o dispositivo", value: ThemeController.System },
                { label: page.english ? "Light" : "Claro", caption: page.english ? "Bright interface" : "Interface luminosa", value: ThemeController.Light },
                { label: page.english ? "Dark" : "Escuro", caption: page.english ? "Comfort in low light" : "Conforto em pouca luz", value: ThemeController.Dark }
            ]
            onChosen: value => App.theme.mode = value
        }

        ColorPaletteCard {
            objectName: "paletteCard"
            model: vm
            onCustomRequested: (slot, current, label) => picker.openFor(slot, current, label)
        }

        PreferenceCard {
            objectName: "languageCard"
            iconName: "language"
            title: page.english ? "Language" : "Idioma"
            caption: page.english ? "Changes are applied immediately" : "A alteração é aplicada imediatamente"
            current: App.theme.language
            options: [
                { label: "Português", caption: "Moçambique", value: "pt" },
                { label: "English", caption: "International", value: "en" }
            ]
            onChosen: value => App.theme.language = value
        }

        SettingsCard {
            inner: 4
            SettingsTile {
                objectName: "backupTile"
                visible: page.holds("backup.manage")
                iconName: "backup"
                title: qsTr("Backup")
                subtitle: qsTr("Criar e validar cópias locais")
                onClicked: App.router.go("/settings/backup")
            }
            SettingsTile {
                objectName: "syncTile"
                iconName: "sync"
                title: qsTr("Sincronização")
                subtitle: qsTr("Apenas neste dispositivo ou Google Drive")
                onClicked: App.router.go("/settings/sync")
            }
            SettingsTile {
                objectName: "cashTile"
                iconName: "point_of_sale"
                title: qsTr("Controle de caixa")
                onClicked: App.router.go("/cash")
            }
            SettingsTile {
                objectName: "usersTile"
                visible: page.holds("users.manage") || page.holds("users.reset_admin_pin")
                iconName: "security"
                title: qsTr("Utilizadores e segurança")
                subtitle: qsTr("PIN, perfis e permissões")
                onClicked: App.router.go("/settings/users")
            }
            SettingsTile {
                objectName: "warehousesTile"
                visible: page.holds("inventory.view")
                iconName: "warehouse"
                title: qsTr("Armazéns")
                subtitle: "Principal, localizações, edição e desativação"
                onClicked: App.router.go("/warehouses")
            }
            SettingsTile {
                objectName: "printingTile"
                iconName: "print"
                title: qsTr("Impressão e recibos")
                onClicked: App.router.go("/settings/printing")
            }
            SettingsTile {
                objectName: "demoDataTile"
                iconName: "science"
                title: qsTr("Dados de demonstração")
                subtitle: qsTr("Carregar catálogo e operações fictícias")
                navigates: false
                enabled: !vm.busy
                onClicked: demoDialog.openFresh()
            }
            SettingsTile {
                objectName: "aboutTile"
                iconName: "info"
                title: qsTr("Sobre")
                subtitle: vm.productLine
                navigates: false
            }
            SettingsTile {
                objectName: "updatesTile"
                iconName: "system_update"
                title: qsTr("Procurar atualizações")
                subtitle: vm.installedVersion
                navigates: false
                onClicked: vm.checkForUpdates()
            }
            SettingsTile {
                objectName: "diagnosticsTile"
                iconName: "healing"
                title: qsTr("Diagnóstico")
                subtitle: qsTr("Integridade, banco, backup e sync")
                onClicked: App.router.go("/settings/diagnostics")
            }
        }

        Label {
            Layout.fillWidth: true
            Layout.topMargin: App.theme.spacingSmall
            // Shutting the shop down takes its backups' right too.
            visible: page.holds("backup.manage")
            text: page.english ? "Danger zone" : "Zona de perigo"
            color: App.theme.error
            font.pixelSize: App.theme.fontEmphasis
            font.weight: Font.Bold
        }
        SettingsCard {
            inner: 4
            visible: page.holds("backup.manage")
            borderColor: Qt.rgba(App.theme.error.r, App.theme.error.g, App.theme.error.b, 0.5)
            SettingsTile {
                objectName: "shutdownTile"
                iconName: "power_settings_new"
                accent: App.theme.error
                navigates: false
                title: page.english ? "Shut down store" : "Desligar loja"
                subtitle: page.english ? "Erase this store from the device to create or link another"
                                       : "Apaga a loja deste dispositivo para criar ou vincular outra"
                enabled: !vm.busy
                onClicked: shutdownDialog.openFresh()
            }
        }
    }

    ColorPickerDialog {
        id: picker
        objectName: "colorPicker"
        property int slot: 0
        function openFor(which, current, label) {
            slot = which
            title = label
            initial = current
            open()
        }
        onPicked: value => vm.setPaletteColor(slot, value)
    }

    DemoDataDialog {
        id: demoDialog
        objectName: "demoDataDialog"
        onConfirmed: pin => vm.loadDemoData(pin)
    }

    ShopShutdownDialog {
        id: shutdownDialog
        objectName: "shopShutdownDialog"
        onConfirmed: pin => vm.shutDownShop(pin)
    }
}
