import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The period chips of the stock movement figures and the days they cover.
// Give it the page's MovementAnalyticsModel; "Personalizado" asks for the
// first and last day, and cancelling keeps the period shown.
//
//   MovementAnalyticsModel { id: figures; database: App.database }
//   AnalyticsPeriodPicker { analytics: figures }
Flow {
    id: picker
    property MovementAnalyticsModel analytics: null
    spacing: 8

    readonly property var periods: [qsTr("Hoje"), qsTr("7 dias"), qsTr("30 dias"), qsTr("Este mês"), qsTr("Personalizado")]

    function choose(index) {
        if (!analytics)
            return
        if (index === 4)
            rangeDialog.openFor(analytics.suggestedFirst, analytics.suggestedLast)
        else
            analytics.choosePeriod(index)
    }

    Repeater {
        model: picker.periods
        delegate: AbstractButton {
            id: chip
            required property int index
            required property string modelData
            readonly property bool selected: picker.analytics !== null && picker.analytics.period === index
            objectName: "periodChip:" + index
            implicitHeight: 34
            implicitWidth: chipRow.implicitWidth + 24
            hoverEnabled: true
            checkable: true
            checked: selected
            Accessible.role: Accessible.RadioButton
            Accessible.name: modelData
            onClicked: picker.choose(index)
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
                    spacing: 4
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
                        font.pixelSize: 13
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
        text: picker.analytics ? picker.analytics.rangeText : ""
        color: App.theme.onSurfaceVariant
        font.pixelSize: 12
    }

    DateRangeDialog {
        id: rangeDialog
        onChosen: function(first, last) { picker.analytics.chooseCustomRange(first, last) }
    }
}
