import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Inventory

// "Stock": every product with its stock over all warehouses, filtered by
// name or barcode, with the total of what is listed; the quick adjustment,
// and the ways to the other stock pages.
AppPage {
    id: page
    objectName: "InventoryPage"
    title: qsTr("Stock")

    readonly property bool adjusts: App.permissions.codes.indexOf("inventory.adjust") >= 0

    InventoryPageModel {
        id: vm
        services: App
        onAdjustReady: adjustDialog.openFresh()
        onFormRefused: (message) => adjustDialog.answer(message)
        onFormDone: adjustDialog.answer("")
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Flow {
            Layout.fillWidth: true
            Layout.leftMargin: App.theme.spacingLarge
            Layout.rightMargin: App.theme.spacingLarge
            Layout.topMargin: App.theme.spacingMedium
            spacing: App.theme.spacingSmall
            FilledButton {
                objectName: "adjustButton"
                visible: page.adjusts
                enabled: vm.ready && !vm.busy
                iconName: "tune"
                text: qsTr("Ajustar")
                Accessible.name: qsTr("Ajustar stock")
                onClicked: vm.prepareAdjust()
            }
            OutlinedIconButton {
                objectName: "recentEntriesButton"
                iconName: "history"
                text: qsTr("Entradas recentes")
                onClicked: App.router.go("/inventory/recent-entries")
            }
            OutlinedIconButton {
                objectName: "lotsButton"
                iconName: "event"
                text: qsTr("Lotes e validades")
                onClicked: App.router.go("/inventory/lots")
            }
            OutlinedIconButton {
                objectName: "countsButton"
                iconName: "checklist"
                text: qsTr("Inventário físico")
                onClicked: App.router.go("/inventory/counts")
            }
            OutlinedIconButton {
                objectName: "transfersButton"
                iconName: "swap_horiz"
                text: qsTr("Transferências")
                onClicked: App.router.go("/transfers")
            }
            OutlinedIconButton {
                objectName: "warehousesButton"
                iconName: "warehouse"
                text: qsTr("Armazéns")
                onClicked: App.router.go("/warehouses")
            }
            OutlinedIconButton {
                objectName: "movementsButton"
                visible: page.adjusts
                iconName: "analytics"
                text: qsTr("Movimentos de stock")
                onClicked: App.router.go("/inventory/adjustments")
            }
        }

        AdaptiveSearchField {
            id: search
            objectName: "inventorySearch"
            Layout.fillWidth: true
            Layout.leftMargin: App.theme.spacingLarge
            Layout.rightMargin: App.theme.spacingLarge
            Layout.topMargin: App.theme.spacingMedium
            placeholder: qsTr("Nome ou código de barras")
            onEdited: function(text) { vm.search = text }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            StockListStates {
                anchors.fill: parent
                model: vm.products
                waiting: !vm.ready
                emptyText: vm.appliedSearch.length > 0 ? qsTr("Nenhum produto encontrado.")
                                                       : qsTr("Cadastre produtos para controlar o stock.")
            }

            ListView {
                id: list
                objectName: "inventoryList"
                anchors.fill: parent
                visible: vm.products.count > 0
                model: vm.products
                clip: true
                spacing: App.theme.spacingSmall
                topMargin: App.theme.spacingMedium
                bottomMargin: App.theme.spacingMedium
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                header: Item {
                    width: list.width
                    height: summary.height + 8
                    Rectangle {
                        id: summary
                        objectName: "inventorySummary"
                        width: Math.min(list.width - 24, 880)
                        x: (list.width - width) / 2
                        height: 72
                        radius: 12
                        color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.12)
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: App.theme.spacingLarge
                            anchors.rightMargin: App.theme.spacingLarge
                            spacing: 14
                            MaterialIcon {
                                name: "inventory"
                                size: 26
                                color: App.theme.primary
                            }
                            Label {
                                Layout.fillWidth: true
                                text: vm.appliedSearch.length > 0 ? qsTr("Stock dos produtos encontrados")
                                                                  : qsTr("Quantidade geral em stock")
                                color: App.theme.onSurface
                                font.pixelSize: App.theme.fontEmphasis
                                font.weight: Font.DemiBold
                                wrapMode: Text.Wrap
                            }
                            Label {
                                objectName: "inventoryTotal"
                                text: vm.total
                                color: App.theme.primary
                                font.pixelSize: 24
                                font.weight: Font.Bold
                            }
                        }
                    }
                }

                delegate: StockListCard {
                    id: row
                    required property string productId
                    required property string name
                    required property string unit
                    required property string quantity

                    objectName: "inventoryRow:" + name
                    width: Math.min(list.width - 24, 880)
                    x: (list.width - width) / 2
                    iconName: "inventory"
                    title: name
                    subtitle: qsTr("Stock disponível") + (unit.length > 0 ? " · " + unit : "")
                    onClicked: App.router.go("/inventory/product/" + productId)

                    Label {
                        objectName: "quantity:" + row.name
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.quantity
                        color: row.quantity.startsWith("-") ? "#D32F2F" : App.theme.onSurface
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }

    AccountDialog {
        id: adjustDialog
        objectName: "adjustDialog"
        title: qsTr("Ajustar stock")
        preferredWidth: 440
        acceptText: qsTr("Confirmar")
        // Confirmed before the search typed is read, the dialog waits for
        // it: its first match, not the product chosen before, is the one
        // taken. Closed meanwhile, it takes none. What is missing or
        // refused stays in the form with why under it, never a dead button.
        closesOnAccept: false
        busy: vm.busy
        onAcceptRequested: product.whenSettled(() => {
            if (product.productId.length === 0)
                error = qsTr("Escolha um produto.")
            else if (quantity.text.trim().length === 0)
                error = qsTr("Informe a quantidade.")
            else if (reason.text.trim().length === 0)
                error = qsTr("Informe o motivo do ajuste.")
            else
                vm.adjust(product.productId, warehouse.currentValue, direction.value === "remove",
                          quantity.text, reason.text)
        })
        onAboutToHide: product.afterSettle = null

        function openFresh() {
            product.reset()
            warehouse.currentIndex = 0
            direction.value = "add"
            quantity.clear()
            reason.clear()
            open()
            product.searchField.forceActiveFocus()
        }

        AccountFieldLabel { text: qsTr("Produto") }
        ProductPicker {
            id: product
            Layout.fillWidth: true
            onProductIdChanged: adjustDialog.error = ""
            onSearchEdited: adjustDialog.error = ""
        }
        AccountFieldLabel { text: qsTr("Armazém") }
        ChoiceBox {
            id: warehouse
            objectName: "adjustWarehouse"
            Layout.fillWidth: true
            model: vm.warehouses
            textRole: "name"
            valueRole: "warehouseId"
            Accessible.name: qsTr("Armazém")
        }
        SegmentedChoice {
            id: direction
            objectName: "adjustDirection"
            Layout.fillWidth: true
            Layout.topMargin: 6
            accessibleName: qsTr("Operação")
            segments: [
                { value: "add", text: qsTr("Adicionar"), danger: false },
                { value: "remove", text: qsTr("Remover"), danger: true }
            ]
        }
        AccountFieldLabel { text: qsTr("Quantidade") }
        TextField {
            id: quantity
            objectName: "adjustQuantity"
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            selectByMouse: true
            Accessible.name: qsTr("Quantidade")
            onTextChanged: adjustDialog.error = ""
            onAccepted: adjustDialog.confirm()
        }
        AccountFieldLabel { text: qsTr("Motivo obrigatório") }
        TextField {
            id: reason
            objectName: "adjustReason"
            Layout.fillWidth: true
            selectByMouse: true
            Accessible.name: qsTr("Motivo obrigatório")
            onTextChanged: adjustDialog.error = ""
            onAccepted: adjustDialog.confirm()
        }
    }
}
