import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Inventory
import Korvane.Transfers

// "Transferências": stock moving between two of the shop's warehouses. A
// transfer is made as a draft, dispatched (the goods leave the origin) and
// received (they enter the destination); both steps need inventory.adjust.
AppPage {
    id: page
    objectName: "TransfersPage"
    title: qsTr("Transferências")
    showBack: true
    backFallback: "/inventory"

    readonly property bool adjusts: App.permissions.codes.indexOf("inventory.adjust") >= 0

    TransfersPageModel {
        id: vm
        services: App
        onNewTransferReady: newDialog.openFresh()
        onFormRefused: (message) => newDialog.answer(message)
        onFormDone: newDialog.answer("")
    }

    actions: [
        FilledButton {
            objectName: "newTransferButton"
            enabled: vm.ready && !vm.busy
            iconName: "add"
            text: qsTr("Nova")
            Accessible.name: qsTr("Nova transferência")
            onClicked: vm.prepareNewTransfer()
        }
    ]

    StockListStates {
        anchors.fill: parent
        model: vm.transfers
        waiting: !vm.ready
        emptyIcon: "swap_horiz"
        emptyText: qsTr("Ainda não existem transferências.")
        actionText: qsTr("Nova transferência")
        onAction: vm.prepareNewTransfer()
    }

    ListView {
        id: list
        objectName: "transfersList"
        anchors.fill: parent
        visible: vm.transfers.count > 0
        model: vm.transfers
        clip: true
        spacing: App.theme.spacingSmall
        topMargin: App.theme.spacingMedium
        bottomMargin: App.theme.spacingMedium
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        delegate: StockListCard {
            id: row
            required property string transferId
            required property string documentNumber
            required property string status
            required property string source
            required property string destination

            objectName: "transferRow:" + documentNumber
            width: Math.min(list.width - 24, 880)
            x: (list.width - width) / 2
            iconName: "swap_horiz"
            title: documentNumber
            subtitle: PlatformControls.statusLabel(App.theme.language, status) + " · " + source + " → " + destination
            hoverEnabled: false
            // "Expedir" becomes "Receber" in the same place: the second tap
            // of a hurried double tap must not receive what was just sent.
            onStatusChanged: justChanged.restart()

            Timer {
                id: justChanged
                interval: PlatformControls.doubleClickInterval()
            }

            FilledButton {
                objectName: "advance:" + row.documentNumber
                visible: page.adjusts && (row.status === "draft" || row.status === "in_transit")
                enabled: !vm.busy && !justChanged.running
                text: row.status === "draft" ? qsTr("Expedir") : qsTr("Receber")
                Accessible.name: text
                onClicked: row.status === "draft" ? vm.dispatch(row.transferId) : vm.receive(row.transferId)
            }
        }
    }

    AccountDialog {
        id: newDialog
        objectName: "newTransferDialog"
        title: qsTr("Nova transferência")
        preferredWidth: 480
        acceptText: qsTr("Criar")
        acceptEnabled: (product.productId.length > 0 || !product.settled) && quantity.text.trim().length > 0
                       && !vm.busy
        // Confirmed before the search typed is read, the dialog waits for
        // it: its first match, not the product chosen before, is the one
        // taken. Closed meanwhile, it takes none. A refused transfer stays in
        // the form with why under it.
        closesOnAccept: false
        busy: vm.busy
        onAcceptRequested: product.whenSettled(() => {
            if (product.productId.length > 0)
                vm.createTransfer(source.currentValue, destination.currentValue, product.productId, quantity.text)
        })
        onAboutToHide: product.afterSettle = null

        function openFresh() {
            source.currentIndex = 0
            destination.currentIndex = vm.warehouses.count > 1 ? 1 : 0
            product.reset()
            quantity.text = "1"
            open()
            product.searchField.forceActiveFocus()
        }

        AccountFieldLabel { text: qsTr("Origem") }
        ChoiceBox {
            id: source
            objectName: "transferSource"
            Layout.fillWidth: true
            model: vm.warehouses
            textRole: "name"
            valueRole: "warehouseId"
            Accessible.name: qsTr("Origem")
        }
        AccountFieldLabel { text: qsTr("Destino") }
        ChoiceBox {
            id: destination
            objectName: "transferDestination"
            Layout.fillWidth: true
            model: vm.warehouses
            textRole: "name"
            valueRole: "warehouseId"
            Accessible.name: qsTr("Destino")
        }
        AccountFieldLabel { text: qsTr("Produto") }
        ProductPicker {
            id: product
            Layout.fillWidth: true
        }
        AccountFieldLabel { text: qsTr("Quantidade") }
        TextField {
            id: quantity
            objectName: "transferQuantity"
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            selectByMouse: true
            Accessible.name: qsTr("Quantidade")
            onTextChanged: newDialog.error = ""
            onAccepted: newDialog.confirm()
        }
    }
}
