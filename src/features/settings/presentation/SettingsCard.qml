import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Settings

// A rounded card of the settings pages; its children stack in a column.
Pane {
    id: card
    default property alias content: column.data
    property color borderColor: App.theme.outlineVariant
    property real inner: 16

    Layout.fillWidth: true
    padding: inner
    background: CardBackground {
        border.color: card.borderColor
    }
    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: App.theme.spacingMedium
    }
}
