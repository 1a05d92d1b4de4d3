import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Warehouses

// "Armazéns": the shop's warehouses with the stock each holds. New ones start
// inactive (a depot that can send and receive transfers); activating one
// makes it the shop's only active, primary warehouse. A tap shows and adds
// its locations. Every change needs inventory.adjust.
AppPage {
    id: page
    objectName: "WarehousesPage"
    title: qsTr("Armazéns")
    showBack: true
    backFallback: "/inventory"

    readonly property bool adjusts: App.permissions.codes.indexOf("inventory.adjust") >= 0

    WarehousesPageModel {
        id: vm
        services: App
        // Each form stays open until its change is written or refused.
        onFormRefused: (message) => {
            newDialog.answer(message)
            editDialog.answer(message)
            locationsDialog.answer(message)
        }
        onFormDone: {
            newDialog.answer("")
            editDialog.answer("")
            locationsDialog.answer("")
        }
    }

    actions: [
        FilledButton {
            objectName: "newWarehouseButton"
            visible: page.adjusts
            enabled: vm.ready && !vm.busy
            iconName: "add"
            text: qsTr("Novo")
            Accessible.name: qsTr("Novo armazém")
            onClicked: newDialog.openFresh()
        }
    ]

    StockListStates {
        anchors.fill: parent
        model: vm.warehouses
        waiting: !vm.ready
        emptyIcon: "warehouse"
        emptyText: qsTr("Ainda não existem armazéns.")
    }

    ListView {
        id: list
        objectName: "warehousesList"
        anchors.fill: parent
        visible: vm.warehouses.count > 0
        model: vm.warehouses
        clip: true
        spacing: App.theme.spacingSmall
        topMargin: App.theme.spacingMedium
        bottomMargin: App.theme.spacingMedium
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        // A file an older version left with several active warehouses: the
        // shop works with one, and which one is the owner's choice.
        header: Item {
            width: list.width
            height: vm.activeCount > 1 ? severalNote.implicitHeight + 12 : 0
            visible: vm.activeCount > 1
            Label {
                id: severalNote
                objectName: "severalActiveNote"
                width: Math.min(list.width - 24, 880)
                x: (list.width - width) / 2
                wrapMode: Text.WordWrap
                color: App.theme.error
                text: qsTr("Há %1 armazéns ativos, mas a loja trabalha com um só. Escolha o principal com «Tornar principal» no menu dele: os outros ficam inativos.").arg(vm.activeCount)
            }
        }

        delegate: StockListCard {
            id: row
            required property string warehouseId
            required property string name
            required property string code
            required property int active
            required property int primary
            required property int productCount
            required property string stock

            objectName: "warehouseRow:" + code
            width: Math.min(list.width - 24, 880)
            x: (list.width - width) / 2
            iconName: active ? "check_circle" : "warehouse"
            iconColor: active ? "#2E7D32" : App.theme.onSurfaceVariant
            title: name
            subtitle: code + " · " + (productCount === 1 ? qsTr("%1 produto") : qsTr("%1 produtos")).arg(productCount) + " · " + qsTr("Stock: %1").arg(stock)
            onClicked: locationsDialog.openFor(warehouseId, name)

            // The primary one is where the point of sale, the till and purchases work.
            StatusChip {
                objectName: "warehouseState:" + row.code
                anchors.verticalCenter: parent.verticalCenter
                text: row.primary ? qsTr("Principal") : row.active ? qsTr("Ativo") : qsTr("Inativo")
                iconName: row.active ? "check" : ""
                tone: row.active ? "#2E7D32" : App.theme.onSurfaceVariant
            }
            AdaptiveIconButton {
                round: true
                objectName: "warehouseMenuButton:" + row.code
                visible: page.adjusts
                anchors.verticalCenter: parent.verticalCenter
                iconName: "more_vert"
                tooltip: qsTr("Ações do armazém")
                accessibleName: qsTr("Ações do armazém") + ": " + row.name
                onClicked: menu.popup(this, width - menu.width, height)
            }

            Menu {
                id: menu
                objectName: "warehouseMenu:" + row.code
                MenuItem {
                    objectName: "activate:" + row.code
                    // Also on an active one while others are active too.
                    visible: !row.active || vm.activeCount > 1
                    height: visible ? implicitHeight : 0
                    text: row.active ? qsTr("Tornar principal") : qsTr("Ativar")
                    onTriggered: vm.activate(row.warehouseId)
                }
                MenuItem {
                    objectName: "deactivate:" + row.code
                    visible: row.active
                    height: visible ? implicitHeight : 0
                    text: qsTr("Desativar")
                    onTriggered: deactivateDialog.openFor(row.warehouseId)
                }
                MenuItem {
                    objectName: "edit:" + row.code
                    text: qsTr("Editar")
                    onTriggered: editDialog.openFor(row.warehouseId, row.name, row.code)
                }
                MenuItem {
                    id: deleteItem
                    objectName: "delete:" + row.code
                    text: qsTr("Apagar")
                    onTriggered: deleteDialog.openFor(row.warehouseId, row.name)
                    contentItem: Label {
                        text: deleteItem.text
                        color: "#D32F2F"
                        font: deleteItem.font
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }

    AccountDialog {
        id: newDialog
        objectName: "newWarehouseDialog"
        title: qsTr("Novo armazém")
        preferredWidth: 420
        acceptText: qsTr("Salvar")
        acceptEnabled: newName.text.trim().length > 0 && newCode.text.trim().length > 0 && !vm.busy
        closesOnAccept: false
        busy: vm.busy
        onAcceptRequested: vm.createWarehouse(newName.text, newCode.text)

        function openFresh() {
            newName.clear()
            newCode.clear()
            open()
            newName.forceActiveFocus()
        }

        Label {
            Layout.fillWidth: true
            text: qsTr("O novo armazém começa inativo: pode receber e enviar transferências sem mudar o armazém ativo das vendas.")
            wrapMode: Text.Wrap
            color: App.theme.onSurfaceVariant
            font.pixelSize: App.theme.fontSmall
        }
        AccountFieldLabel { text: qsTr("Nome") }
        TextField {
            id: newName
            objectName: "newWarehouseName"
            Layout.fillWidth: true
            maximumLength: 160
            selectByMouse: true
            Accessible.name: qsTr("Nome")
            onTextChanged: newDialog.error = ""
            onAccepted: newDialog.confirm()
        }
        AccountFieldLabel { text: qsTr("Código") }
        TextField {
            id: newCode
            objectName: "newWarehouseCode"
            Layout.fillWidth: true
            maximumLength: 32
            selectByMouse: true
            Accessible.name: qsTr("Código")
            onTextChanged: newDialog.error = ""
            onAccepted: newDialog.confirm()
        }
    }

    AccountDialog {
        id: editDialog
        objectName: "editWarehouseDialog"
        property string warehouseId
        title: qsTr("Editar armazém")
        preferredWidth: 420
        acceptText: qsTr("Salvar")
        acceptEnabled: editName.text.trim().length > 0 && editCode.text.trim().length > 0
        closesOnAccept: false
        busy: vm.busy
        onAcceptRequested: vm.updateWarehouse(warehouseId, editName.text, editCode.text)

        function openFor(id, name, code) {
            warehouseId = id
            editName.text = name
            editCode.text = code
            open()
            editName.forceActiveFocus()
        }

        AccountFieldLabel { text: qsTr("Nome") }
        TextField {
            id: editName
            objectName: "editWarehouseName"
            Layout.fillWidth: true
            maximumLength: 160
            selectByMouse: true
            Accessible.name: qsTr("Nome")
            onTextChanged: editDialog.error = ""
            onAccepted: editDialog.confirm()
        }
        AccountFieldLabel { text: qsTr("Código") }
        TextField {
            id: editCode
            objectName: "editWarehouseCode"
            Layout.fillWidth: true
            maximumLength: 32
            selectByMouse: true
            Accessible.name: qsTr("Código")
            onTextChanged: editDialog.error = ""
            onAccepted: editDialog.confirm()
        }
    }

    AccountDialog {
        id: deactivateDialog
        objectName: "deactivateWarehouseDialog"
        property string warehouseId
        title: qsTr("Desativar armazém?")
        preferredWidth: 420
        acceptText: qsTr("Desativar")
        acceptDanger: true

        function openFor(id) {
            warehouseId = id
            open()
        }
        onSubmitted: vm.deactivate(warehouseId)

        Label {
            Layout.fillWidth: true
            text: qsTr("Nenhuma venda, compra ou entrada de stock poderá ser realizada até outro armazém ser ativado.")
            wrapMode: Text.Wrap
            color: App.theme.onSurface
        }
    }

    AccountDialog {
        id: deleteDialog
        objectName: "deleteWarehouseDialog"
        property string warehouseId
        property string warehouseName
        title: qsTr("Apagar armazém?")
        preferredWidth: 420
        acceptText: qsTr("Apagar")
        acceptDanger: true

        function openFor(id, name) {
            warehouseId = id
            warehouseName = name
            open()
        }
        onSubmitted: vm.deleteWarehouse(warehouseId)

        Label {
            objectName: "deleteWarehouseText"
            Layout.fillWidth: true
            text: qsTr("O armazém %1 só será apagado se não possuir stock nem operações.").arg(deleteDialog.warehouseName)
            wrapMode: Text.Wrap
            color: App.theme.onSurface
        }
    }

    AccountDialog {
        id: locationsDialog
        objectName: "locationsDialog"
        property string warehouseId
        property string warehouseName
        title: qsTr("Localizações") + " · " + warehouseName
        preferredWidth: 520
        acceptText: qsTr("Adicionar")
        acceptIcon: "\ue145"
        acceptEnabled: page.adjusts && locationCode.text.trim().length > 0 && !vm.busy
        closesOnAccept: false
        busy: vm.busy
        onAcceptRequested: vm.addLocation(warehouseId, locationCode.text, aisle.text, shelf.text, position.text)

        function openFor(id, name) {
            warehouseId = id
            warehouseName = name
            locationCode.clear()
            aisle.clear()
            shelf.clear()
            position.clear()
            vm.showLocations(id)
            open()
            if (page.adjusts)
                locationCode.forceActiveFocus()
        }

        Label {
            objectName: "noLocations"
            Layout.fillWidth: true
            visible: vm.locations.empty
            text: qsTr("Nenhuma localização registada.")
            color: App.theme.onSurfaceVariant
        }
        Repeater {
            model: vm.locations
            delegate: ColumnLayout {
                required property string code
                required property string detail
                objectName: "location:" + code
                Layout.fillWidth: true
                spacing: 0
                Label {
                    Layout.fillWidth: true
                    text: parent.code
                    font.weight: Font.DemiBold
                    color: App.theme.onSurface
                    elide: Text.ElideRight
                }
                Label {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: parent.detail
                    color: App.theme.onSurfaceVariant
                    font.pixelSize: App.theme.fontSmall
                    elide: Text.ElideRight
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 6
            visible: page.adjusts
            height: 1
            color: App.theme.outlineVariant
        }
        AccountFieldLabel {
            visible: page.adjusts
            text: qsTr("Código (ex.: A-03-04)")
        }
        TextField {
            id: locationCode
            objectName: "locationCode"
            visible: page.adjusts
            Layout.fillWidth: true
            maximumLength: 40
            selectByMouse: true
            Accessible.name: qsTr("Código (ex.: A-03-04)")
            onTextChanged: locationsDialog.error = ""
            onAccepted: locationsDialog.confirm()
        }
        GridLayout {
            visible: page.adjusts
            Layout.fillWidth: true
            columns: 3
            columnSpacing: App.theme.spacingSmall
            rowSpacing: 2
            AccountFieldLabel { text: qsTr("Corredor") }
            AccountFieldLabel { text: qsTr("Prateleira") }
            AccountFieldLabel { text: qsTr("Posição") }
            TextField {
                id: aisle
                objectName: "locationAisle"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                selectByMouse: true
                Accessible.name: qsTr("Corredor")
            }
            TextField {
                id: shelf
                objectName: "locationShelf"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                selectByMouse: true
                Accessible.name: qsTr("Prateleira")
            }
            TextField {
                id: position
                objectName: "locationPosition"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                selectByMouse: true
                Accessible.name: qsTr("Posição")
            }
        }
    }
}
