import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// A column at least as tall as the space it has; it scrolls when the rows
// need more, so a flexible space can push the last rows to the bottom.
Flickable {
    id: menu
    default property alias rows: column.data
    property real padding: App.theme.spacingLarge

    clip: true
    contentWidth: width
    contentHeight: Math.max(height, column.implicitHeight + 2 * padding)
    boundsBehavior: Flickable.StopAtBounds
    // Shown whenever the rows do not fit, so the lower entries are not missed.
    ScrollBar.vertical: ScrollBar { policy: menu.contentHeight > menu.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

    ColumnLayout {
        id: column
        x: menu.padding
        y: menu.padding
        width: menu.width - 2 * menu.padding
        height: menu.contentHeight - 2 * menu.padding
        spacing: 2
    }
}
