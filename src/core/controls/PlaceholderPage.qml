import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// A page whose screen is not built yet: its title, and what it was opened for.
AppPage {
    id: page
    property string caption: ""

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        spacing: 8
        Label {
            objectName: "placeholderTitle"
            Layout.fillWidth: true
            text: page.title
            color: App.theme.onSurface
            font.pixelSize: App.theme.fontHeadline
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        Label {
            Layout.fillWidth: true
            visible: page.caption.length > 0
            text: page.caption
            color: App.theme.onSurfaceVariant
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAnywhere
        }
    }
}
