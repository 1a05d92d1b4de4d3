import QtQuick
import QtQuick.Controls
import Korvane

// A flat 38 x 38 tile with one glyph (or a Material icon by name); red when
// destructive, amber when selected.
AbstractButton {
    id: button
    property int glyph: PlatformGlyph.Search
    property string iconName: ""
    property string tooltip: ""
    property bool selected: false
    property bool destructive: false
    readonly property color glyphColor: destructive ? "#D32F2F" : selected ? "#F4B740" : App.theme.onSurface

    implicitWidth: 38
    implicitHeight: 38
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.name: tooltip

    ToolTip.visible: hovered && tooltip.length > 0
    ToolTip.text: tooltip
    ToolTip.delay: 500

    background: Rectangle {
        radius: 4
        color: button.pressed ? Qt.rgba(button.glyphColor.r, button.glyphColor.g, button.glyphColor.b, 0.16)
             : button.hovered ? Qt.rgba(button.glyphColor.r, button.glyphColor.g, button.glyphColor.b, 0.08)
             : "transparent"
    }
    contentItem: Item {
        AdaptiveIcon {
            visible: button.iconName.length === 0
            anchors.centerIn: parent
            glyph: button.glyph
            size: 20
            color: button.glyphColor
        }
        MaterialIcon {
            visible: button.iconName.length > 0
            anchors.centerIn: parent
            name: button.iconName
            size: 20
            color: button.enabled ? button.glyphColor : App.theme.outline
        }
    }
}
