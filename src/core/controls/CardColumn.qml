import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// A page's cards in one centred column that scrolls: as wide as the page
// less its margins, and no wider than maxWidth.
Flickable {
    id: scroller
    required property int maxWidth
    // The page's narrow layout: narrower margins.
    property bool narrow: false
    property alias spacing: column.spacing
    default property alias cards: column.data

    anchors.fill: parent
    contentHeight: column.implicitHeight + 48
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    ColumnLayout {
        id: column
        width: Math.min(scroller.width - (scroller.narrow ? 24 : 48), scroller.maxWidth)
        x: (scroller.width - width) / 2
        y: 24
        spacing: App.theme.spacingLarge
    }
}
