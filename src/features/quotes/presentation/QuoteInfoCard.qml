import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Quotes

// One figure of a document: a small caption over its value, on a card.
CardBackground {
    id: card
    property string label
    property string value

    width: 210
    implicitHeight: column.implicitHeight + 28
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + value

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: App.theme.spacingLarge
        anchors.rightMargin: App.theme.spacingLarge
        spacing: 6
        Label {
            Layout.fillWidth: true
            text: card.label
            font.pixelSize: App.theme.fontCaption
            color: App.theme.onSurfaceVariant
            elide: Text.ElideRight
        }
        Label {
            objectName: "infoValue"
            Layout.fillWidth: true
            text: card.value
            font.pixelSize: App.theme.fontSubtitle
            font.weight: Font.Bold
            color: App.theme.onSurface
            wrapMode: Text.WrapAnywhere
        }
    }
}
