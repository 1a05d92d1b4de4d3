import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// A titled card of the overview; its children go below the title.
CardBackground {
    id: card
    property string title
    default property alias content: body.data

    implicitHeight: column.implicitHeight + 32

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: App.theme.spacingMedium
        Label {
            Layout.fillWidth: true
            text: card.title
            font.pixelSize: App.theme.fontSubtitle
            font.weight: Font.Bold
            color: App.theme.onSurface
            elide: Text.ElideRight
        }
        Item {
            id: body
            Layout.fillWidth: true
            implicitHeight: childrenRect.height
        }
    }
}
