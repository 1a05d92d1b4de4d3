import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Settings

// One line of a settings card: an icon, a title, an optional subtitle.
ItemDelegate {
    id: tile
    focusPolicy: Qt.TabFocus
    property string iconName
    property string title
    property string subtitle: ""
    property color accent: App.theme.onSurface
    property bool navigates: true

    Layout.fillWidth: true
    padding: App.theme.spacingMedium
    Accessible.name: title
    background: Rectangle {
        radius: 8
        color: tile.hovered && tile.enabled ? Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.05) : "transparent"
    }
    contentItem: RowLayout {
        spacing: App.theme.spacingLarge
        MaterialIcon {
            name: tile.iconName
            size: 22
            color: tile.accent === App.theme.onSurface ? App.theme.primary : tile.accent
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: tile.title
                color: tile.accent
                font.pixelSize: App.theme.fontEmphasis
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                visible: tile.subtitle.length > 0
                text: tile.subtitle
                color: App.theme.onSurfaceVariant
                font.pixelSize: App.theme.fontSmall
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
        MaterialIcon {
            visible: tile.navigates
            name: "chevron_right"
            size: 20
            color: App.theme.onSurfaceVariant
        }
    }
}
