import QtQuick
import Korvane

// A Material icon by its code point, for the point-of-sale glyphs that the
// common controls do not name.
Text {
    property int codePoint: 0xe8b6
    property real size: 20

    text: String.fromCodePoint(codePoint)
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
