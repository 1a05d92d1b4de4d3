import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// A card of the stock lists: a round icon, a title over a subtitle and what
// the row offers at its end (chips, buttons, a figure).
ItemDelegate {
    id: card
    focusPolicy: Qt.TabFocus
    property string iconName: "inventory_2"
    property color iconColor: App.theme.primary
    property string title
    property string subtitle
    property bool subtitleWraps: false
    property color tint: "transparent"
    property color outlineColor: App.theme.outlineVariant
    property bool titleBold: false
    default property alias trailing: trailingRow.data

    leftPadding: 14
    rightPadding: 10
    topPadding: 10
    bottomPadding: 10
    hoverEnabled: true
    Accessible.name: title

    background: CardBackground {
        color: card.tint.a > 0 ? card.tint : App.theme.card
        border.color: card.outlineColor
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: App.theme.onSurface
            opacity: card.enabled && card.pressed ? 0.08 : card.enabled && card.hovered ? 0.03 : 0
        }
    }

    contentItem: RowLayout {
        spacing: 14
        Rectangle {
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 40
            implicitHeight: 40
            radius: 20
            color: Qt.rgba(card.iconColor.r, card.iconColor.g, card.iconColor.b, 0.14)
            MaterialIcon {
                anchors.centerIn: parent
                name: card.iconName
                size: 22
                color: card.iconColor
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "cardTitle"
                Layout.fillWidth: true
                text: card.title
                textFormat: Text.PlainText
                color: App.theme.onSurface
                font.pixelSize: App.theme.fontEmphasis
                font.weight: card.titleBold ? Font.ExtraBold : Font.DemiBold
                elide: Text.ElideRight
            }
            Label {
                objectName: "cardSubtitle"
                Layout.fillWidth: true
                visible: text.length > 0
                text: card.subtitle
                textFormat: Text.PlainText
                color: App.theme.onSurfaceVariant
                font.pixelSize: App.theme.fontSmall
                wrapMode: card.subtitleWraps ? Text.Wrap : Text.NoWrap
                elide: card.subtitleWraps ? Text.ElideNone : Text.ElideRight
            }
        }
        Row {
            id: trailingRow
            Layout.alignment: Qt.AlignVCenter
            spacing: 6
        }
    }
}
