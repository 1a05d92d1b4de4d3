import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The five periods as chips, the chosen one selected, then the days the
// period covers. A tap reports the chip's period, chosen or not.
Flow {
    id: picker
    property int period: 2
    property string rangeText: ""
    signal changed(int period)

    spacing: 8
    Repeater {
        model: ["Hoje", "7 dias", "30 dias", "Este mês", "Personalizado"]
        delegate: AbstractButton {
            id: chip
            required property string modelData
            required property int index
            readonly property bool selected: picker.period === index
            objectName: "periodChip:" + index
            height: 34
            width: chipLabel.implicitWidth + (selected ? 48 : 28)
            hoverEnabled: true
            checkable: true
            checked: selected
            Accessible.name: qsTr(modelData)
            onClicked: picker.changed(index)
            background: Rectangle {
                radius: 8
                color: chip.selected ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.16) : "transparent"
                border.width: 1
                border.color: chip.selected ? App.theme.primary : App.theme.outline
            }
            contentItem: Item {
                Row {
                    anchors.centerIn: parent
                    spacing: 4
                    MaterialIcon {
                        visible: chip.selected
                        name: "check"
                        size: 16
                        color: App.theme.primary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        id: chipLabel
                        text: qsTr(chip.modelData)
                        color: App.theme.onSurface
                        font.pixelSize: 13
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }
    Label {
        objectName: "periodRange"
        height: 34
        verticalAlignment: Text.AlignVCenter
        text: picker.rangeText
        color: App.theme.onSurfaceVariant
        font.pixelSize: 12
    }
}
