import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// The five period chips of the figures pages, the chosen one selected, then
// the days the period covers. A tap reports the chip's period, chosen or
// not; the owner asks for the days of "Personalizado" (period 4) itself.
//
//   PeriodPicker { period: figures.period; rangeText: figures.rangeText
//                  onPicked: function(period) { ... } }
Flow {
    id: picker
    property int period: 2
    property string rangeText: ""
    signal picked(int period)

    readonly property int customPeriod: 4
    readonly property var periods: [qsTr("Hoje"), qsTr("7 dias"), qsTr("30 dias"), qsTr("Este mês"), qsTr("Personalizado")]

    spacing: App.theme.spacingSmall

    Repeater {
        model: picker.periods
        delegate: AbstractButton {
            id: chip
            required property int index
            required property string modelData
            readonly property bool selected: picker.period === index
            objectName: "periodChip:" + index
            implicitHeight: 34
            implicitWidth: chipRow.implicitWidth + 24
            hoverEnabled: true
            checkable: true
            checked: selected
            Accessible.role: Accessible.RadioButton
            Accessible.name: modelData
            onClicked: picker.picked(index)
            background: Rectangle {
                radius: 8
                color: chip.selected ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.16)
                     : chip.hovered ? Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.05)
                     : "transparent"
                border.width: 1
                border.color: chip.selected ? App.theme.primary : App.theme.outline
            }
            contentItem: Item {
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: App.theme.spacingTight
                    MaterialIcon {
                        visible: chip.selected
                        anchors.verticalCenter: parent.verticalCenter
                        name: "check"
                        size: 16
                        color: App.theme.primary
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: chip.modelData
                        color: App.theme.onSurface
                        font.pixelSize: App.theme.fontSmall
                        font.weight: chip.selected ? Font.DemiBold : Font.Normal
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
        font.pixelSize: App.theme.fontCaption
    }
}
