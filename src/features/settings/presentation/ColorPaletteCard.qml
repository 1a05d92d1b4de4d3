import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Settings

// The palette: primary, secondary and background colours, each from the
// presets or the colour picker; "Repor" brings back the default palette.
SettingsCard {
    id: card
    required property SettingsPageModel model
    readonly property bool english: App.theme.language === "en"
    signal customRequested(int slot, color current, string label)

    RowLayout {
        Layout.fillWidth: true
        spacing: App.theme.spacingMedium
        MaterialIcon {
            name: "color_lens"
            size: 24
            color: App.theme.primary
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: card.english ? "Color palette" : "Paleta de cores"
                font.pixelSize: App.theme.fontSubtitle
                font.weight: Font.Bold
                color: App.theme.onSurface
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                text: card.english ? "Personalize the system identity" : "Personalize a identidade do sistema"
                font.pixelSize: App.theme.fontSmall
                color: App.theme.onSurfaceVariant
                wrapMode: Text.Wrap
            }
        }
        Button {
            objectName: "paletteResetButton"
            flat: true
            text: card.english ? "Reset" : "Repor"
            enabled: !card.model.paletteIsDefault
            Accessible.name: text
            onClicked: card.model.resetPalette()
        }
    }

    Repeater {
        model: [
            { slot: SettingsPageModel.Primary, name: "primaryColor", pt: "Cor primária", en: "Primary color" },
            { slot: SettingsPageModel.Secondary, name: "secondaryColor", pt: "Cor secundária", en: "Secondary color" },
            { slot: SettingsPageModel.Background, name: "backgroundColor", pt: "Cor de fundo", en: "Background color" }
        ]
        delegate: ColorSelector {
            id: selector
            required property var modelData
            objectName: modelData.name
            label: card.english ? modelData.en : modelData.pt
            presets: card.model.presetColors
            presetNames: card.model.presetColorNames(card.english ? "en" : "pt")
            customName: card.english ? "Custom color" : "Personalizar"
            current: modelData.slot === SettingsPageModel.Primary ? App.theme.palettePrimary
                   : modelData.slot === SettingsPageModel.Secondary ? App.theme.paletteSecondary
                   : App.theme.paletteBackground
            custom: !card.model.isPreset(current)
            onChosen: value => card.model.setPaletteColor(modelData.slot, value)
            onCustomRequested: card.customRequested(modelData.slot, current, label)
        }
    }
}
