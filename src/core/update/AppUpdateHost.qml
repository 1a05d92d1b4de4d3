import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// The update prompt's two dialogs, shown over the window while the check asks
// about a release or downloads it.
Item {
    id: host
    objectName: "appUpdateHost"
    readonly property AppUpdatePrompt updates: App.updates

    Connections {
        target: host.updates
        function onPhaseChanged() {
            if (host.updates.phase === AppUpdatePrompt.Asking)
                updateDialog.open()
            else
                updateDialog.close()
            if (host.updates.phase === AppUpdatePrompt.Downloading)
                downloadDialog.open()
            else
                downloadDialog.close()
        }
    }

    // The frame both dialogs share: a small card with the update icon on top.
    component Panel: Popup {
        id: panel
        default property alias content: column.data
        property string title

        parent: Overlay.overlay
        readonly property real windowWidth: parent ? parent.width : 800
        readonly property real windowHeight: parent ? parent.height : 600
        modal: true
        dim: true
        focus: true
        padding: 22
        width: Math.min(320, windowWidth - 32)
        x: (windowWidth - width) / 2
        y: (windowHeight - height) / 2
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.48) }

        background: Item {
            Rectangle {
                anchors.fill: card
                anchors.topMargin: 6
                anchors.bottomMargin: -6
                radius: 18
                color: Qt.rgba(0, 0, 0, App.theme.dark ? 0.40 : 0.10)
            }
            Rectangle {
                id: card
                anchors.fill: parent
                radius: 18
                color: App.theme.dark ? "#2C2C2E" : "white"
                border.width: 1
                border.color: App.theme.dark ? "#38383A" : "#E5E5EA"
            }
        }

        contentItem: ColumnLayout {
            id: column
            spacing: App.theme.spacingMedium
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 52
                height: 52
                radius: 14
                color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.14)
                MaterialIcon {
                    anchors.centerIn: parent
                    name: "system_update"
                    size: 28
                    color: App.theme.primary
                }
            }
            Label {
                objectName: panel.objectName + "Title"
                Layout.fillWidth: true
                text: panel.title
                color: App.theme.onSurface
                font.pixelSize: App.theme.fontSubtitle
                font.weight: Font.Bold
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
        }
    }

    Panel {
        id: updateDialog
        objectName: "updateDialog"
        title: qsTr("Nova versão disponível")
        // A tap outside does not answer; Esc is "later".
        closePolicy: Popup.CloseOnEscape
        onClosed: {
            if (host.updates.phase === AppUpdatePrompt.Asking)
                host.updates.answer(false)
        }

        Label {
            objectName: "updateDialogBody"
            Layout.fillWidth: true
            text: qsTr("O Korvane %1 está disponível. Instalada: %2. A aplicação fecha para a instalar.")
                      .arg(host.updates.releaseLabel).arg(host.updates.installedText)
            color: App.theme.onSurfaceVariant
            font.pixelSize: App.theme.fontSmall
            lineHeight: 1.3
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 6
            spacing: 10
            Button {
                objectName: "updateLaterButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: qsTr("Mais tarde")
                flat: true
                font.capitalization: Font.MixedCase
                Accessible.name: text
                onClicked: host.updates.answer(false)
            }
            FilledButton {
                objectName: "updateInstallButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: qsTr("Atualizar")
                Accessible.name: text
                onClicked: host.updates.answer(true)
            }
        }
    }

    Panel {
        id: downloadDialog
        objectName: "downloadDialog"
        title: qsTr("A transferir a atualização…")
        closePolicy: Popup.NoAutoClose
        readonly property bool known: host.updates.progress >= 0

        ProgressBar {
            objectName: "downloadProgress"
            Layout.fillWidth: true
            from: 0
            to: 1
            value: downloadDialog.known ? host.updates.progress : 0
            indeterminate: !downloadDialog.known
        }
        Label {
            objectName: "downloadPercent"
            Layout.fillWidth: true
            text: downloadDialog.known ? Math.round(host.updates.progress * 100) + "%" : ""
            color: App.theme.onSurfaceVariant
            font.pixelSize: App.theme.fontSmall
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
