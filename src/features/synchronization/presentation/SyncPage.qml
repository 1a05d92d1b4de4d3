import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Synchronization

// Synchronisation with the owner's Google Drive: the mode, the account, the
// recovery key shown, entered or replaced, a synchronisation by hand and what
// the last one did. Drive trouble never stops the shop's own work.
AppPage {
    id: page
    objectName: "SyncPage"
    title: qsTr("Sincronização")
    showBack: true
    backFallback: "/settings"

    SyncRecordsModel {
        id: records
        services: App
    }

    SyncPageModel {
        id: vm
        records: records
        services: App
        onRecoveryKeyRequested: function (title) { keyDialog.ask(title) }
        onNewShopKeyRequested: function (key) { newKeyDialog.ask(key) }
        onKeyShown: function (key, title, text) { showKeyDialog.show(key, title, text) }
        onVaultMoveRequested: vaultMoveDialog.open()
    }

    readonly property bool narrow: width < 600
    readonly property bool busy: vm.busy
    readonly property bool connected: vm.connected

    component Card: Pane {
        Layout.fillWidth: true
        padding: page.narrow ? App.theme.spacingLarge : 24
        background: CardBackground {}
    }

    component ModeChoice: ItemDelegate {
        id: choice
        focusPolicy: Qt.TabFocus
        property string detail
        property bool selected: false
        Layout.fillWidth: true
        Accessible.name: text
        Accessible.role: Accessible.RadioButton
        Accessible.checked: selected
        contentItem: RowLayout {
            spacing: App.theme.spacingMedium
            Rectangle {
                Layout.alignment: Qt.AlignVCenter
                width: 20
                height: 20
                radius: 10
                border.width: 2
                border.color: choice.selected ? App.theme.primary : App.theme.outline
                color: "transparent"
                Rectangle {
                    anchors.centerIn: parent
                    width: 10
                    height: 10
                    radius: 5
                    visible: choice.selected
                    color: App.theme.primary
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: choice.text
                    font.pixelSize: App.theme.fontEmphasis
                    color: App.theme.onSurface
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    text: choice.detail
                    font.pixelSize: App.theme.fontSmall
                    color: App.theme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    component OutlineButton: Button {
        id: outlined
        property string iconName: ""
        property color tone: App.theme.primary
        flat: true
        font.capitalization: Font.MixedCase
        implicitHeight: 40
        Accessible.name: text
        background: Rectangle {
            radius: 8
            color: outlined.hovered ? Qt.rgba(outlined.tone.r, outlined.tone.g, outlined.tone.b, 0.06) : "transparent"
            border.color: outlined.enabled ? outlined.tone : App.theme.outlineVariant
        }
        contentItem: Row {
            spacing: App.theme.spacingSmall
            leftPadding: App.theme.spacingTight
            rightPadding: App.theme.spacingTight
            MaterialIcon {
                visible: outlined.iconName.length > 0
                name: outlined.iconName
                size: 18
                color: outlined.enabled ? outlined.tone : App.theme.outline
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: outlined.text
                font.pixelSize: App.theme.fontBody
                font.weight: Font.DemiBold
                color: outlined.enabled ? outlined.tone : App.theme.outline
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    CardColumn {
        maxWidth: 760
        narrow: page.narrow

        Card {
            objectName: "syncModeCard"
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: App.theme.spacingTight
                ModeChoice {
                    objectName: "syncModeLocal"
                    text: qsTr("Apenas neste dispositivo")
                    detail: qsTr("SQLite é a fonte de verdade local")
                    selected: !vm.connected
                    onClicked: {
                        if (!vm.busy && vm.connected)
                            disconnectDialog.open()
                    }
                }
                ModeChoice {
                    objectName: "syncModeDrive"
                    text: qsTr("Sincronizar com Google Drive")
                    detail: qsTr("Acesso restrito à pasta privada do aplicativo")
                    selected: vm.connected
                    enabled: !vm.notSetUp
                    onClicked: {
                        if (!vm.busy && !vm.connected)
                            vm.connectDrive()
                    }
                }
            }
        }

        Card {
            objectName: "syncStatusCard"
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: App.theme.spacingMedium

                RowLayout {
                    Layout.fillWidth: true
                    spacing: App.theme.spacingMedium
                    MaterialIcon {
                        name: vm.unprotected ? "warning" : vm.connected ? "cloud_done" : "cloud_off"
                        size: 32
                        color: vm.unprotected ? App.theme.error : vm.connected ? "#2E7D32" : App.theme.outline
                    }
                    Label {
                        objectName: "syncStateTitle"
                        Layout.fillWidth: true
                        text: vm.unprotected ? qsTr("Loja não protegida")
                                             : vm.connected ? qsTr("Google Drive conectado") : qsTr("Modo local")
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        color: App.theme.onSurface
                        wrapMode: Text.Wrap
                    }
                }
                Label {
                    objectName: "syncEmail"
                    Layout.fillWidth: true
                    visible: vm.email.length > 0
                    text: vm.email
                    textFormat: Text.PlainText
                    color: App.theme.onSurfaceVariant
                    font.pixelSize: App.theme.fontBody
                    elide: Text.ElideRight
                }

                Label {
                    objectName: "syncUnprotected"
                    Layout.fillWidth: true
                    visible: vm.unprotected
                    text: qsTr("Nada desta loja é enviado para o Google Drive até guardar a chave de recuperação da loja. Sem ela, a cópia no Drive perde-se com este computador.")
                    color: App.theme.error
                    font.pixelSize: App.theme.fontBody
                    wrapMode: Text.Wrap
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    visible: vm.connected
                    spacing: App.theme.spacingSmall
                    OutlineButton {
                        objectName: "syncDisconnectButton"
                        Layout.fillWidth: page.narrow
                        text: qsTr("Desconectar conta Google Drive")
                        iconName: "logout"
                        tone: App.theme.error
                        enabled: !vm.busy
                        onClicked: disconnectDialog.open()
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: App.theme.spacingSmall
                        OutlineButton {
                            objectName: "syncShowKeyButton"
                            width: page.narrow ? parent.width : implicitWidth
                            text: qsTr("Mostrar chave")
                            iconName: "vpn_key"
                            enabled: !vm.busy
                            onClicked: vm.showKey()
                        }
                        OutlineButton {
                            objectName: "syncRotateKeyButton"
                            width: page.narrow ? parent.width : implicitWidth
                            text: qsTr("Gerar nova chave")
                            iconName: "refresh"
                            enabled: !vm.busy
                            onClicked: rotateDialog.open()
                        }
                        OutlineButton {
                            objectName: "syncUpdateKeyButton"
                            width: page.narrow ? parent.width : implicitWidth
                            text: qsTr("Atualizar chave")
                            iconName: "edit"
                            enabled: !vm.busy
                            onClicked: vm.updateKey()
                        }
                    }
                }

                Label {
                    objectName: "syncNotSetUp"
                    Layout.fillWidth: true
                    visible: vm.notSetUp
                    text: qsTr("A sincronização com o Google não está configurada nesta instalação.")
                    color: App.theme.error
                    font.pixelSize: App.theme.fontBody
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }

                Label {
                    objectName: "syncPending"
                    Layout.fillWidth: true
                    text: records.pendingText
                    color: App.theme.onSurfaceVariant
                    font.pixelSize: App.theme.fontBody
                    wrapMode: Text.Wrap
                }

                ColumnLayout {
                    objectName: "syncProgress"
                    Layout.fillWidth: true
                    visible: vm.busy && vm.progressText.length > 0
                    spacing: 6
                    ProgressBar {
                        Layout.fillWidth: true
                        indeterminate: true
                    }
                    Label {
                        objectName: "syncProgressText"
                        Layout.fillWidth: true
                        text: vm.progressText
                        color: App.theme.onSurfaceVariant
                        font.pixelSize: App.theme.fontCaption
                        wrapMode: Text.Wrap
                    }
                }

                Label {
                    objectName: "syncAutoRunning"
                    Layout.fillWidth: true
                    visible: vm.autoRunning && !vm.busy
                    text: qsTr("Sincronização automática em curso…")
                    color: App.theme.onSurfaceVariant
                    font.pixelSize: App.theme.fontSmall
                    wrapMode: Text.Wrap
                }

                RowLayout {
                    Layout.fillWidth: true
                    visible: records.lastSuccessText.length > 0
                    spacing: App.theme.spacingSmall
                    MaterialIcon {
                        name: "check_circle"
                        size: 20
                        color: "#2E7D32"
                    }
                    Label {
                        objectName: "syncLastSuccess"
                        Layout.fillWidth: true
                        text: records.lastSuccessText
                        color: App.theme.onSurface
                        font.pixelSize: App.theme.fontBody
                        wrapMode: Text.Wrap
                    }
                }

                Rectangle {
                    objectName: "syncFailureBox"
                    Layout.fillWidth: true
                    visible: !vm.busy && records.lastFailureText.length > 0
                    implicitHeight: failureRow.implicitHeight + 24
                    radius: 8
                    color: Qt.rgba(App.theme.error.r, App.theme.error.g, App.theme.error.b, 0.08)
                    border.color: Qt.rgba(App.theme.error.r, App.theme.error.g, App.theme.error.b, 0.4)
                    RowLayout {
                        id: failureRow
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: App.theme.spacingSmall
                        MaterialIcon {
                            Layout.alignment: Qt.AlignTop
                            name: "error_outline"
                            size: 20
                            color: App.theme.error
                        }
                        Label {
                            objectName: "syncLastFailure"
                            Layout.fillWidth: true
                            text: records.lastFailureText
                            textFormat: Text.PlainText
                            color: App.theme.error
                            font.pixelSize: App.theme.fontBody
                            wrapMode: Text.Wrap
                        }
                    }
                }

                Label {
                    objectName: "syncStatusMessage"
                    Layout.fillWidth: true
                    visible: vm.statusMessage.length > 0
                    text: vm.statusMessage
                    textFormat: Text.PlainText
                    color: App.theme.onSurface
                    font.pixelSize: App.theme.fontBody
                    wrapMode: Text.Wrap
                }

                FilledButton {
                    objectName: "syncMainButton"
                    Layout.fillWidth: page.narrow
                    iconName: "sync"
                    spinning: vm.busy
                    enabled: !vm.busy && !vm.notSetUp
                    text: vm.busy ? qsTr("Sincronizando…")
                                  : vm.unprotected ? qsTr("Proteger a loja")
                                  : vm.connected ? qsTr("Sincronizar agora") : qsTr("Conectar e sincronizar")
                    Accessible.name: text
                    onClicked: vm.unprotected ? vm.protectShop() : vm.synchronize()
                }

                Label {
                    Layout.fillWidth: true
                    text: qsTr("Uma falha do Drive nunca bloqueia vendas, compras ou stock.")
                    color: App.theme.onSurfaceVariant
                    font.pixelSize: App.theme.fontCaption
                    wrapMode: Text.Wrap
                }
            }
        }

        Card {
            objectName: "syncConflictsCard"
            visible: records.conflicts.count > 0
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: App.theme.spacingSmall
                Label {
                    Layout.fillWidth: true
                    text: qsTr("Conflitos de sincronização")
                    font.pixelSize: App.theme.fontSubtitle
                    font.weight: Font.DemiBold
                    color: App.theme.onSurface
                    wrapMode: Text.Wrap
                }
                Repeater {
                    model: records.conflicts
                    delegate: ColumnLayout {
                        id: conflict
                        required property string conflictId
                        required property string title
                        required property string detail
                        objectName: "syncConflict_" + conflictId
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: conflict.title
                            textFormat: Text.PlainText
                            color: App.theme.onSurface
                            font.pixelSize: App.theme.fontBody
                            wrapMode: Text.WrapAnywhere
                        }
                        Label {
                            Layout.fillWidth: true
                            text: conflict.detail
                            color: App.theme.onSurfaceVariant
                            font.pixelSize: App.theme.fontCaption
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }
    }

    RecoveryKeyDialog {
        id: keyDialog
        onAnswered: function (key) { vm.answerRecoveryKey(key) }
    }
    NewShopKeyDialog {
        id: newKeyDialog
        onAnswered: function (key) { vm.answerNewShopKey(key) }
    }
    RecoveryKeyShowDialog {
        id: showKeyDialog
    }

    ConfirmDialog {
        id: disconnectDialog
        objectName: "disconnectDialog"
        title: qsTr("Desconectar Google Drive?")
        message: qsTr("Os dados locais serão preservados e a sincronização será interrompida.")
        acceptText: qsTr("Desconectar")
        onSubmitted: vm.disconnectDrive()
    }

    ConfirmDialog {
        id: vaultMoveDialog
        objectName: "vaultMoveDialog"
        preferredWidth: 480
        destructive: false
        title: qsTr("Passar esta loja para o cofre cifrado?")
        message: qsTr("Esta loja ainda sincroniza pelo registo de operações antigo. Ao continuar, este computador passa a sincronizar pelo cofre cifrado do Google Drive, com a mesma chave da loja, e deixa de usar o registo antigo. Os outros computadores da loja continuam no modo antigo e não recebem as alterações deste até fazerem o mesmo em Sincronização → Sincronizar agora.")
        messageObjectName: "vaultMoveMessage"
        acceptText: qsTr("Passar para o cofre cifrado")
        acceptObjectName: "vaultMoveConfirm"
        cancelObjectName: "vaultMoveCancel"
        onAboutToHide: vm.answerVaultMove(confirmedByUser)
    }

    FormDialog {
        id: rotateDialog
        objectName: "rotateKeyDialog"
        title: qsTr("Gerar nova chave?")
        acceptText: qsTr("Gerar nova chave")
        acceptObjectName: "rotateKeyConfirm"
        cancelObjectName: "rotateKeyCancel"
        destructive: true
        preferredWidth: 480
        onSubmitted: vm.rotateKey()

        RowLayout {
            Layout.fillWidth: true
            spacing: App.theme.spacingMedium
            MaterialIcon {
                Layout.alignment: Qt.AlignTop
                name: "warning"
                size: 28
                color: App.theme.error
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("Todos os dispositivos associados a esta loja deixam de sincronizar até que a nova chave seja informada em cada um deles.")
                font.weight: Font.Bold
                color: App.theme.error
                font.pixelSize: App.theme.fontBody
                wrapMode: Text.Wrap
            }
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("Use apenas no computador principal, que tem todos os dados da loja. O histórico cifrado no Google Drive será substituído pelos dados deste dispositivo. Sincronize primeiro os outros dispositivos para não perder alterações que ainda não enviaram.")
            color: App.theme.onSurfaceVariant
            font.pixelSize: App.theme.fontBody
            wrapMode: Text.Wrap
        }
    }
}
