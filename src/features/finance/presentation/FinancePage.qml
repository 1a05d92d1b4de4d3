import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Expenses
import Korvane.Finance

// "Financeiro": what came in, the expenses and what the shop gained in the
// chosen period.
AppPage {
    id: page
    objectName: "FinancePage"
    title: qsTr("Financeiro")

    readonly property color gainGreen: "#34C759"

    FinancePageModel {
        id: vm
        services: App
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TabBar {
            id: tabs
            objectName: "financeTabs"
            // A reader announces the row of tabs by the page it switches.
            Accessible.name: page.title
            Layout.fillWidth: true
            TabButton { objectName: "tabIncome"; text: qsTr("Receitas"); Accessible.name: text }
            TabButton { objectName: "tabExpenses"; text: qsTr("Despesas"); Accessible.name: text }
            TabButton { objectName: "tabGains"; text: qsTr("Ganhos"); Accessible.name: text }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex

            // Income.
            ColumnLayout {
                spacing: App.theme.spacingMedium
                PeriodRow { choiceName: "incomePeriod" }
                CardBackground {
                    opacity: vm.stale ? 0.4 : 1
                    Layout.fillWidth: true
                    Layout.leftMargin: App.theme.spacingLarge
                    Layout.rightMargin: App.theme.spacingLarge
                    implicitHeight: 60
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: App.theme.spacingLarge
                        anchors.rightMargin: App.theme.spacingLarge
                        spacing: App.theme.spacingMedium
                        MaterialIcon { name: "trending_up"; size: 24; color: App.theme.primary }
                        Label {
                            Layout.fillWidth: true
                            text: qsTr("Total de receitas")
                            font.pixelSize: App.theme.fontEmphasis
                            color: App.theme.onSurface
                        }
                        Label {
                            objectName: "incomeTotal"
                            text: vm.incomeTotal
                            font.pixelSize: App.theme.fontSubtitle
                            font.weight: Font.Bold
                            color: App.theme.onSurface
                        }
                    }
                }
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    AsyncLoadingPane { anchors.fill: parent; visible: vm.loading }
                    Label {
                        objectName: "incomeEmpty"
                        anchors.centerIn: parent
                        visible: vm.income.empty
                        text: qsTr("Sem receitas neste período.")
                        color: App.theme.onSurfaceVariant
                        font.pixelSize: App.theme.fontEmphasis
                    }
                    ListView {
                        objectName: "incomeList"
                        opacity: vm.stale ? 0.4 : 1
                        anchors.fill: parent
                        anchors.leftMargin: App.theme.spacingLarge
                        anchors.rightMargin: App.theme.spacingLarge
                        visible: vm.income.count > 0
                        clip: true
                        spacing: App.theme.spacingSmall
                        bottomMargin: App.theme.spacingMedium
                        model: vm.income
                        ScrollBar.vertical: ScrollBar {}
                        delegate: CardBackground {
                            id: entry
                            required property string document
                            required property string subtitle
                            required property string amount
                            required property var debt
                            objectName: "income:" + document
                            width: ListView.view.width
                            height: 64
                            RowLayout {
                                anchors.fill: parent
                                anchors.leftMargin: App.theme.spacingLarge
                                anchors.rightMargin: App.theme.spacingLarge
                                spacing: 14
                                MaterialIcon {
                                    name: Number(entry.debt) === 1 ? "account_balance_wallet" : "shopping_cart"
                                    size: 24
                                    color: App.theme.primary
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label {
                                        Layout.fillWidth: true
                                        text: entry.document
                                        font.pixelSize: App.theme.fontEmphasis
                                        color: App.theme.onSurface
                                        elide: Text.ElideRight
                                    }
                                    Label {
                                        objectName: "incomeSubtitle:" + entry.document
                                        Layout.fillWidth: true
                                        text: entry.subtitle
                                        font.pixelSize: App.theme.fontCaption
                                        color: App.theme.onSurfaceVariant
                                        elide: Text.ElideRight
                                    }
                                }
                                Label {
                                    text: entry.amount
                                    font.pixelSize: App.theme.fontEmphasis
                                    font.weight: Font.DemiBold
                                    color: App.theme.onSurface
                                }
                            }
                        }
                    }
                }
            }

            // Expenses.
            ExpensesPage {
                objectName: "financeExpenses"
                embedded: true
            }

            // Gains.
            Flickable {
                clip: true
                contentHeight: gainsColumn.implicitHeight + 24
                ScrollBar.vertical: ScrollBar {}
                ColumnLayout {
                    id: gainsColumn
                    width: parent.width
                    spacing: App.theme.spacingMedium
                    PeriodRow { choiceName: "gainsPeriod" }
                    AsyncLoadingPane {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 120
                        visible: vm.loading
                    }
                    CardBackground {
                        visible: !vm.loading
                        opacity: vm.stale ? 0.4 : 1
                        Layout.fillWidth: true
                        Layout.leftMargin: App.theme.spacingLarge
                        Layout.rightMargin: App.theme.spacingLarge
                        implicitHeight: 96
                        ColumnLayout {
                            anchors.fill: parent
                            anchors.margins: App.theme.spacingLarge
                            spacing: App.theme.spacingTight
                            Label {
                                text: qsTr("Ganhos")
                                font.pixelSize: App.theme.fontEmphasis
                                color: App.theme.onSurfaceVariant
                            }
                            Label {
                                objectName: "gainsValue"
                                text: vm.gains
                                font.pixelSize: 30
                                font.weight: Font.Black
                                color: vm.gainsNegative ? App.theme.error : page.gainGreen
                            }
                        }
                    }
                    CardBackground {
                        visible: !vm.loading
                        opacity: vm.stale ? 0.4 : 1
                        Layout.fillWidth: true
                        Layout.leftMargin: App.theme.spacingLarge
                        Layout.rightMargin: App.theme.spacingLarge
                        implicitHeight: breakdown.implicitHeight + 32
                        ColumnLayout {
                            id: breakdown
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.margins: App.theme.spacingLarge
                            spacing: 10
                            GainLine { name: "sales"; label: qsTr("Vendas"); value: vm.lines[0] }
                            GainLine { name: "returns"; visible: vm.hasReturns; label: qsTr("− Devoluções"); value: vm.lines[1] }
                            GainLine { name: "cost"; label: qsTr("− Custo das mercadorias"); value: vm.lines[2] }
                            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: App.theme.outlineVariant }
                            GainLine { name: "gross"; strong: true; label: qsTr("Lucro bruto"); value: vm.lines[3] }
                            GainLine { name: "expenses"; label: qsTr("− Despesas"); value: vm.lines[4] }
                            GainLine { name: "receivable"; label: qsTr("− Dívidas por receber"); value: vm.lines[5] }
                            GainLine { name: "debts"; label: qsTr("+ Dívidas anteriores recebidas"); value: vm.lines[6] }
                            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: App.theme.outlineVariant }
                            GainLine { name: "gains"; strong: true; label: qsTr("Ganhos"); value: vm.gains }
                        }
                    }
                }
            }
        }
    }

    // The period's choice; beside it, while the chosen period is read, the
    // busy sign of what is shown dimmed.
    component PeriodRow: RowLayout {
        property string choiceName
        Layout.topMargin: App.theme.spacingMedium
        Layout.leftMargin: App.theme.spacingLarge
        Layout.rightMargin: App.theme.spacingLarge
        spacing: App.theme.spacingSmall
        PeriodChoice {
            objectName: parent.choiceName
            Layout.preferredWidth: Math.min(440, page.width - 32 - 40)
        }
        BusyIndicator {
            objectName: parent.choiceName + "Busy"
            visible: vm.stale
            running: visible
            implicitWidth: 32
            implicitHeight: 32
        }
    }

    component PeriodChoice: SegmentedButton {
        checkMark: false
        segments: [
            { label: "Hoje", value: 0 },
            { label: "7 dias", value: 1 },
            { label: "Este mês", value: 2 },
            { label: "Este ano", value: 3 }
        ]
        value: vm.period
        onChosen: (value) => vm.period = value
    }

    component GainLine: RowLayout {
        property string name
        property string label
        property string value
        property bool strong: false
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: parent.label
            font.pixelSize: App.theme.fontBody
            font.weight: parent.strong ? Font.Bold : Font.Normal
            color: App.theme.onSurface
            // One line: a wrapped label's height follows its width, and the
            // layout around it could chase that height in a loop.
            elide: Text.ElideRight
        }
        Label {
            objectName: "gainLine:" + parent.name
            text: parent.value
            font.pixelSize: App.theme.fontBody
            font.weight: parent.strong ? Font.Bold : Font.Normal
            color: App.theme.onSurface
        }
    }
}
