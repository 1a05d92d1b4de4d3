import QtQuick
import Korvane

// A Material icon by its name ("home", "logout" ...).
Text {
    property string name
    property real size: 24

    text: MaterialIcons.glyph(name)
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
