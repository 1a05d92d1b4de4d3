import QtQuick
import Korvane

// One of the controls' glyphs at the given size.
Text {
    property int glyph: PlatformGlyph.Search
    property real size: 24

    text: PlatformGlyph.character(glyph)
    color: App.theme.onSurface
    font.family: MaterialIcons.family
    font.pixelSize: size
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
    Accessible.ignored: true
}
