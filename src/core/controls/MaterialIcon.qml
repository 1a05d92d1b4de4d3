import QtQuick
import Korvane.Controls

// A Material icon: by its name ("home", "logout" ...), by one of the
// controls' glyphs (glyph: PlatformGlyph.Search) or by its code point, the
// first of them that is set.
Text {
    property string name
    property int glyph: -1
    property int codePoint: 0
    property real size: 24

    text: name.length > 0 ? MaterialIcons.glyph(name)
        : codePoint > 0 ? String.fromCodePoint(codePoint)
        : glyph >= 0 ? PlatformGlyph.character(glyph) : ""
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
