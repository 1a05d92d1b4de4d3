import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// The gates' refusal: a lock, the reason and a way back.
AppPage {
    id: page
    objectName: "deniedPage"
    property string target: "/dashboard"

    title: qsTr("Acesso restrito")

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 480)
        spacing: 0
        MaterialIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "lock_outline"
            size: 48
            color: App.theme.error
        }
        Item { Layout.preferredHeight: 16 }
        Label {
            Layout.fillWidth: true
            text: qsTr("Não possui permissão para esta operação.")
            color: App.theme.onSurface
            font.pixelSize: App.theme.fontSubtitle
            font.weight: Font.Medium
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        Item { Layout.preferredHeight: 20 }
        FilledButton {
            objectName: "deniedBackButton"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Voltar ao início")
            onClicked: App.router.go(page.target)
        }
    }
}
