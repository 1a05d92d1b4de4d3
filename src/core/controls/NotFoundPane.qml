import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// A page opened for something that does not exist: says so and leads back.
Item {
    id: pane
    property string message: ""
    property string backText: qsTr("Voltar")
    property string backPath: "/dashboard"

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(pane.width - 64, 420)
        spacing: 0
        MaterialIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "search_off"
            size: 48
            color: App.theme.onSurfaceVariant
        }
        Item { Layout.preferredHeight: 14 }
        Label {
            objectName: "notFoundMessage"
            Layout.fillWidth: true
            text: pane.message
            font.pixelSize: 17
            font.weight: Font.Medium
            color: App.theme.onSurface
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        Item { Layout.preferredHeight: 18 }
        FilledButton {
            objectName: "notFoundBack"
            Layout.alignment: Qt.AlignHCenter
            iconName: "arrow_back"
            text: pane.backText
            Accessible.name: text
            onClicked: App.router.go(pane.backPath)
        }
    }
}
