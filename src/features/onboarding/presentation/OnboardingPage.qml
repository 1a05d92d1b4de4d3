import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Onboarding
import Korvane.Synchronization

// First run: the shop's name, its administrator and the default seller.
Page {
    id: page
    objectName: "OnboardingPage"
    // What a screen reader announces on arrival; the page shows no title bar.
    title: qsTr("Bem-vindo ao Korvane")
    Accessible.name: title

    background: Rectangle { color: App.theme.pageBackground }

    OnboardingPageModel {
        id: onboarding
        services: App
        onStoreChoiceRequested: function (names, details) { storeDialog.ask(names, details) }
        onRecoveryKeyRequested: function (title) { keyDialog.ask(title) }
    }

    function submit() {
        onboarding.submit(tradeName.text, adminName.text, adminUsername.text, adminPin.text,
                          sellerName.text, sellerUsername.text, sellerPin.text, currency.currentText)
    }

    // Moving through the form with Tab keeps the focused field in view.
    function revealFocus() {
        const item = page.Window.activeFocusItem
        let inside = item
        while (inside && inside !== form)
            inside = inside.parent
        if (!inside)
            return
        const top = item.mapToItem(holder, 0, 0).y
        const maxY = Math.max(0, scroller.contentHeight - scroller.height)
        if (top < scroller.contentY + 16)
            scroller.contentY = Math.max(0, top - 16)
        else if (top + item.height > scroller.contentY + scroller.height - 16)
            scroller.contentY = Math.min(maxY, top + item.height - scroller.height + 16)
    }
    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() { page.revealFocus() }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: holder.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Item {
            id: holder
            width: scroller.width
            height: Math.max(card.height + 48, scroller.height)

            CardBackground {
                id: card
                objectName: "onboardingCard"
                width: Math.min(520, holder.width - 48)
                height: form.implicitHeight + 56
                anchors.centerIn: parent
                radius: 16

                ColumnLayout {
                    id: form
                    x: 28
                    y: 28
                    width: card.width - 56
                    spacing: 0

                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: "\ue1a1"
                        font.family: MaterialIcons.family
                        font.pixelSize: 52
                        color: App.theme.primary
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.topMargin: App.theme.spacingLarge
                        text: qsTr("Bem-vindo ao Korvane")
                        font.pixelSize: 26
                        color: App.theme.onSurface
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.topMargin: App.theme.spacingSmall
                        text: qsTr("Controle stock, vendas e compras sem depender da Internet.")
                        color: App.theme.onSurfaceVariant
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                    }

                    AccountFieldLabel { Layout.topMargin: 28; text: qsTr("Nome comercial") }
                    TextField {
                        id: tradeName
                        objectName: "tradeNameField"
                        Layout.fillWidth: true
                        Accessible.name: qsTr("Nome comercial")
                        Component.onCompleted: forceActiveFocus()
                    }
                    AccountFieldLabel { Layout.topMargin: App.theme.spacingMedium; text: qsTr("Nome do administrador") }
                    TextField {
                        id: adminName
                        objectName: "adminNameField"
                        Layout.fillWidth: true
                        Accessible.name: qsTr("Nome do administrador")
                    }
                    AccountFieldLabel { Layout.topMargin: App.theme.spacingMedium; text: qsTr("Utilizador") }
                    TextField {
                        id: adminUsername
                        objectName: "adminUsernameField"
                        Layout.fillWidth: true
                        Accessible.name: qsTr("Utilizador")
                    }
                    AccountFieldLabel { Layout.topMargin: App.theme.spacingMedium; text: qsTr("PIN de acesso (4–12 dígitos)") }
                    SecureTextField {
                        id: adminPin
                        objectName: "adminPinField"
                        Layout.fillWidth: true
                        accessibleName: qsTr("PIN de acesso (4–12 dígitos)")
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        Layout.topMargin: App.theme.spacingWide
                        height: 1
                        color: App.theme.outlineVariant
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.topMargin: App.theme.spacingLarge
                        text: qsTr("Login do vendedor (acesso somente ao Ponto de Venda)")
                        font.bold: true
                        color: App.theme.onSurface
                        wrapMode: Text.WordWrap
                    }
                    AccountFieldLabel { Layout.topMargin: App.theme.spacingMedium; text: qsTr("Nome do vendedor") }
                    TextField {
                        id: sellerName
                        objectName: "sellerNameField"
                        Layout.fillWidth: true
                        text: "Vendedor"
                        Accessible.name: qsTr("Nome do vendedor")
                    }
                    AccountFieldLabel { Layout.topMargin: App.theme.spacingMedium; text: qsTr("Utilizador do vendedor") }
                    TextField {
                        id: sellerUsername
                        objectName: "sellerUsernameField"
                        Layout.fillWidth: true
                        text: "vendedor"
                        Accessible.name: qsTr("Utilizador do vendedor")
                    }
                    AccountFieldLabel { Layout.topMargin: App.theme.spacingMedium; text: qsTr("PIN do vendedor") }
                    SecureTextField {
                        id: sellerPin
                        objectName: "sellerPinField"
                        Layout.fillWidth: true
                        text: onboarding.defaultSellerPin
                        accessibleName: qsTr("PIN do vendedor")
                    }

                    AccountFieldLabel { Layout.topMargin: App.theme.spacingMedium; text: qsTr("Moeda") }
                    ChoiceBox {
                        id: currency
                        objectName: "currencyField"
                        Layout.fillWidth: true
                        model: onboarding.currencies
                        textRole: "code"
                        valueRole: "code"
                        Accessible.name: qsTr("Moeda")
                    }

                    FilledButton {
                        objectName: "startButton"
                        Layout.fillWidth: true
                        Layout.topMargin: 24
                        text: onboarding.busy && onboarding.progressText.length === 0 ? qsTr("A configurar…") : qsTr("Começar")
                        enabled: !onboarding.busy
                        onClicked: page.submit()
                    }
                    Button {
                        id: recoverButton
                        objectName: "recoverFromDriveButton"
                        Layout.fillWidth: true
                        Layout.topMargin: App.theme.spacingMedium
                        text: onboarding.progressText.length > 0 ? onboarding.progressText
                                                                 : qsTr("Recuperar da minha Conta Google")
                        enabled: !onboarding.busy
                        flat: true
                        implicitHeight: 44
                        font.capitalization: Font.MixedCase
                        Accessible.name: text
                        onClicked: onboarding.recoverFromDrive()
                        background: Rectangle {
                            radius: 8
                            color: recoverButton.hovered ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.06) : "transparent"
                            border.color: recoverButton.enabled ? App.theme.outline : App.theme.outlineVariant
                        }
                        contentItem: Item {
                            implicitHeight: recoverRow.implicitHeight
                            implicitWidth: recoverRow.implicitWidth
                            Row {
                                id: recoverRow
                                anchors.centerIn: parent
                                width: Math.min(implicitWidth, parent.width)
                                spacing: App.theme.spacingSmall
                                MaterialIcon {
                                    id: recoverIcon
                                    name: "cloud_download"
                                    size: 18
                                    color: recoverButton.enabled ? App.theme.primary : App.theme.outline
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Text {
                                    width: Math.min(implicitWidth, recoverButton.availableWidth - recoverIcon.width - 8)
                                    text: recoverButton.text
                                    elide: Text.ElideRight
                                    font.pixelSize: App.theme.fontBody
                                    font.weight: Font.DemiBold
                                    color: recoverButton.enabled ? App.theme.primary : App.theme.outline
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.topMargin: App.theme.spacingSmall
                        text: qsTr("Use esta opção num dispositivo novo para baixar automaticamente os dados já sincronizados.")
                        font.pixelSize: App.theme.fontCaption
                        color: App.theme.onSurfaceVariant
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                    }
                }
            }
        }
    }

    DriveStoreDialog {
        id: storeDialog
        onChosen: function (index) { onboarding.answerStore(index) }
    }
    RecoveryKeyDialog {
        id: keyDialog
        onAnswered: function (key) { onboarding.answerRecoveryKey(key) }
    }
}
