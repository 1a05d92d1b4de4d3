import QtQuick
import QtQuick.Controls
import Korvane.Controls

// A small rounded label of a row's state ("Ativo", "Pendente").
Rectangle {
    id: chip
    property string text
    property string iconName: ""
    property color tone: App.theme.onSurfaceVariant

    implicitWidth: row.implicitWidth + 20
    implicitHeight: 28
    radius: 14
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.12)
    border.width: 1
    border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.35)
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Row {
        id: row
        anchors.centerIn: parent
        spacing: App.theme.spacingTight
        MaterialIcon {
            visible: chip.iconName.length > 0
            anchors.verticalCenter: parent.verticalCenter
            name: chip.iconName
            size: 16
            color: chip.tone
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.text
            color: chip.tone
            font.pixelSize: App.theme.fontCaption
            font.weight: Font.DemiBold
        }
    }
}
