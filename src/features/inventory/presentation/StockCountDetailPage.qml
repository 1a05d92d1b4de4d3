import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Inventory

// One stock count: each product with the stock it was counted against and
// what was counted. While a draft, a tap counts a line; "Aprovar" posts the
// differences once every line is counted (inventory.adjust).
AppPage {
    id: page
    objectName: "StockCountDetailPage"
    property string stockCountId
    // Read again after every answer: the row's values change in place.
    property var count: null
    readonly property bool draft: count !== null && count.status === "draft"
    readonly property bool notFound: vm.ready && !vm.header.loading && !vm.header.failed && vm.header.count === 0
    readonly property bool adjusts: App.permissions.codes.indexOf("inventory.adjust") >= 0

    title: count !== null ? count.documentNumber : notFound ? qsTr("Inventário não encontrado") : qsTr("Inventário físico")
    showBack: true
    backFallback: "/inventory/counts"

    StockCountDetailModel {
        id: vm
        services: App
        countId: page.stockCountId
        onApproved: App.router.go("/inventory/counts")
        onFormRefused: (message) => countDialog.answer(message)
        onFormDone: countDialog.answer("")
    }

    Connections {
        target: vm.header
        function onUpdated() { page.count = vm.header.count > 0 ? vm.header.get(0) : null }
    }

    actions: [
        FilledButton {
            objectName: "approveButton"
            visible: page.draft && page.adjusts
            enabled: page.count !== null && page.count.uncountedCount === 0 && !vm.busy
            iconName: "check"
            text: qsTr("Aprovar")
            Accessible.name: text
            onClicked: vm.approve()
        }
    ]

    AsyncLoadingPane {
        anchors.fill: parent
        visible: !vm.ready || vm.header.loading
    }
    AsyncErrorPane {
        anchors.fill: parent
        visible: vm.header.failed
        onRetry: vm.header.retry()
    }

    // An id that names no count: say so and lead back.
    Column {
        objectName: "countNotFound"
        visible: page.notFound
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 14
        MaterialIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "checklist"
            size: 48
            color: App.theme.outline
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("Este inventário não existe ou já não está disponível.")
            color: App.theme.onSurfaceVariant
            font.pixelSize: App.theme.fontEmphasis
        }
        FilledButton {
            objectName: "backToCounts"
            anchors.horizontalCenter: parent.horizontalCenter
            iconName: "arrow_back"
            text: qsTr("Voltar aos inventários")
            Accessible.name: text
            onClicked: App.router.go("/inventory/counts")
        }
    }

    ColumnLayout {
        anchors.fill: parent
        visible: page.count !== null
        spacing: 0

        Label {
            objectName: "countSummary"
            Layout.fillWidth: true
            Layout.leftMargin: App.theme.spacingWide
            Layout.rightMargin: App.theme.spacingWide
            Layout.topMargin: App.theme.spacingMedium
            text: page.count === null ? ""
                : PlatformControls.statusLabel(App.theme.language, page.count.status) + " · " + page.count.warehouse
                  + " · " + (page.draft ? qsTr("%1 de %2 por contar").arg(page.count.uncountedCount).arg(page.count.lineCount)
                                        : (page.count.lineCount === 1 ? qsTr("%1 produto") : qsTr("%1 produtos")).arg(page.count.lineCount))
            color: App.theme.onSurfaceVariant
            wrapMode: Text.Wrap
        }

        Label {
            Layout.fillWidth: true
            Layout.leftMargin: App.theme.spacingWide
            Layout.topMargin: 24
            visible: vm.lines.empty
            text: qsTr("Este inventário não tem produtos.")
            color: App.theme.onSurfaceVariant
        }

        ListView {
            id: list
            objectName: "countLines"
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: vm.lines
            clip: true
            spacing: App.theme.spacingSmall
            topMargin: App.theme.spacingMedium
            bottomMargin: App.theme.spacingMedium
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: StockListCard {
                id: line
                required property string itemId
                required property string productName
                required property string unit
                required property string system
                required property string counted
                required property bool isCounted
                required property string difference

                objectName: "countLine:" + productName
                width: Math.min(list.width - 24, 880)
                x: (list.width - width) / 2
                iconName: "inventory"
                title: productName
                subtitle: qsTr("Sistema: %1  •  Contado: %2").arg(system).arg(counted) + (unit.length > 0 ? " " + unit : "")
                enabled: page.draft
                onClicked: countDialog.openFor(itemId, productName, isCounted ? counted : "")

                StatusChip {
                    visible: !line.isCounted
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Pendente")
                    tone: "#E65100"
                }
                Label {
                    objectName: "difference:" + line.productName
                    visible: line.isCounted
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Diferença %1").arg(line.difference)
                    color: line.difference.startsWith("-") ? "#D32F2F" : line.difference === "0" ? App.theme.onSurfaceVariant : "#2E7D32"
                    font.weight: Font.DemiBold
                }
            }
        }
    }

    AccountDialog {
        id: countDialog
        objectName: "countDialog"
        property string itemId
        acceptText: qsTr("Guardar")
        preferredWidth: 380
        acceptEnabled: countField.text.trim().length > 0 && !vm.busy
        // A refused count stays in the form with why under it.
        closesOnAccept: false
        busy: vm.busy
        onAcceptRequested: vm.count(itemId, countField.text)

        function openFor(id, name, current) {
            itemId = id
            title = name
            countField.text = current === "—" ? "" : current
            open()
            countField.forceActiveFocus()
            countField.selectAll()
        }

        AccountFieldLabel { text: qsTr("Quantidade contada") }
        TextField {
            id: countField
            objectName: "countedQuantity"
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            selectByMouse: true
            Accessible.name: qsTr("Quantidade contada")
            onTextChanged: countDialog.error = ""
            Keys.onReturnPressed: countDialog.confirm()
            Keys.onEnterPressed: countDialog.confirm()
        }
    }
}
