import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Inventory

// "Movimentos de stock": the period chips, the period's figures with the day
// timeline, and its latest 500 movements, read a page at a time.
AppPage {
    id: page
    objectName: "MovementsPage"
    title: qsTr("Movimentos de stock")
    showBack: true
    backFallback: "/inventory"

    // The movement's known parts, empty ones left out.
    function joinParts(parts) {
        return parts.filter(part => part.length > 0).join(" \u2022 ")
    }

    MovementAnalyticsModel {
        id: figures
        services: App
    }

    MovementsPageModel {
        id: vm
        services: App
        rangeStart: figures.rangeStart
        rangeEnd: figures.rangeEnd
    }

    AsyncLoadingPane {
        anchors.fill: parent
        visible: !vm.ready || !figures.summaryReady
    }

    ListView {
        id: list
        objectName: "movementsList"
        anchors.fill: parent
        visible: vm.ready && figures.summaryReady
        model: vm.movements
        clip: true
        spacing: App.theme.spacingSmall
        bottomMargin: App.theme.spacingLarge
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        // The figures above the rows grow as they arrive; until the user
        // scrolls, the page stays at its top instead of at the first row.
        property bool scrolledByUser: false
        onMovementStarted: scrolledByUser = true

        header: Item {
            width: list.width
            height: head.implicitHeight + 32
            onHeightChanged: if (!list.scrolledByUser) list.positionViewAtBeginning()
            ColumnLayout {
                id: head
                width: Math.min(list.width - 24, 1200)
                x: (list.width - width) / 2
                y: 16
                spacing: App.theme.spacingMedium
                PeriodPicker {
                    id: periodPicker
                    objectName: "periodPicker"
                    Layout.fillWidth: true
                    period: figures.period
                    rangeText: figures.rangeText
                    onPicked: function(period) {
                        if (period === periodPicker.customPeriod) {
                            rangePicker.rangeStart = new Date(figures.suggestedFirst + "T00:00:00")
                            rangePicker.rangeEnd = new Date(figures.suggestedLast + "T00:00:00")
                            rangePicker.to = new Date()
                            rangePicker.open()
                        }
                        else
                            figures.choosePeriod(period)
                    }
                }
                StockMovementSummary {
                    Layout.fillWidth: true
                    analytics: figures
                }
                Label {
                    objectName: "movementsEmpty"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: App.theme.spacingSmall
                    visible: vm.movements.empty
                    text: qsTr("Sem dados para este período.")
                    color: App.theme.onSurfaceVariant
                }
                AsyncErrorPane {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 200
                    visible: vm.movements.failed
                    onRetry: vm.movements.retry()
                }
            }
        }

        delegate: Rectangle {
            id: card
            required property string movementId
            required property string productName
            required property string warehouse
            required property string userName
            required property string reason
            required property string label
            required property int incoming
            required property string quantity
            required property string balances
            required property string when
            readonly property color tone: incoming ? "#2E7D32" : "#D32F2F"

            objectName: "movementCard:" + movementId
            width: Math.min(list.width - 24, 1200)
            x: (list.width - width) / 2
            height: cardRow.implicitHeight + 24
            radius: 12
            color: Qt.rgba(tone.r, tone.g, tone.b, 0.08)
            border.width: 1
            border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.45)
            Accessible.role: Accessible.ListItem
            Accessible.name: productName + " " + quantity

            RowLayout {
                id: cardRow
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 14
                anchors.rightMargin: App.theme.spacingLarge
                spacing: 14
                Rectangle {
                    Layout.alignment: Qt.AlignVCenter
                    implicitWidth: 36
                    implicitHeight: 36
                    radius: 18
                    color: card.tone
                    MaterialIcon {
                        anchors.centerIn: parent
                        name: card.incoming ? "arrow_downward" : "arrow_upward"
                        size: 20
                        color: "white"
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: card.productName
                        textFormat: Text.PlainText
                        font.pixelSize: App.theme.fontEmphasis
                        font.weight: Font.ExtraBold
                        color: App.theme.onSurface
                        elide: Text.ElideRight
                    }
                    Label {
                        Layout.fillWidth: true
                        text: qsTr(card.label)
                        color: card.tone
                        font.weight: Font.Bold
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "movementDetail:" + card.movementId
                        Layout.fillWidth: true
                        text: page.joinParts([card.warehouse, card.when, card.userName, card.reason])
                        textFormat: Text.PlainText
                        color: App.theme.onSurfaceVariant
                        font.pixelSize: App.theme.fontSmall
                        wrapMode: Text.Wrap
                    }
                    Label {
                        objectName: "movementBalances:" + card.movementId
                        Layout.fillWidth: true
                        text: qsTr("Stock: %1").arg(card.balances)
                        color: App.theme.onSurfaceVariant
                        font.pixelSize: App.theme.fontCaption
                        elide: Text.ElideRight
                    }
                }
                Label {
                    objectName: "movementQuantity:" + card.movementId
                    Layout.alignment: Qt.AlignVCenter
                    text: card.quantity
                    color: card.tone
                    font.pixelSize: 17
                    font.weight: Font.Black
                }
            }
        }
    }

    // Cancelling keeps the period shown.
    DatePickerDialog {
        id: rangePicker
        objectName: "movementsRangePicker"
        rangeMode: true
        from: new Date(2020, 0, 1)
        onRangePicked: function(first, last) { figures.chooseCustomRange(rangePicker.isoDay(first), rangePicker.isoDay(last)) }
    }
}
