import QtQuick
import Korvane

// A product's picture cropped to a square with rounded corners, or a
// placeholder glyph when it has none.
Rectangle {
    id: frame
    property string source
    property real size: 48

    width: size
    height: size
    radius: 8
    clip: true
    color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.10)

    Image {
        anchors.fill: parent
        visible: frame.source.length > 0
        source: frame.source
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: frame.size * 2
        sourceSize.height: frame.size * 2
        asynchronous: true
    }
    PosIcon {
        anchors.centerIn: parent
        visible: frame.source.length === 0
        codePoint: 0xe1a1
        size: frame.size * 0.5
        color: App.theme.primary
    }
}
