import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import Korvane.Controls

// A location no route knows.
AppPage {
    id: page
    objectName: "notFoundPage"
    property string location

    title: qsTr("Página não encontrada")

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 480)
        spacing: App.theme.spacingMedium
        MaterialIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "error_outline"
            size: 42
            color: App.theme.onSurfaceVariant
        }
        Label {
            Layout.fillWidth: true
            text: page.location
            color: App.theme.onSurfaceVariant
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAnywhere
        }
        FilledButton {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Voltar ao início")
            onClicked: App.router.go("/")
        }
    }
}
