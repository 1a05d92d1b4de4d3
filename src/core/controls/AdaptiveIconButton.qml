import QtQuick
import QtQuick.Controls
import Korvane.Controls

// A flat tile with one icon (a Material name, a glyph or a code point) and
// its tooltip. Tab reaches it but a click leaves the focus where it was, so
// a scanner's keys keep reaching the field or page they went to. Red when destructive, amber when selected, tinted with
// the primary colour when active (a chosen view); faded when disabled. A
// round one is a little larger, its icon quieter.
AbstractButton {
    id: button
    property int glyph: PlatformGlyph.Search
    property string iconName: ""
    property int codePoint: 0
    property string tooltip: ""
    // What assistive tools call it: the tooltip, unless a row of like
    // buttons needs to say whose each one is.
    property string accessibleName: tooltip
    property bool selected: false
    property bool destructive: false
    property bool active: false
    property bool round: false
    property color iconColor: round ? App.theme.onSurfaceVariant : App.theme.onSurface
    property real iconSize: round ? 22 : 20
    readonly property color glyphColor: destructive ? "#D32F2F" : selected ? "#F4B740"
                                      : active ? App.theme.primary : iconColor

    implicitWidth: round ? 40 : 38
    implicitHeight: implicitWidth
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : 0.38
    Accessible.name: accessibleName

    ToolTip.visible: hovered && tooltip.length > 0
    ToolTip.text: tooltip
    ToolTip.delay: 500

    background: Rectangle {
        radius: button.round ? width / 2 : 6
        color: button.active ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.14)
             : button.pressed ? Qt.rgba(button.glyphColor.r, button.glyphColor.g, button.glyphColor.b, 0.16)
             : button.hovered ? Qt.rgba(button.glyphColor.r, button.glyphColor.g, button.glyphColor.b, 0.08)
             : "transparent"
    }
    contentItem: Item {
        MaterialIcon {
            anchors.centerIn: parent
            name: button.iconName
            codePoint: button.codePoint
            glyph: button.glyph
            size: button.iconSize
            color: button.glyphColor
        }
    }
}
