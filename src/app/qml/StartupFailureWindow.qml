import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Korvane
import Korvane.Controls

// Shown instead of the program when the shop's file or its folder cannot be
// used: what happened in words, where it is, and the restore of the newest
// good backup of the shop when the file is damaged and one exists.
ApplicationWindow {
    id: window
    objectName: "startupFailureWindow"
    required property StartupFailureModel failure

    title: "Korvane"
    width: 720
    height: 520
    minimumWidth: 360
    minimumHeight: 420
    visible: true
    color: "#F4F6FA"
    Material.theme: Material.Light
    Material.primary: "#1565C0"
    Material.accent: "#1565C0"

    onClosing: window.failure.restart()

    // The shop the owner picked among those found, when the computer's own is not known.
    property int chosenShop: -1
    readonly property bool choosing: window.failure.shops.length > 0 && window.failure.restoredText === ""
    readonly property bool offersCopy: window.failure.canRestore || window.choosing

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 16

            Item { Layout.preferredHeight: 16 }

            MaterialIcon {
                Layout.alignment: Qt.AlignHCenter
                name: window.failure.kind === "newer" ? "system_update" : "error_outline"
                size: 48
                color: "#C62828"
            }
            Label {
                objectName: "failureTitle"
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                text: window.failure.title
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 22
                font.weight: Font.Bold
                color: "#1B1F24"
            }
            Label {
                objectName: "failureMessage"
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                text: window.failure.message
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                color: "#3C4650"
            }
            Pane {
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                Material.background: "#FFFFFF"
                Material.elevation: 1
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 4
                    Label {
                        objectName: "failurePathLabel"
                        text: window.failure.pathLabel
                        color: "#5F6B76"
                        font.pixelSize: 12
                    }
                    TextEdit {
                        objectName: "failurePath"
                        Layout.fillWidth: true
                        text: window.failure.filePath
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.WrapAnywhere
                        color: "#1B1F24"
                        font.family: "monospace"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                visible: window.failure.searching || window.failure.restoring
                running: visible
            }
            Label {
                objectName: "failureBackup"
                visible: window.failure.canRestore
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                text: qsTr("Cópia mais recente que passa a verificação: %1").arg(window.failure.backupText)
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                color: "#1B1F24"
            }
            Label {
                objectName: "failureUnconfirmed"
                visible: window.choosing
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                text: window.failure.unconfirmedText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                color: "#B26A00"
                font.weight: Font.DemiBold
            }
            Pane {
                visible: window.choosing
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                padding: 0
                Material.background: "#FFFFFF"
                Material.elevation: 1
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 0
                    Repeater {
                        model: window.failure.shops
                        delegate: ItemDelegate {
                            id: shopRow
                            required property int index
                            required property var modelData
                            objectName: "failureShop_" + index
                            Layout.fillWidth: true
                            // Chosen with Tab and Space as well as by a click.
                            focusPolicy: Qt.StrongFocus
                            enabled: !window.failure.restoring
                            highlighted: window.chosenShop === index
                            Accessible.name: modelData.name + ", " + modelData.details
                            onClicked: window.chosenShop = index
                            contentItem: RowLayout {
                                spacing: 12
                                RadioButton {
                                    checked: window.chosenShop === shopRow.index
                                    focusPolicy: Qt.NoFocus
                                    Accessible.ignored: true
                                    onClicked: window.chosenShop = shopRow.index
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label {
                                        Layout.fillWidth: true
                                        text: shopRow.modelData.name
                                        textFormat: Text.PlainText
                                        wrapMode: Text.WordWrap
                                        font.weight: Font.DemiBold
                                        color: "#1B1F24"
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        text: shopRow.modelData.details + "\n" + shopRow.modelData.copy
                                        textFormat: Text.PlainText
                                        wrapMode: Text.WordWrap
                                        font.pixelSize: 13
                                        color: "#3C4650"
                                    }
                                }
                            }
                        }
                    }
                }
            }
            Label {
                objectName: "failureNoBackup"
                visible: (window.failure.kind === "damaged" || window.failure.kind === "empty")
                         && !window.failure.searching && !window.offersCopy && window.failure.restoredText === ""
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                text: qsTr("Não foi encontrada neste computador nenhuma cópia que passe a verificação.")
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                color: "#5F6B76"
            }
            Label {
                objectName: "failureCopyElsewhere"
                visible: window.failure.canStartNewShop && !window.offersCopy
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                text: qsTr("Se tem uma cópia da loja noutro lugar (uma pen USB, outro computador), copie-a, com o arquivo .json que está ao lado dela, para a pasta %1 e abra o Korvane de novo.").arg(window.failure.backupsFolder)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: "#5F6B76"
            }
            Label {
                objectName: "failureNewShopHint"
                visible: window.failure.canStartNewShop
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                text: qsTr("Comece uma loja nova só se esta loja não tem dados a recuperar: ela começa sem produtos, vendas nem utilizadores.")
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                color: "#5F6B76"
            }
            Label {
                objectName: "failureOtherShops"
                visible: window.failure.otherShopsSkipped && !window.failure.searching
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                text: qsTr("As cópias de outras lojas que estão na pasta de backups não são oferecidas.")
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                color: "#5F6B76"
            }
            Label {
                objectName: "failureError"
                visible: window.failure.error !== ""
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                text: window.failure.error
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                color: "#C62828"
            }
            Label {
                objectName: "failureRestored"
                visible: window.failure.restoredText !== ""
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                text: window.failure.restoredText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                color: "#2E7D32"
            }

            GridLayout {
                id: actions
                // Side by side where they fit, one under another in a narrow window.
                readonly property bool stacked: window.width < 560
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: stacked
                Layout.leftMargin: stacked ? 32 : 0
                Layout.rightMargin: stacked ? 32 : 0
                Layout.bottomMargin: 24
                columns: stacked ? 1 : 4
                columnSpacing: 12
                rowSpacing: 4
                Button {
                    Layout.fillWidth: actions.stacked
                    objectName: "failureClose"
                    text: qsTr("Fechar")
                    flat: true
                    enabled: !window.failure.restoring
                    visible: window.failure.restoredText === ""
                    onClicked: window.close()
                }
                Button {
                    Layout.fillWidth: actions.stacked
                    objectName: "failureNewShop"
                    visible: window.failure.canStartNewShop
                    highlighted: !window.offersCopy
                    flat: window.offersCopy
                    text: qsTr("Começar uma loja nova")
                    onClicked: window.failure.startNewShop()
                }
                Button {
                    Layout.fillWidth: actions.stacked
                    objectName: "failureRestore"
                    visible: window.failure.canRestore
                    enabled: !window.failure.restoring
                    highlighted: true
                    text: qsTr("Restaurar esta cópia")
                    onClicked: window.failure.restoreLatest()
                }
                Button {
                    Layout.fillWidth: actions.stacked
                    objectName: "failureRestoreChosen"
                    visible: window.choosing
                    enabled: !window.failure.restoring && window.chosenShop >= 0
                    highlighted: true
                    text: qsTr("Restaurar a cópia escolhida")
                    onClicked: window.failure.restoreShop(window.chosenShop)
                }
                Button {
                    Layout.fillWidth: actions.stacked
                    objectName: "failureRestart"
                    visible: window.failure.restoredText !== ""
                    highlighted: true
                    text: qsTr("Abrir o Korvane")
                    onClicked: window.close()
                }
            }
        }
    }
}
