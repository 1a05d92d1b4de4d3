import QtQuick
import Korvane.Controls

// Goes to the page's own fallback path, or to the parent of the location.
AdaptiveIconButton {
    property string fallbackPath: ""

    glyph: PlatformGlyph.Back
    tooltip: qsTr("Voltar")
    onClicked: App.router.go(fallbackPath.length > 0 ? fallbackPath : PlatformControls.parentOf(App.router.path))
}
