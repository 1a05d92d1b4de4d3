import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Inventory

// "Inventário físico": the shop's stock counts, latest first; "Iniciar"
// takes a snapshot of one warehouse and opens the new count.
AppPage {
    id: page
    objectName: "StockCountsPage"
    title: qsTr("Inventário físico")
    showBack: true
    backFallback: "/inventory"

    StockCountsPageModel {
        id: vm
        services: App
        onNewCountReady: startDialog.openFresh()
        onCountCreated: function(countId) { App.router.go("/inventory/counts/" + countId) }
    }

    actions: [
        FilledButton {
            objectName: "startCountButton"
            enabled: vm.ready && !vm.busy
            iconName: "add"
            text: qsTr("Iniciar")
            Accessible.name: qsTr("Iniciar inventário")
            onClicked: vm.prepareNewCount()
        }
    ]

    StockListStates {
        anchors.fill: parent
        model: vm.counts
        waiting: !vm.ready
        emptyIcon: "checklist"
        emptyText: qsTr("Ainda não existem inventários.")
        actionText: qsTr("Iniciar inventário")
        onAction: vm.prepareNewCount()
    }

    ListView {
        id: list
        objectName: "countsList"
        anchors.fill: parent
        visible: vm.counts.count > 0
        model: vm.counts
        clip: true
        spacing: App.theme.spacingSmall
        topMargin: App.theme.spacingMedium
        bottomMargin: App.theme.spacingMedium
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        delegate: StockListCard {
            required property string countId
            required property string documentNumber
            required property string status
            required property string warehouse

            objectName: "countRow:" + documentNumber
            width: Math.min(list.width - 24, 880)
            x: (list.width - width) / 2
            iconName: "checklist"
            title: documentNumber
            subtitle: PlatformControls.statusLabel(App.theme.language, status) + " · " + warehouse
            onClicked: App.router.go("/inventory/counts/" + countId)

            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron_right"
                color: App.theme.onSurfaceVariant
            }
        }
    }

    AccountDialog {
        id: startDialog
        objectName: "startCountDialog"
        title: qsTr("Iniciar inventário")
        preferredWidth: 420
        acceptText: qsTr("Criar snapshot")
        acceptEnabled: !vm.busy

        function openFresh() {
            warehouse.currentIndex = 0
            open()
        }
        onSubmitted: vm.createCount(warehouse.currentValue)

        Label {
            Layout.fillWidth: true
            text: qsTr("Guarda o stock de cada produto neste armazém; conte as prateleiras e registe cada quantidade.")
            wrapMode: Text.Wrap
            color: App.theme.onSurfaceVariant
            font.pixelSize: App.theme.fontSmall
        }
        AccountFieldLabel { text: qsTr("Armazém") }
        ChoiceBox {
            id: warehouse
            objectName: "countWarehouse"
            Layout.fillWidth: true
            model: vm.warehouses
            textRole: "name"
            valueRole: "warehouseId"
            Accessible.name: qsTr("Armazém")
        }
    }
}
