import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// The frame of a chart: a bold title above the content.
CardBackground {
    id: card
    property string title
    default property alias content: body.data

    implicitHeight: body.implicitHeight + heading.implicitHeight + 44

    Label {
        id: heading
        x: 16
        y: 16
        width: parent.width - 32
        text: card.title
        color: App.theme.onSurface
        font.pixelSize: App.theme.fontSubtitle
        font.weight: Font.Bold
        elide: Text.ElideRight
    }
    ColumnLayout {
        id: body
        x: 16
        y: heading.y + heading.implicitHeight + 12
        width: parent.width - 32
        spacing: 0
    }
}
