import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// A month calendar to pick one day, or a range of days (rangeMode: the first
// tap starts it, the second ends it, "Aplicar" confirms it), between from and
// to. Nothing is reported when it is closed without a choice.
Popup {
    id: picker
    objectName: "datePicker"
    // What assistive tools announce when it opens.
    property string title: rangeMode ? helpText : qsTr("Escolher data")
    property date selectedDate: new Date()
    property date from: new Date(2000, 0, 1)
    property date to: new Date(2100, 0, 1)
    property bool rangeMode: false
    property date rangeStart: new Date()
    property date rangeEnd: new Date()
    property bool choosingEnd: false
    // Said above the calendar in range mode ("Selecionar intervalo do relatório").
    property string helpText: qsTr("Selecionar intervalo")
    property int month: selectedDate.getMonth()
    property int year: selectedDate.getFullYear()
    signal picked(date day)
    signal rangePicked(date first, date last)

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: App.theme.spacingMedium
    width: Math.min(340, (parent ? parent.width : 340) - 24)
    onAboutToShow: {
        const shown = rangeMode ? rangeStart : selectedDate
        month = shown.getMonth()
        year = shown.getFullYear()
        choosingEnd = false
    }

    function dayOnly(d) { return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime() }
    // The day as "yyyy-MM-dd", as the figures models take it.
    function isoDay(d) {
        return d.getFullYear() + "-" + String(d.getMonth() + 1).padStart(2, "0") + "-" + String(d.getDate()).padStart(2, "0")
    }
    function choose(date) {
        const day = dayOnly(date)
        if (date.getMonth() !== month || day < dayOnly(from) || day > dayOnly(to))
            return
        if (!rangeMode) {
            selectedDate = date
            picked(date)
            close()
        } else if (!choosingEnd || day < dayOnly(rangeStart)) {
            rangeStart = date
            rangeEnd = date
            choosingEnd = true
        } else {
            rangeEnd = date
            choosingEnd = false
        }
    }
    function shift(months) {
        const d = new Date(year, month + months, 1)
        month = d.getMonth()
        year = d.getFullYear()
    }
    readonly property var locale_: Qt.locale(App.theme.language === "en" ? "en_GB" : "pt_PT")

    component MonthButton: AdaptiveIconButton {
        property string icon_
        property string label
        focusPolicy: Qt.StrongFocus
        opacity: enabled ? 1 : 0.3
        tooltip: label
        iconName: icon_
        iconSize: 22
        background: null
    }

    contentItem: ColumnLayout {
        spacing: App.theme.spacingTight
        Label {
            objectName: "datePickerHelp"
            visible: picker.rangeMode
            Layout.fillWidth: true
            text: picker.helpText
            color: App.theme.onSurface
            font.pixelSize: App.theme.fontEmphasis
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Label {
            visible: picker.rangeMode
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: picker.choosingEnd ? qsTr("Escolha o último dia") : qsTr("Escolha o primeiro dia")
            color: App.theme.onSurfaceVariant
            font.pixelSize: App.theme.fontSmall
        }
        RowLayout {
            Layout.fillWidth: true
            MonthButton {
                objectName: "previousMonth"
                icon_: "chevron_left"
                label: qsTr("Mês anterior")
                enabled: new Date(picker.year, picker.month, 1).getTime() > picker.dayOnly(picker.from)
                onClicked: picker.shift(-1)
            }
            Label {
                objectName: "shownMonth"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: picker.locale_.standaloneMonthName(picker.month) + " " + picker.year
                font.weight: Font.DemiBold
                color: App.theme.onSurface
            }
            MonthButton {
                objectName: "nextMonth"
                icon_: "chevron_right"
                label: qsTr("Mês seguinte")
                enabled: new Date(picker.year, picker.month + 1, 1).getTime() <= picker.dayOnly(picker.to)
                onClicked: picker.shift(1)
            }
        }
        DayOfWeekRow {
            Layout.fillWidth: true
            locale: grid.locale
            // Full Portuguese day names do not fit seven to a narrow row.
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
            locale: picker.locale_
            // Each day is a button named by its whole date, so Tab and Enter,
            // and assistive tools, can choose it as a click does.
            delegate: AbstractButton {
                id: dayCell
                required property var model
                readonly property bool shown: model.month === grid.month
                objectName: shown ? "day:" + model.day : ""
                readonly property real time: picker.dayOnly(model.date)
                readonly property bool allowed: time >= picker.dayOnly(picker.from) && time <= picker.dayOnly(picker.to)
                readonly property bool chosen: picker.rangeMode
                                               ? time === picker.dayOnly(picker.rangeStart)
                                                 || (!picker.choosingEnd && time === picker.dayOnly(picker.rangeEnd))
                                               : time === picker.dayOnly(picker.selectedDate)
                readonly property bool inside: picker.rangeMode && !picker.choosingEnd
                                               && time > picker.dayOnly(picker.rangeStart) && time < picker.dayOnly(picker.rangeEnd)
                enabled: shown && allowed
                focusPolicy: Qt.TabFocus
                opacity: shown ? (allowed ? 1 : 0.3) : 0
                Accessible.ignored: !shown
                Accessible.name: model.date.toLocaleDateString(picker.locale_, Locale.LongFormat)
                onClicked: picker.choose(model.date)
                contentItem: Label {
                    text: dayCell.model.day
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: dayCell.chosen ? App.theme.onPrimary : App.theme.onSurface
                }
                background: Rectangle {
                    radius: height / 2
                    color: dayCell.chosen ? App.theme.primary
                         : dayCell.inside ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.16)
                         : "transparent"
                }
            }
        }
        RowLayout {
            visible: picker.rangeMode
            Layout.fillWidth: true
            Layout.topMargin: App.theme.spacingTight
            Item { Layout.fillWidth: true }
            Button {
                objectName: "datePickerCancel"
                flat: true
                text: qsTr("Cancelar")
                Accessible.name: text
                onClicked: picker.close()
            }
            Button {
                objectName: "datePickerApply"
                highlighted: true
                text: qsTr("Aplicar")
                Accessible.name: text
                enabled: !picker.choosingEnd
                onClicked: {
                    picker.rangePicked(picker.rangeStart, picker.rangeEnd)
                    picker.close()
                }
            }
        }
    }
}
