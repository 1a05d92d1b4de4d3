import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Settings

// The last word before the shop is erased from this computer: what goes and
// what stays, the phrase to type and the administrator's PIN. Only its two
// buttons close it.
DialogFrame {
    id: dialog
    // Decided when the dialog opens, like the phrase to type.
    property bool english: false
    property bool edited: false
    readonly property string expected: english ? "SHUT DOWN STORE" : "DESLIGAR LOJA"
    readonly property bool phraseValid: confirmField.text.trim().toUpperCase() === expected
    readonly property bool valid: phraseValid && pinField.text.length > 0
    readonly property color safeGreen: App.theme.dark ? "#66BB6A" : "#2E7D32"
    signal confirmed(string pin)

    function openFresh() {
        english = App.theme.language === "en"
        confirmField.text = ""
        pinField.text = ""
        edited = false
        open()
    }
    function pick(pt, en) { return english ? en : pt }

    holdOpen: true
    // The title sits inside the content, under the icon; assistive tools
    // announce it from here.
    title: pick("Desligar loja", "Shut down store")
    header: null
    topPadding: App.theme.spacingWide
    onOpened: confirmField.forceActiveFocus()

    contentItem: Flickable {
        implicitHeight: Math.min(content.implicitHeight, (dialog.parent ? dialog.parent.height : 700) - 80)
        contentHeight: content.implicitHeight
        contentWidth: width
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            width: parent.width
            spacing: App.theme.spacingMedium

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 56
                height: 56
                radius: 14
                color: Qt.rgba(App.theme.error.r, App.theme.error.g, App.theme.error.b, 0.12)
                MaterialIcon {
                    anchors.centerIn: parent
                    name: "power_settings_new"
                    size: 30
                    color: App.theme.error
                }
            }
            Label {
                objectName: "shutdownTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: dialog.pick("Desligar loja", "Shut down store")
                font.pixelSize: App.theme.fontTitle
                font.weight: Font.Bold
                color: App.theme.onSurface
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: dialog.pick("Esta ação não pode ser desfeita neste dispositivo.",
                                "This cannot be undone on this device.")
                color: App.theme.error
                wrapMode: Text.Wrap
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: facts.implicitHeight + 24
                radius: 10
                color: App.theme.surfaceContainerHighest
                border.color: App.theme.outlineVariant
                ColumnLayout {
                    id: facts
                    anchors.fill: parent
                    anchors.margins: App.theme.spacingMedium
                    spacing: App.theme.spacingSmall
                    Repeater {
                        model: [
                            { icon: "close", tone: "error",
                              text: dialog.pick("Produtos, vendas, compras, stock, clientes e utilizadores são apagados deste dispositivo.",
                                              "Products, sales, purchases, stock, customers and users are erased from this device.") },
                            { icon: "close", tone: "error",
                              text: dialog.pick("Alterações ainda não sincronizadas perdem-se.",
                                              "Changes not yet synchronized are lost.") },
                            { icon: "close", tone: "error",
                              text: dialog.pick("Imagens, logótipo e credenciais do Google Drive são removidos.",
                                              "Images, logo and Google Drive credentials are removed.") },
                            { icon: "check", tone: "safe",
                              text: dialog.pick("As cópias de segurança locais ficam neste computador.",
                                              "Local backup copies stay on this computer.") },
                            { icon: "cloud", tone: "muted",
                              text: dialog.pick("Os dados no Google Drive mantêm-se. Tenha a chave de recuperação para vincular a loja de novo.",
                                              "Google Drive data stays intact. Keep the recovery key to link the store again.") }
                        ]
                        delegate: RowLayout {
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 10
                            MaterialIcon {
                                Layout.alignment: Qt.AlignTop
                                name: modelData.icon
                                size: 20
                                color: modelData.tone === "error" ? App.theme.error
                                     : modelData.tone === "safe" ? dialog.safeGreen : App.theme.onSurfaceVariant
                            }
                            Label {
                                Layout.fillWidth: true
                                text: modelData.text
                                color: App.theme.onSurface
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
            }

            Label {
                Layout.fillWidth: true
                text: dialog.pick("Para confirmar, escreva:", "To confirm, type:")
                color: App.theme.onSurfaceVariant
                wrapMode: Text.Wrap
            }
            SelectableText {
                objectName: "shutdownPhrase"
                Layout.fillWidth: true
                text: dialog.expected
                font.weight: Font.Bold
                font.pixelSize: App.theme.fontEmphasis
            }

            Label {
                text: dialog.pick("Confirmação", "Confirmation")
                color: App.theme.onSurfaceVariant
            }
            TextField {
                id: confirmField
                objectName: "shutdownConfirmation"
                Layout.fillWidth: true
                inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                rightPadding: dialog.phraseValid ? 36 : App.theme.spacingMedium
                Accessible.name: dialog.pick("Confirmação", "Confirmation")
                onTextChanged: dialog.edited = true
                MaterialIcon {
                    objectName: "shutdownPhraseValid"
                    visible: dialog.phraseValid
                    anchors.right: parent.right
                    anchors.rightMargin: App.theme.spacingSmall
                    anchors.verticalCenter: parent.verticalCenter
                    name: "check_circle"
                    size: 20
                    color: dialog.safeGreen
                }
            }
            Label {
                objectName: "shutdownPhraseError"
                Layout.fillWidth: true
                visible: dialog.edited && confirmField.text.length > 0 && !dialog.phraseValid
                text: dialog.pick("O texto não corresponde.", "The text does not match.")
                color: App.theme.error
                font.pixelSize: App.theme.fontCaption
                wrapMode: Text.Wrap
            }

            Label {
                text: dialog.pick("PIN do administrador", "Administrator PIN")
                color: App.theme.onSurfaceVariant
            }
            SecureTextField {
                id: pinField
                objectName: "shutdownPin"
                Layout.fillWidth: true
                accessibleName: dialog.pick("PIN do administrador", "Administrator PIN")
                onAccepted: shutDownButton.clicked()
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: App.theme.spacingSmall
                spacing: App.theme.spacingMedium
                Button {
                    objectName: "shutdownCancel"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: dialog.pick("Cancelar", "Cancel")
                    font.capitalization: Font.MixedCase
                    Accessible.name: text
                    onClicked: dialog.close()
                    background: Rectangle {
                        implicitHeight: 40
                        radius: 8
                        color: "transparent"
                        border.color: App.theme.outline
                    }
                }
                Button {
                    id: shutDownButton
                    objectName: "shutdownConfirm"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: dialog.pick("Desligar", "Shut down")
                    enabled: dialog.valid
                    font.capitalization: Font.MixedCase
                    Accessible.name: text
                    onClicked: {
                        if (!dialog.valid)
                            return
                        const pin = pinField.text
                        dialog.close()
                        dialog.confirmed(pin)
                    }
                    background: Rectangle {
                        implicitHeight: 40
                        radius: 8
                        color: shutDownButton.enabled ? App.theme.error
                                                      : Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.12)
                    }
                    contentItem: Text {
                        text: shutDownButton.text
                        font.pixelSize: App.theme.fontBody
                        font.weight: Font.DemiBold
                        color: shutDownButton.enabled ? "white"
                                                      : Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.38)
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }
    }
}
