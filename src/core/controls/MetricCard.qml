import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// One figure of a period: a round icon in the card's colour, the label and
// the value below it.
CardBackground {
    id: card
    property string label
    property string value
    property string iconName
    property color tone: App.theme.primary

    implicitHeight: Math.max(76, figures.implicitHeight + 24)
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + value

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 10
        Rectangle {
            implicitWidth: 40
            implicitHeight: 40
            radius: 20
            color: Qt.rgba(card.tone.r, card.tone.g, card.tone.b, 0.14)
            MaterialIcon {
                anchors.centerIn: parent
                name: card.iconName
                size: 22
                color: card.tone
            }
        }
        ColumnLayout {
            id: figures
            Layout.fillWidth: true
            spacing: 2
            // A long label takes a second line rather than losing its end.
            Label {
                Layout.fillWidth: true
                text: card.label
                color: App.theme.onSurfaceVariant
                font.pixelSize: App.theme.fontSmall
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "metricValue"
                Layout.fillWidth: true
                text: card.value
                color: card.tone
                font.pixelSize: card.value.indexOf(" · ") >= 0 ? App.theme.fontSubtitle : App.theme.fontHeadline
                font.weight: Font.ExtraBold
                // Figures of several units ("14,75 KG · 45 UN") take more lines.
                wrapMode: Text.Wrap
            }
        }
    }
}
