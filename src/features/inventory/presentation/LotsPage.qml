import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Inventory

// "Lotes e validades": the recorded lots with how near their expiry is, the
// ones without expiry first, then the soonest; "Novo lote" records one by
// hand (no stock moves).
AppPage {
    id: page
    objectName: "LotsPage"
    title: qsTr("Lotes e validades")
    showBack: true
    backFallback: "/inventory"

    LotsPageModel {
        id: vm
        services: App
        onNewLotReady: newDialog.openFresh()
        onFormRefused: (message) => newDialog.answer(message)
        onFormDone: newDialog.answer("")
    }

    StockListStates {
        anchors.fill: parent
        model: vm.lots
        waiting: !vm.ready
        emptyIcon: "event"
        emptyText: qsTr("Nenhum lote registrado.")
    }

    ListView {
        id: list
        objectName: "lotsList"
        anchors.fill: parent
        visible: vm.lots.count > 0
        model: vm.lots
        clip: true
        spacing: App.theme.spacingSmall
        topMargin: App.theme.spacingMedium
        bottomMargin: 88
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        delegate: StockListCard {
            id: row
            required property string lotId
            required property string batchNumber
            required property string productName
            required property string warehouse
            required property bool hasExpiry
            required property int daysLeft
            required property string expiry
            readonly property bool warning: hasExpiry && daysLeft <= 30
            readonly property string state: !hasExpiry ? qsTr("Sem validade")
                                          : daysLeft < 0 ? qsTr("Vencido")
                                          : "Vence em %1 dias".arg(daysLeft) // shown as is in both languages

            objectName: "lotRow:" + batchNumber
            width: Math.min(list.width - 24, 880)
            x: (list.width - width) / 2
            hoverEnabled: false
            iconName: warning ? "warning_amber" : "inventory"
            iconColor: warning ? "#F4B740" : App.theme.primary
            title: batchNumber
            subtitle: productName + " · " + warehouse + (hasExpiry ? " · " + expiry : "")

            Label {
                objectName: "lotState:" + row.batchNumber
                anchors.verticalCenter: parent.verticalCenter
                text: row.state
                color: row.hasExpiry && row.daysLeft < 0 ? "#D32F2F" : row.warning ? "#B26A00" : App.theme.onSurfaceVariant
                font.weight: Font.DemiBold
            }
        }
    }

    FloatingAddButton {
        objectName: "newLotButton"
        visible: App.permissions.codes.indexOf("products.update") >= 0
        enabled: vm.ready && !vm.busy
        text: qsTr("Novo lote")
        onClicked: vm.prepareNewLot()
    }

    AccountDialog {
        id: newDialog
        objectName: "newLotDialog"
        title: qsTr("Novo lote")
        preferredWidth: 460
        acceptText: qsTr("Salvar")
        acceptEnabled: (product.productId.length > 0 || !product.settled) && batch.text.trim().length > 0 && !vm.busy
        // Confirmed before the search typed is read, the dialog waits for
        // it: its first match, not the product chosen before, is the one
        // taken. Closed meanwhile, it takes none. A refused lot stays in the
        // form with why under it.
        closesOnAccept: false
        busy: vm.busy
        onAcceptRequested: product.whenSettled(() => {
            if (product.productId.length > 0)
                vm.createLot(product.productId, warehouse.currentValue, batch.text, expiry.text)
        })
        onAboutToHide: product.afterSettle = null

        function openFresh() {
            product.reset()
            warehouse.currentIndex = 0
            batch.clear()
            expiry.clear()
            open()
            product.searchField.forceActiveFocus()
        }

        AccountFieldLabel { text: qsTr("Produto") }
        ProductPicker {
            id: product
            Layout.fillWidth: true
        }
        AccountFieldLabel { text: qsTr("Armazém") }
        ChoiceBox {
            id: warehouse
            objectName: "lotWarehouse"
            Layout.fillWidth: true
            model: vm.warehouses
            textRole: "name"
            valueRole: "warehouseId"
            Accessible.name: qsTr("Armazém")
        }
        AccountFieldLabel { text: qsTr("Código de barras") }
        TextField {
            id: batch
            objectName: "lotBatch"
            Layout.fillWidth: true
            selectByMouse: true
            Accessible.name: qsTr("Código de barras")
            onTextChanged: newDialog.error = ""
            onAccepted: newDialog.confirm()
        }
        AccountFieldLabel { text: qsTr("Validade (AAAA-MM-DD)") }
        TextField {
            id: expiry
            objectName: "lotExpiry"
            Layout.fillWidth: true
            placeholderText: "2026-12-31"
            inputMethodHints: Qt.ImhDate
            selectByMouse: true
            Accessible.name: qsTr("Validade (AAAA-MM-DD)")
            onTextChanged: newDialog.error = ""
            onAccepted: newDialog.confirm()
        }
    }
}
