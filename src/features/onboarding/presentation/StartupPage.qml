import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Korvane.Controls
import Korvane.Onboarding

// The router's first page: onboarding for a new shop, else the sign-in card.
Page {
    id: page
    objectName: "StartupPage"
    // What a screen reader announces on arrival; the page shows no title bar.
    title: qsTr("Entrar")
    Accessible.name: title

    readonly property bool english: App.theme.language === "en"

    background: Rectangle { color: App.theme.surface }

    StartupPageModel {
        id: startup
        services: App
        onSelectionChanged: pinField.clear()
        onPinSetupRequested: pinSetupDialog.openFresh()
    }

    // Surface colour at the top left fading into a hint of the primary colour.
    Shape {
        anchors.fill: parent
        visible: startup.state !== StartupPageModel.Checking
        ShapePath {
            strokeWidth: 0
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: page.width; y2: page.height
                GradientStop { position: 0; color: App.theme.surface }
                GradientStop { position: 1; color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.07) }
            }
            startX: 0; startY: 0
            PathLine { x: page.width; y: 0 }
            PathLine { x: page.width; y: page.height }
            PathLine { x: 0; y: page.height }
            PathLine { x: 0; y: 0 }
        }
    }

    AsyncLoadingPane {
        anchors.fill: parent
        visible: startup.state === StartupPageModel.Checking || startup.state === StartupPageModel.NoCompany
                 || startup.state === StartupPageModel.Opened
    }

    AsyncErrorPane {
        anchors.fill: parent
        visible: startup.state === StartupPageModel.Failed
        onRetry: startup.start()
    }

    StartupBrand {
        id: brand
        objectName: "loginBrand"
        visible: startup.state === StartupPageModel.SignIn || startup.state === StartupPageModel.NoActiveUser
        english: page.english
        x: 28
        y: 24
        width: Math.min(page.width - 56, 560)
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        visible: brand.visible
        contentWidth: width
        contentHeight: cardHolder.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Item {
            id: cardHolder
            width: scroller.width
            height: Math.max(card.height + 92 + 60, scroller.height)

            CardBackground {
                id: card
                objectName: "signInCard"
                y: 92
                width: Math.min(420, cardHolder.width - 40)
                anchors.horizontalCenter: parent.horizontalCenter
                height: column.implicitHeight + 48
                radius: 24
                border.color: App.theme.outline

                ColumnLayout {
                    id: column
                    x: 24
                    y: 24
                    width: card.width - 48
                    spacing: App.theme.spacingMedium

                    // No one can sign in: every user was switched off.
                    ColumnLayout {
                        visible: startup.state === StartupPageModel.NoActiveUser
                        Layout.fillWidth: true
                        spacing: App.theme.spacingMedium
                        Label {
                            objectName: "noActiveUser"
                            Layout.fillWidth: true
                            text: qsTr("Não há utilizadores ativos.")
                            font.pixelSize: 20
                            color: App.theme.onSurface
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                        }
                        FilledButton {
                            Layout.fillWidth: true
                            text: qsTr("Tentar novamente")
                            onClicked: startup.start()
                        }
                    }

                    ColumnLayout {
                        visible: startup.state === StartupPageModel.SignIn
                        Layout.fillWidth: true
                        spacing: App.theme.spacingMedium

                        Label {
                            objectName: "greeting"
                            Layout.fillWidth: true
                            text: qsTr("Olá, " + startup.selectedName)
                            font.pixelSize: App.theme.fontHeadline
                            color: App.theme.onSurface
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                        }

                        Label {
                            Layout.topMargin: App.theme.spacingTight
                            text: qsTr("Utilizador")
                            font.pixelSize: App.theme.fontCaption
                            color: App.theme.onSurfaceVariant
                        }
                        ChoiceBox {
                            id: userBox
                            objectName: "userSelector"
                            Layout.fillWidth: true
                            model: startup.users
                            textRole: "label"
                            valueRole: "id"
                            currentIndex: startup.selectedIndex
                            onActivated: (index) => startup.select(index)
                            Accessible.name: qsTr("Utilizador")
                        }

                        Label {
                            visible: startup.selectedHasPin
                            text: qsTr("PIN")
                            font.pixelSize: App.theme.fontCaption
                            color: App.theme.onSurfaceVariant
                        }
                        SecureTextField {
                            id: pinField
                            objectName: "pinField"
                            visible: startup.selectedHasPin
                            Layout.fillWidth: true
                            accessibleName: qsTr("PIN")
                            onSubmitted: startup.unlock(pinField.text)
                            onVisibleChanged: if (visible) forceActiveFocus()
                            Component.onCompleted: if (visible) forceActiveFocus()
                        }

                        // After repeated wrong PINs: how long until the next try.
                        Label {
                            objectName: "pinWait"
                            visible: startup.waiting
                            Layout.fillWidth: true
                            text: startup.waitText
                            color: App.theme.error
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                        }
                        Label {
                            objectName: "pinRequired"
                            visible: startup.selectedMustSetPin
                            Layout.fillWidth: true
                            text: qsTr("Este utilizador gere a loja e precisa de um PIN. Defina-o ao entrar.")
                            font.pixelSize: App.theme.fontCaption
                            color: App.theme.onSurfaceVariant
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                        }

                        FilledButton {
                            objectName: "unlockButton"
                            Layout.fillWidth: true
                            Layout.topMargin: App.theme.spacingTight
                            text: qsTr("Entrar")
                            enabled: !startup.busy && !startup.waiting
                            onClicked: startup.unlock(pinField.text)
                        }

                        RowLayout {
                            visible: startup.selectedHasPin
                            Layout.fillWidth: true
                            spacing: App.theme.spacingTight
                            StartupTextButton {
                                objectName: "biometricButton"
                                Layout.fillWidth: true
                                glyph: "\ue90d"
                                text: qsTr("Usar biometria")
                                enabled: startup.biometricAvailable && !startup.busy
                                onClicked: startup.biometric()
                            }
                            StartupTextButton {
                                objectName: "forgotPinButton"
                                Layout.fillWidth: true
                                text: qsTr("Esqueci o PIN")
                                enabled: startup.biometricAvailable && !startup.busy && !startup.waiting
                                onClicked: recoveryDialog.openFresh()
                            }
                        }
                        Label {
                            objectName: "biometricPrompt"
                            visible: startup.biometricPrompt.length > 0
                            Layout.fillWidth: true
                            text: qsTr(startup.biometricPrompt) + "\n" + qsTr("Toque no leitor de impressões digitais.")
                            font.pixelSize: App.theme.fontSmall
                            font.weight: Font.DemiBold
                            color: App.theme.primary
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                        }
                        Label {
                            objectName: "biometricUnavailable"
                            visible: startup.selectedHasPin && !startup.biometricAvailable
                            Layout.fillWidth: true
                            text: qsTr("A biometria não está disponível neste dispositivo.")
                            font.pixelSize: App.theme.fontCaption
                            color: App.theme.onSurfaceVariant
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                        }
                    }

                    QuorixSignature {
                        Layout.alignment: Qt.AlignRight
                        url: startup.makerWebsiteUrl
                        host: startup.makerWebsiteHost
                        onOpenRequested: startup.openMakerWebsite()
                    }
                }
            }
        }
    }

    PinRecoveryDialog {
        id: recoveryDialog
        onConfirmed: (pin, confirmation) => startup.recoverPin(pin, confirmation)
    }

    PinSetupDialog {
        id: pinSetupDialog
        onConfirmed: (pin, confirmation) => startup.setFirstPin(pin, confirmation)
    }
}
