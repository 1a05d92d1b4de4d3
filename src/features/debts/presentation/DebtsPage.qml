import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Debts

// "Gestão de dívidas": the shop's credit totals and its debts, by debt or
// per customer; tapping an open debt records a payment on it.
AppPage {
    id: page
    objectName: "DebtsPage"
    title: qsTr("Gestão de dívidas")

    readonly property color settledGreen: "#159F68"
    readonly property color amber: "#F6B800"
    readonly property color darkAmber: "#D69E00"
    property string payingSaleId: ""

    DebtsPageModel {
        id: vm
        services: App
        onPaid: payDialog.close()
    }

    actions: [
        CheckBox {
            objectName: "showSettled"
            text: qsTr("Mostrar liquidadas")
            Accessible.name: text
            checked: vm.showSettled
            onToggled: vm.showSettled = checked
        }
    ]

    AsyncLoadingPane {
        anchors.fill: parent
        visible: vm.loading
    }

    AsyncErrorPane {
        anchors.fill: parent
        visible: vm.error.length > 0
        onRetry: vm.retry()
    }

    component DebtList: ListView {
        anchors.fill: parent
        clip: true
        spacing: App.theme.spacingSmall
        topMargin: App.theme.spacingMedium
        bottomMargin: App.theme.spacingLarge
        leftMargin: App.theme.spacingLarge
        rightMargin: App.theme.spacingLarge
        header: listHeader
        ScrollBar.vertical: ScrollBar {}
    }

    DebtList {
        objectName: "debtsList"
        visible: !vm.loading && vm.error.length === 0 && !vm.byCustomer
        model: vm.debts
        delegate: DebtCardView {}
    }

    DebtList {
        objectName: "customersList"
        visible: !vm.loading && vm.error.length === 0 && vm.byCustomer
        model: vm.customers
        delegate: CustomerCardView {}
    }

    Component {
        id: listHeader
        ColumnLayout {
            readonly property var list: ListView.view
            // Each list has its own header; the per-customer one's names are marked.
            readonly property string tag: list && list.objectName === "customersList" ? "c:" : ""
                width: list ? list.width - list.leftMargin - list.rightMargin : 0
                spacing: App.theme.spacingMedium
                AdaptiveSearchField {
                    objectName: tag + "debtsSearch"
                    Layout.fillWidth: true
                    placeholder: qsTr("Pesquisar cliente ou documento")
                text: vm.query
                    onEdited: (text) => vm.query = text
                }
                GridLayout {
                    Layout.fillWidth: true
                    columns: Math.max(1, Math.min(4, Math.floor(((list ? list.width : 0) - 32) / 220)))
                    columnSpacing: 10
                    rowSpacing: 10
                    MetricCard {
                        objectName: tag + "metricTotal"
                        Layout.fillWidth: true
                        label: qsTr("Total em dívida")
                        value: vm.totalText
                        iconName: "account_balance_wallet"
                    }
                    MetricCard {
                        objectName: tag + "metricPaid"
                        Layout.fillWidth: true
                        label: qsTr("Valor liquidado")
                        value: vm.paidText
                        iconName: "check_circle"
                        tone: page.settledGreen
                    }
                    MetricCard {
                        objectName: tag + "metricOutstanding"
                        Layout.fillWidth: true
                        label: qsTr("Saldo a receber")
                        value: vm.outstandingText
                        iconName: "payments"
                        tone: page.darkAmber
                    }
                    MetricCard {
                        objectName: tag + "metricOpen"
                        Layout.fillWidth: true
                        label: qsTr("Dívidas não liquidadas")
                        value: String(vm.openCount)
                        iconName: "receipt"
                        tone: App.theme.error
                    }
                }
                SegmentedButton {
                    objectName: tag + "debtsView"
                    Layout.preferredWidth: Math.min(320, parent.width)
                    segments: [
                        { label: "Por dívida", value: false, icon: "receipt" },
                        { label: "Por cliente", value: true, icon: "people" }
                    ]
                    value: vm.byCustomer
                    onChosen: (value) => vm.byCustomer = value
                }
                CardBackground {
                    objectName: tag + "debtsEmpty"
                    Layout.fillWidth: true
                    visible: list !== null && list.count === 0
                    implicitHeight: 64
                    Label {
                        anchors.centerIn: parent
                        text: qsTr("Sem dívidas registadas.")
                        color: App.theme.onSurfaceVariant
                        font.pixelSize: App.theme.fontEmphasis
                    }
                }
                Item { implicitHeight: 2 }
            }
    }

    component DebtCardView: CardBackground {
            id: debtBox
            required property string saleId
            required property string customerName
            required property bool open
            required property string tone
            required property string line
            required property string dueLine
            required property string statusText
            required property string remaining
            required property string original
            width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
            readonly property color tint: tone === "settled" ? page.settledGreen
                                          : tone === "overdue" ? App.theme.error
                                          : tone === "soon" ? page.amber : "transparent"
            readonly property real tintAlpha: tone === "settled" ? 0.12 : tone === "overdue" ? 0.11 : 0.14
            property bool expanded: false
            objectName: "debtCard:" + saleId
            implicitHeight: body.implicitHeight + 24
            color: tone === "open" ? App.theme.card
                                       : Qt.tint(App.theme.card, Qt.rgba(tint.r, tint.g, tint.b, tintAlpha))
            border.width: 1
            border.color: tone === "settled" ? page.settledGreen
                          : tone === "overdue" ? App.theme.error
                          : tone === "soon" ? page.darkAmber : App.theme.outlineVariant

            TapHandler {
                enabled: debtBox.open && !vm.busy
                onTapped: page.askPayment(debtBox.saleId)
            }

            ColumnLayout {
                id: body
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: App.theme.spacingMedium
                spacing: 6
                RowLayout {
                    Layout.fillWidth: true
                    spacing: App.theme.spacingMedium
                    MaterialIcon {
                        Layout.alignment: Qt.AlignTop
                        name: debtBox.tone === "overdue" ? "error_outline" : debtBox.tone === "soon" ? "warning"
                              : debtBox.tone === "settled" ? "check_circle" : "account_balance_wallet"
                        size: 26
                        color: debtBox.tone === "settled" ? page.settledGreen
                               : debtBox.tone === "overdue" ? App.theme.error
                               : debtBox.tone === "soon" ? page.darkAmber : App.theme.primary
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: debtBox.customerName
                            font.pixelSize: App.theme.fontEmphasis
                            font.weight: Font.DemiBold
                            color: App.theme.onSurface
                            elide: Text.ElideRight
                        }
                        Label {
                            Layout.fillWidth: true
                            text: debtBox.line
                            font.pixelSize: App.theme.fontCaption
                            color: App.theme.onSurfaceVariant
                            elide: Text.ElideRight
                        }
                        Label {
                            objectName: "debtDue:" + debtBox.saleId
                            Layout.fillWidth: true
                            text: debtBox.dueLine
                            font.pixelSize: App.theme.fontCaption
                            color: debtBox.tone === "overdue" ? App.theme.error : App.theme.onSurfaceVariant
                            wrapMode: Text.Wrap
                        }
                        Label {
                            objectName: "debtStatus:" + debtBox.saleId
                            Layout.fillWidth: true
                            text: debtBox.statusText
                            font.pixelSize: App.theme.fontCaption
                            color: App.theme.onSurfaceVariant
                        }
                    }
                    ColumnLayout {
                        visible: debtBox.open
                        Layout.alignment: Qt.AlignTop
                        spacing: 2
                        Label {
                            objectName: "debtRemaining:" + debtBox.saleId
                            Layout.alignment: Qt.AlignRight
                            text: debtBox.remaining
                            font.pixelSize: App.theme.fontEmphasis
                            font.weight: Font.Bold
                            color: App.theme.onSurface
                        }
                        Label {
                            Layout.alignment: Qt.AlignRight
                            text: debtBox.original
                            font.pixelSize: App.theme.fontCaption
                            color: App.theme.onSurfaceVariant
                        }
                    }
                    AdaptiveIconButton {
                        objectName: "removeDebt:" + debtBox.saleId
                        visible: !debtBox.open
                        Layout.alignment: Qt.AlignTop
                        iconName: "delete"
                        tooltip: qsTr("Remover dívida liquidada")
                        enabled: !vm.busy
                        onClicked: page.askRemoval(debtBox.saleId)
                    }
                }
                ItemDelegate {
                    focusPolicy: Qt.TabFocus
                    objectName: "debtItemsToggle:" + debtBox.saleId
                    Layout.fillWidth: true
                    implicitHeight: 32
                    text: qsTr("Ver itens")
                    Accessible.name: text
                    icon.name: ""
                    onClicked: debtBox.expanded = !debtBox.expanded
                }
                ItemLines {
                    visible: debtBox.expanded
                    Layout.fillWidth: true
                    lines: debtBox.expanded ? vm.itemsOf(debtBox.saleId) : null
                }
            }
    }

    component CustomerCardView: CardBackground {
            id: customerBox
            required property string customerId
            required property string customerName
            required property string balance
            required property string productsTotal
            width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
            property bool expanded: false
            objectName: "customerCard:" + customerName
            implicitHeight: body.implicitHeight + 24
            ColumnLayout {
                id: body
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: App.theme.spacingMedium
                spacing: 6
                ItemDelegate {
                    focusPolicy: Qt.TabFocus
                    objectName: "customerToggle:" + customerBox.customerName
                    Layout.fillWidth: true
                    Accessible.name: customerBox.customerName
                    onClicked: customerBox.expanded = !customerBox.expanded
                    contentItem: ColumnLayout {
                        spacing: 2
                        Label {
                            text: customerBox.customerName
                            font.pixelSize: App.theme.fontEmphasis
                            font.weight: Font.Bold
                            color: App.theme.onSurface
                        }
                        Label {
                            objectName: "customerBalance:" + customerBox.customerName
                            text: customerBox.balance
                            font.pixelSize: App.theme.fontCaption
                            color: App.theme.onSurfaceVariant
                        }
                    }
                }
                ItemLines {
                    visible: customerBox.expanded
                    Layout.fillWidth: true
                    lines: customerBox.expanded ? vm.productsOf(customerBox.customerId) : null
                }
                Rectangle {
                    visible: customerBox.expanded
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: App.theme.outlineVariant
                }
                RowLayout {
                    visible: customerBox.expanded
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("Total dos produtos")
                        font.weight: Font.Bold
                        color: App.theme.onSurface
                    }
                    Label {
                        text: customerBox.productsTotal
                        font.weight: Font.Bold
                        color: App.theme.onSurface
                    }
                }
            }
    }

    component ItemLines: ColumnLayout {
        // The page model's list of the lines (description, quantity, total).
        property var lines: null
        spacing: App.theme.spacingTight
        Label {
            visible: !parent.lines || parent.lines.count === 0
            text: qsTr("Sem produtos registados.")
            font.pixelSize: App.theme.fontSmall
            color: App.theme.onSurfaceVariant
        }
        Repeater {
            model: parent.lines
            delegate: RowLayout {
                id: line
                required property string description
                required property string quantity
                required property string total
                Layout.fillWidth: true
                spacing: App.theme.spacingSmall
                Label {
                    Layout.fillWidth: true
                    text: line.description
                    font.pixelSize: App.theme.fontSmall
                    color: App.theme.onSurface
                    elide: Text.ElideRight
                }
                Label {
                    text: line.quantity
                    font.pixelSize: App.theme.fontSmall
                    color: App.theme.onSurfaceVariant
                }
                Label {
                    objectName: "itemLineTotal:" + line.description
                    text: line.total
                    font.pixelSize: App.theme.fontSmall
                    color: App.theme.onSurface
                }
            }
        }
    }

    function askPayment(saleId) {
        if (vm.busy)
            return
        payingSaleId = saleId
        payCustomer.text = vm.customerOf(saleId)
        payBalance.text = vm.balanceLine(saleId)
        payAmount.clear()
        payDialog.open()
        payAmount.forceActiveFocus()
    }

    function askRemoval(saleId) {
        payingSaleId = saleId
        removeDialog.message = qsTr("A dívida de %1 deixará de aparecer nesta gestão. A venda continuará preservada.")
                                   .arg(vm.customerOf(saleId))
        removeDialog.open()
    }

    FormDialog {
        id: payDialog
        objectName: "payDebtDialog"
        title: qsTr("Liquidar dívida")
        preferredWidth: 420
        acceptText: qsTr("Registrar pagamento")
        closesOnAccept: false
        busy: vm.busy
        onAcceptRequested: {
            payError.text = vm.amountRefusal(payAmount.text)
            if (payError.text.length === 0)
                vm.pay(page.payingSaleId, payAmount.text)
        }
        Label {
            id: payCustomer
            Layout.fillWidth: true
            font.pixelSize: App.theme.fontEmphasis
            font.weight: Font.DemiBold
            color: App.theme.onSurface
            wrapMode: Text.Wrap
        }
        Label {
            id: payBalance
            objectName: "payDebtBalance"
            Layout.fillWidth: true
            color: App.theme.onSurfaceVariant
        }
        AccountFieldLabel { text: qsTr("Valor recebido") }
        TextField {
            id: payAmount
            objectName: "payDebtAmount"
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            Accessible.name: qsTr("Valor recebido")
            onAccepted: payDialog.confirm()
            onTextChanged: payError.text = ""
        }
        Label {
            id: payError
            objectName: "payDebtError"
            visible: text.length > 0
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.pixelSize: App.theme.fontCaption
            color: App.theme.error
        }
    }

    ConfirmDialog {
        id: removeDialog
        objectName: "removeDebtDialog"
        title: qsTr("Remover dívida liquidada?")
        onSubmitted: vm.removeSettled(page.payingSaleId)
    }
}
