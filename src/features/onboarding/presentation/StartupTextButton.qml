import QtQuick
import QtQuick.Controls
import Korvane.Controls
import Korvane.Onboarding

// A text button of the sign-in card, with an optional Material glyph.
AbstractButton {
    id: button
    property string glyph: ""

    implicitHeight: 40
    implicitWidth: row.implicitWidth + 24
    hoverEnabled: true
    Accessible.name: text

    background: Rectangle {
        radius: 20
        color: App.theme.primary
        opacity: button.pressed ? 0.14 : button.hovered && button.enabled ? 0.07 : 0
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: 6
            Text {
                visible: button.glyph.length > 0
                text: button.glyph
                font.family: MaterialIcons.family
                font.pixelSize: 18
                color: textLabel.color
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: textLabel
                text: button.text
                font.pixelSize: App.theme.fontBody
                font.weight: Font.Medium
                elide: Text.ElideRight
                width: Math.min(implicitWidth, row.parent.width - (button.glyph.length > 0 ? 24 : 0))
                color: button.enabled ? App.theme.primary
                                      : Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.38)
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
