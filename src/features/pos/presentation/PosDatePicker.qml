import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// A month calendar to pick one day between from and to.
Popup {
    id: picker
    objectName: "posDatePicker"
    property date selectedDate: new Date()
    property date from: new Date()
    property date to: new Date()
    property int month: selectedDate.getMonth()
    property int year: selectedDate.getFullYear()
    signal picked(date day)

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 12
    width: 320
    onAboutToShow: {
        month = selectedDate.getMonth()
        year = selectedDate.getFullYear()
    }

    function dayOnly(d) { return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime() }
    function shift(months) {
        const d = new Date(year, month + months, 1)
        month = d.getMonth()
        year = d.getFullYear()
    }

    contentItem: ColumnLayout {
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            PosIconButton {
                objectName: "previousMonth"
                codePoint: 0xe5c4
                enabled: new Date(picker.year, picker.month, 1).getTime() > picker.dayOnly(picker.from)
                onClicked: picker.shift(-1)
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: Qt.locale(App.theme.language === "en" ? "en_GB" : "pt_PT").standaloneMonthName(picker.month) + " " + picker.year
                font.weight: Font.DemiBold
                color: App.theme.onSurface
            }
            PosIconButton {
                objectName: "nextMonth"
                codePoint: 0xe5c8
                enabled: new Date(picker.year, picker.month + 1, 1).getTime() <= picker.dayOnly(picker.to)
                onClicked: picker.shift(1)
            }
        }
        DayOfWeekRow {
            Layout.fillWidth: true
            locale: grid.locale
            // Full Portuguese day names do not fit seven to a row.
            delegate: Label {
                required property var model
                text: model.shortName.slice(0, 3)
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.weight: Font.DemiBold
                color: App.theme.onSurfaceVariant
            }
        }
        MonthGrid {
            id: grid
            Layout.fillWidth: true
            month: picker.month
            year: picker.year
            locale: Qt.locale(App.theme.language === "en" ? "en_GB" : "pt_PT")
            delegate: Label {
                id: day
                required property var model
                objectName: model.month === grid.month ? "day:" + model.day : ""
                readonly property bool allowed: picker.dayOnly(model.date) >= picker.dayOnly(picker.from)
                                                && picker.dayOnly(model.date) <= picker.dayOnly(picker.to)
                readonly property bool chosen: picker.dayOnly(model.date) === picker.dayOnly(picker.selectedDate)
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: model.day
                opacity: model.month === grid.month ? (allowed ? 1 : 0.3) : 0
                color: chosen ? App.theme.onPrimary : App.theme.onSurface
                background: Rectangle {
                    radius: height / 2
                    color: day.chosen ? App.theme.primary : "transparent"
                }
            }
            onClicked: function(date) {
                const day = picker.dayOnly(date)
                if (date.getMonth() !== picker.month || day < picker.dayOnly(picker.from) || day > picker.dayOnly(picker.to))
                    return
                picker.picked(date)
                picker.close()
            }
        }
    }
}
