import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// Shown when a screen's data could not be read; the local data is untouched.
Item {
    id: pane
    signal retry()

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(pane.width - 64, 420)
        spacing: 0
        MaterialIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "error_outline"
            size: 42
            color: App.theme.error
        }
        Item { Layout.preferredHeight: 14 }
        Label {
            Layout.fillWidth: true
            text: "Não foi possível carregar os dados."
            font.pixelSize: App.theme.fontSubtitle
            font.weight: Font.Medium
            color: App.theme.onSurface
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        Item { Layout.preferredHeight: 6 }
        Label {
            Layout.fillWidth: true
            text: qsTr("Os dados locais continuam seguros.")
            color: App.theme.onSurfaceVariant
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        Item { Layout.preferredHeight: 18 }
        FilledButton {
            objectName: "retryButton"
            Layout.alignment: Qt.AlignHCenter
            iconName: "refresh"
            text: qsTr("Tentar novamente")
            onClicked: pane.retry()
        }
    }
}
