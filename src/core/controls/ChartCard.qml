import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The frame of a chart: a bold title above the content.
Rectangle {
    id: card
    property string title
    default property alias content: body.data

    implicitHeight: body.implicitHeight + heading.implicitHeight + 44
    radius: 12
    color: App.theme.card
    border.width: 1
    border.color: App.theme.outlineVariant

    Label {
        id: heading
        x: 16
        y: 16
        width: parent.width - 32
        text: card.title
        color: App.theme.onSurface
        font.pixelSize: 16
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
