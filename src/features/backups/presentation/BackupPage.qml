import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Backups
import Korvane.Controls

// Backups: one made now and saved where the user chooses, the history of
// every backup (live), and a restore from a chosen file after its check and
// a confirmation; a restore that succeeds starts the program again.
AppPage {
    id: page
    objectName: "BackupPage"
    title: qsTr("Backup e restauração")
    showBack: true
    backFallback: "/settings"

    BackupPageModel {
        id: vm
        objectName: "backupPageModel"
        services: App
        onConfirmRequested: function (path) {
            confirm.message = qsTr("Arquivo validado:\n") + path + "\n\n"
                    + qsTr("Será criada uma cópia de segurança do estado atual. A aplicação deverá ser reaberta após a restauração.")
            confirm.open()
        }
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
                    text: qsTr("Cópias locais verificadas")
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: App.theme.onSurface
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    text: qsTr("Cada snapshot inclui checksum SHA-256, versão do schema e verificação de integridade SQLite.")
                    color: App.theme.onSurfaceVariant
                    font.pixelSize: App.theme.fontBody
                    wrapMode: Text.Wrap
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: App.theme.spacingMedium
                    FilledButton {
                        objectName: "createBackupButton"
                        iconName: "backup"
                        text: vm.busy ? qsTr("A processar…") : qsTr("Criar backup agora")
                        enabled: !vm.busy
                        width: page.narrow ? parent.width : implicitWidth
                        onClicked: vm.create()
                    }
                    Button {
                        id: restoreButton
                        objectName: "restoreBackupButton"
                        text: qsTr("Restaurar arquivo")
                        enabled: !vm.busy
                        flat: true
                        font.capitalization: Font.MixedCase
                        implicitHeight: 44
                        width: page.narrow ? parent.width : implicitWidth
                        icon.source: ""
                        onClicked: openDialog.open()
                        background: Rectangle {
                            radius: 8
                            color: restoreButton.hovered ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.06) : "transparent"
                            border.color: restoreButton.enabled ? App.theme.outline : App.theme.outlineVariant
                        }
                        contentItem: Row {
                            spacing: App.theme.spacingSmall
                            leftPadding: App.theme.spacingMedium
                            rightPadding: App.theme.spacingMedium
                            MaterialIcon {
                                name: "restore"
                                size: 18
                                color: restoreButton.enabled ? App.theme.primary : App.theme.outline
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                text: restoreButton.text
                                font.pixelSize: App.theme.fontBody
                                font.weight: Font.DemiBold
                                color: restoreButton.enabled ? App.theme.primary : App.theme.outline
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                    }
                }
                ColumnLayout {
                    objectName: "backupProgress"
                    Layout.fillWidth: true
                    // Not while the save dialog asks: nothing runs yet.
                    visible: vm.busy && vm.progressText !== ""
                    spacing: 6
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: App.theme.spacingSmall
                        Label {
                            objectName: "backupProgressText"
                            Layout.fillWidth: true
                            text: qsTr(vm.progressText)
                            color: App.theme.onSurfaceVariant
                            font.pixelSize: App.theme.fontSmall
                            wrapMode: Text.Wrap
                        }
                        Label {
                            objectName: "backupProgressPercent"
                            visible: vm.progress >= 0
                            text: Math.floor(vm.progress * 100) + " %"
                            color: App.theme.onSurfaceVariant
                            font.pixelSize: App.theme.fontSmall
                        }
                    }
                    ProgressBar {
                        Layout.fillWidth: true
                        indeterminate: vm.progress < 0
                        value: Math.max(0, vm.progress)
                    }
                    Button {
                        objectName: "stopBackupButton"
                        Layout.alignment: Qt.AlignRight
                        visible: vm.stoppable
                        flat: true
                        text: qsTr("Cancelar")
                        onClicked: vm.stop()
                    }
                }
            }
        }

        Label {
            Layout.topMargin: App.theme.spacingSmall
            text: qsTr("Histórico")
            font.pixelSize: App.theme.fontSubtitle
            font.weight: Font.DemiBold
            color: App.theme.onSurface
        }

        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: vm.history.loading
            running: visible
        }
        AsyncErrorPane {
            Layout.fillWidth: true
            Layout.preferredHeight: 220
            visible: vm.history.failed
            onRetry: vm.history.retry()
        }
        Label {
            objectName: "backupHistoryEmpty"
            visible: vm.history.empty
            text: qsTr("Ainda não existem backups.")
            color: App.theme.onSurfaceVariant
            font.pixelSize: App.theme.fontBody
        }

        Pane {
            Layout.fillWidth: true
            visible: vm.history.count > 0
            padding: 0
            background: CardBackground {}
            Column {
                anchors.left: parent.left
                anchors.right: parent.right
                Repeater {
                    objectName: "backupHistory"
                    model: vm.history
                    delegate: Item {
                        id: entry
                        required property int index
                        required property string backupId
                        required property string path
                        required property string status
                        required property string createdText
                        required property string sizeText
                        objectName: "backupRow_" + backupId
                        width: parent ? parent.width : 0
                        implicitHeight: entryRow.implicitHeight + 24
                        Rectangle {
                            visible: entry.index > 0
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.leftMargin: App.theme.spacingLarge
                            anchors.rightMargin: App.theme.spacingLarge
                            height: 1
                            color: App.theme.outlineVariant
                        }
                        RowLayout {
                            id: entryRow
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.leftMargin: App.theme.spacingLarge
                            anchors.rightMargin: App.theme.spacingLarge
                            spacing: App.theme.spacingLarge
                            MaterialIcon {
                                Layout.alignment: Qt.AlignTop
                                name: "verified_user"
                                size: 24
                                color: App.theme.primary
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    Layout.fillWidth: true
                                    text: entry.createdText
                                    font.pixelSize: App.theme.fontEmphasis
                                    color: App.theme.onSurface
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: entry.sizeText + "\n" + entry.path
                                    textFormat: Text.PlainText
                                    font.pixelSize: App.theme.fontSmall
                                    color: App.theme.onSurfaceVariant
                                    wrapMode: Text.WrapAnywhere
                                }
                            }
                            Label {
                                objectName: "backupStatus_" + entry.backupId
                                text: PlatformControls.statusLabel(App.theme.language, entry.status)
                                font.pixelSize: App.theme.fontSmall
                                color: App.theme.onSurfaceVariant
                            }
                        }
                    }
                }
            }
        }

        Label {
            objectName: "rollbackCopiesTitle"
            visible: vm.rollbackCopies.length > 0
            Layout.topMargin: App.theme.spacingSmall
            Layout.fillWidth: true
            text: qsTr("Cópias do estado anterior a um restauro")
            font.pixelSize: App.theme.fontSubtitle
            font.weight: Font.DemiBold
            color: App.theme.onSurface
            wrapMode: Text.Wrap
        }
        Label {
            visible: vm.rollbackCopies.length > 0
            Layout.fillWidth: true
            text: qsTr("Cada restauro guarda aqui a loja como estava antes dele. Ficam as %1 mais recentes.").arg(vm.rollbackCopiesKept)
            color: App.theme.onSurfaceVariant
            font.pixelSize: App.theme.fontBody
            wrapMode: Text.Wrap
        }
        Pane {
            Layout.fillWidth: true
            visible: vm.rollbackCopies.length > 0
            padding: 0
            background: CardBackground {}
            Column {
                anchors.left: parent.left
                anchors.right: parent.right
                Repeater {
                    objectName: "rollbackCopies"
                    model: vm.rollbackCopies
                    delegate: Item {
                        id: kept
                        required property int index
                        required property var modelData
                        objectName: "rollbackCopy_" + index
                        width: parent ? parent.width : 0
                        implicitHeight: keptRow.implicitHeight + 24
                        Rectangle {
                            visible: kept.index > 0
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.leftMargin: App.theme.spacingLarge
                            anchors.rightMargin: App.theme.spacingLarge
                            height: 1
                            color: App.theme.outlineVariant
                        }
                        RowLayout {
                            id: keptRow
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.leftMargin: App.theme.spacingLarge
                            anchors.rightMargin: App.theme.spacingLarge
                            spacing: App.theme.spacingLarge
                            MaterialIcon {
                                Layout.alignment: Qt.AlignTop
                                name: "history"
                                size: 24
                                color: App.theme.onSurfaceVariant
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    objectName: "rollbackCopyTitle_" + kept.index
                                    Layout.fillWidth: true
                                    text: qsTr("Antes do restauro de %1").arg(kept.modelData.when)
                                    font.pixelSize: App.theme.fontEmphasis
                                    color: App.theme.onSurface
                                    wrapMode: Text.Wrap
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: kept.modelData.size + "\n" + kept.modelData.path
                                    textFormat: Text.PlainText
                                    font.pixelSize: App.theme.fontSmall
                                    color: App.theme.onSurfaceVariant
                                    wrapMode: Text.WrapAnywhere
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    OpenFileDialog {
        id: openDialog
        objectName: "restoreFileDialog"
        title: qsTr("Escolha o backup a restaurar")
        // Where the automatic backups are.
        currentFolder: vm.folderUrl
        filters: [qsTr("Backups") + " (*.sqlite *.db)"]
        onAccepted: vm.checkChosenFile(selectedFile)
    }

    ConfirmDialog {
        id: confirm
        objectName: "restoreConfirmDialog"
        messageObjectName: "confirmDialogText"
        acceptObjectName: "confirmDialogAccept"
        cancelObjectName: "confirmDialogCancel"
        preferredWidth: 460
        destructive: false
        title: qsTr("Restaurar este backup?")
        acceptText: qsTr("Restaurar")
        onSubmitted: vm.restoreConfirmed()
    }
}
