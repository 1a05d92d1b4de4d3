import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// One entry of a side menu: a filled tile when selected.
AbstractButton {
    id: entry
    property string iconName
    property string label
    property string path
    property bool selected: false

    implicitHeight: 40
    hoverEnabled: true
    Accessible.name: label
    Accessible.role: Accessible.Button

    background: Rectangle {
        radius: 10
        color: entry.selected ? App.theme.primary
             : entry.hovered ? Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.06)
             : "transparent"
        Behavior on color { ColorAnimation { duration: 200 } }
    }
    contentItem: RowLayout {
        spacing: App.theme.spacingMedium
        Item { Layout.preferredWidth: 2 }
        MaterialIcon {
            name: entry.iconName
            size: 19
            color: entry.selected ? "white" : App.theme.onSurfaceVariant
        }
        Label {
            Layout.fillWidth: true
            text: entry.label
            color: entry.selected ? "white" : App.theme.onSurface
            font.pixelSize: App.theme.fontBody
            font.weight: entry.selected ? Font.Bold : Font.Medium
            elide: Text.ElideRight
        }
    }
    onClicked: App.router.go(path)
}
