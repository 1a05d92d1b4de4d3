import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Inventory

// One product's stock: its card, the stock over all warehouses and its latest
// movements; with inventory.adjust, an adjustment in one active warehouse or
// a stock entry by barcode (with an optional expiry) into the primary one.
AppPage {
    id: page
    objectName: "InventoryProductPage"
    property string productId
    // Read again after every answer: the row's values change in place.
    property var product: null
    readonly property bool notFound: vm.ready && !vm.product.loading && !vm.product.failed && vm.product.count === 0

    title: product !== null ? product.name : notFound ? qsTr("Produto não encontrado") : qsTr("Stock do produto")
    showBack: true
    backFallback: "/inventory"

    ProductStockPageModel {
        id: vm
        services: App
        productId: page.productId
        onAdjustReady: adjustDialog.openFresh()
        // Each form stays open until its change is written or refused.
        onFormRefused: (message) => { adjustDialog.answer(message); entryDialog.answer(message) }
        onFormDone: { adjustDialog.answer(""); entryDialog.answer("") }
    }

    Connections {
        target: vm.product
        function onUpdated() { page.product = vm.product.count > 0 ? vm.product.get(0) : null }
    }

    AsyncLoadingPane {
        anchors.fill: parent
        visible: !vm.ready || vm.product.loading
    }
    AsyncErrorPane {
        anchors.fill: parent
        visible: vm.product.failed
        onRetry: vm.product.retry()
    }

    Column {
        objectName: "productNotFound"
        visible: page.notFound
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 14
        MaterialIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "inventory_2"
            size: 48
            color: App.theme.outline
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("Este produto não existe ou já não está disponível.")
            color: App.theme.onSurfaceVariant
            font.pixelSize: App.theme.fontEmphasis
        }
        FilledButton {
            objectName: "backToInventory"
            anchors.horizontalCenter: parent.horizontalCenter
            iconName: "arrow_back"
            text: qsTr("Voltar ao stock")
            Accessible.name: text
            onClicked: App.router.go("/inventory")
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        visible: page.product !== null
        contentHeight: content.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            width: Math.min(scroller.width - 32, 880)
            x: (scroller.width - width) / 2
            y: 16
            spacing: 0

            CardBackground {
                Layout.fillWidth: true
                implicitHeight: productRow.implicitHeight + 28
                RowLayout {
                    id: productRow
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: App.theme.spacingLarge
                    Rectangle {
                        implicitWidth: 72
                        implicitHeight: 72
                        radius: 8
                        clip: true
                        color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.10)
                        MaterialIcon {
                            anchors.centerIn: parent
                            visible: picture.shown !== "picture"
                            name: "inventory_2"
                            size: 32
                            color: App.theme.primary
                        }
                        // The program's own pictures (the demonstration's) as well as files.
                        ProductImage {
                            id: picture
                            anchors.fill: parent
                            visible: shown === "picture"
                            imagePath: page.product !== null ? page.product.imagePath : ""
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            objectName: "productName"
                            Layout.fillWidth: true
                            text: page.product !== null ? page.product.name : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 20
                            font.weight: Font.Bold
                            color: App.theme.onSurface
                            wrapMode: Text.Wrap
                        }
                        Label {
                            Layout.fillWidth: true
                            text: qsTr("Stock do produto")
                            color: App.theme.onSurfaceVariant
                        }
                    }
                    Button {
                        objectName: "openProductButton"
                        flat: true
                        text: qsTr("Abrir ficha")
                        Accessible.name: text
                        onClicked: App.router.go("/products/" + page.productId)
                    }
                }
            }

            PermissionBuilder {
                Layout.fillWidth: true
                Layout.topMargin: 14
                permission: "inventory.adjust"
                content: Component {
                    Flow {
                        spacing: 10
                        FilledButton {
                            objectName: "addEntryButton"
                            enabled: !vm.busy
                            iconName: "add_box"
                            text: qsTr("Adicionar entrada")
                            Accessible.name: text
                            onClicked: entryDialog.openFresh()
                        }
                        FilledButton {
                            objectName: "adjustStockButton"
                            enabled: !vm.busy
                            iconName: "tune"
                            text: qsTr("Ajustar stock")
                            Accessible.name: text
                            onClicked: vm.prepareAdjust()
                        }
                    }
                }
            }

            Label {
                Layout.topMargin: App.theme.spacingWide
                text: qsTr("Quantidade disponível")
                font.pixelSize: App.theme.fontSubtitle
                font.weight: Font.DemiBold
                color: App.theme.onSurface
            }
            StockListCard {
                Layout.fillWidth: true
                Layout.topMargin: App.theme.spacingSmall
                iconName: "inventory"
                title: qsTr("Stock disponível")
                hoverEnabled: false
                Label {
                    objectName: "productStock"
                    anchors.verticalCenter: parent.verticalCenter
                    text: vm.stock + (page.product !== null && page.product.unit.length > 0 ? " " + page.product.unit : "")
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    color: vm.stock.startsWith("-") ? "#D32F2F" : App.theme.onSurface
                }
            }

            Label {
                Layout.topMargin: App.theme.spacingWide
                text: qsTr("Movimentos recentes")
                font.pixelSize: App.theme.fontSubtitle
                font.weight: Font.DemiBold
                color: App.theme.onSurface
            }
            CardBackground {
                Layout.fillWidth: true
                Layout.topMargin: App.theme.spacingSmall
                implicitHeight: movementColumn.implicitHeight + 8
                Column {
                    id: movementColumn
                    x: 0
                    y: 4
                    width: parent.width
                    Label {
                        objectName: "noMovements"
                        visible: vm.movements.count === 0
                        width: parent.width
                        padding: 14
                        text: qsTr("Ainda não existem movimentos.")
                        color: App.theme.onSurfaceVariant
                    }
                    Repeater {
                        model: vm.movements
                        delegate: Item {
                            id: movement
                            required property int index
                            required property string movementType
                            required property var reason
                            required property string warehouse
                            required property string when
                            required property string quantity
                            required property bool incoming
                            readonly property color tone: incoming ? "#2E7D32" : "#D32F2F"
                            objectName: "movement:" + index
                            width: movementColumn.width
                            height: 60
                            RowLayout {
                                anchors.fill: parent
                                anchors.leftMargin: 14
                                anchors.rightMargin: 14
                                spacing: App.theme.spacingMedium
                                MaterialIcon {
                                    name: movement.incoming ? "arrow_downward" : "arrow_upward"
                                    color: movement.tone
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 0
                                    Label {
                                        Layout.fillWidth: true
                                        text: PlatformControls.statusLabel(App.theme.language, movement.movementType)
                                        font.weight: Font.DemiBold
                                        color: App.theme.onSurface
                                        elide: Text.ElideRight
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        text: movement.when + " · " + movement.warehouse + " · "
                                              + (movement.reason === undefined ? qsTr("Sem observação") : movement.reason)
                                        textFormat: Text.PlainText
                                        font.pixelSize: App.theme.fontSmall
                                        color: App.theme.onSurfaceVariant
                                        elide: Text.ElideRight
                                    }
                                }
                                Label {
                                    objectName: "movementQuantity:" + movement.index
                                    text: movement.quantity
                                    font.weight: Font.Bold
                                    color: movement.tone
                                }
                            }
                            Rectangle {
                                visible: movement.index > 0
                                anchors.top: parent.top
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.leftMargin: 14
                                anchors.rightMargin: 14
                                height: 1
                                color: App.theme.outlineVariant
                            }
                        }
                    }
                }
            }
        }
    }

    AccountDialog {
        id: adjustDialog
        objectName: "productAdjustDialog"
        title: qsTr("Ajustar") + " " + (page.product !== null ? page.product.name : "")
        preferredWidth: 440
        acceptText: qsTr("Confirmar")
        acceptEnabled: quantity.text.trim().length > 0 && reason.text.trim().length > 0 && !vm.busy
        closesOnAccept: false
        busy: vm.busy
        onAcceptRequested: vm.adjust(warehouse.currentValue, operation.value, quantity.text, reason.text)

        function openFresh() {
            warehouse.currentIndex = 0
            operation.value = "add"
            quantity.clear()
            reason.clear()
            open()
            quantity.forceActiveFocus()
        }

        AccountFieldLabel { text: qsTr("Armazém") }
        ChoiceBox {
            id: warehouse
            objectName: "productAdjustWarehouse"
            Layout.fillWidth: true
            model: vm.warehouses
            textRole: "name"
            valueRole: "warehouseId"
            Accessible.name: qsTr("Armazém")
        }
        AccountFieldLabel { text: qsTr("Operação") }
        SegmentedChoice {
            id: operation
            objectName: "productAdjustOperation"
            Layout.fillWidth: true
            accessibleName: qsTr("Operação")
            segments: [
                { value: "add", text: qsTr("Adicionar"), danger: false },
                { value: "remove", text: qsTr("Remover"), danger: true },
                { value: "set", text: qsTr("Definir quantidade"), danger: false }
            ]
        }
        AccountFieldLabel { text: qsTr("Quantidade") }
        TextField {
            id: quantity
            objectName: "productAdjustQuantity"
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
            objectName: "productAdjustReason"
            Layout.fillWidth: true
            selectByMouse: true
            Accessible.name: qsTr("Motivo obrigatório")
            onAccepted: adjustDialog.confirm()
        }
    }

    AccountDialog {
        id: entryDialog
        objectName: "entryDialog"
        property var expiry: null
        title: qsTr("Adicionar entrada de stock")
        preferredWidth: 440
        acceptText: qsTr("Adicionar")
        acceptEnabled: barcode.text.trim().length > 0 && entryQuantity.text.trim().length > 0 && !vm.busy
        closesOnAccept: false
        busy: vm.busy
        onAcceptRequested: vm.addEntry(barcode.text, entryQuantity.text, expiry === null ? "" : isoDay(expiry))

        function openFresh() {
            barcode.clear()
            entryQuantity.clear()
            expiry = null
            open()
            barcode.forceActiveFocus()
        }
        function isoDay(d) {
            return d.getFullYear() + "-" + String(d.getMonth() + 1).padStart(2, "0") + "-" + String(d.getDate()).padStart(2, "0")
        }

        AccountFieldLabel { text: qsTr("Código de barras") }
        TextField {
            id: barcode
            objectName: "entryBarcode"
            Layout.fillWidth: true
            selectByMouse: true
            Accessible.name: qsTr("Código de barras")
            onTextChanged: entryDialog.error = ""
            onAccepted: entryDialog.confirm()
        }
        AccountFieldLabel { text: qsTr("Quantidade") }
        TextField {
            id: entryQuantity
            objectName: "entryQuantity"
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            selectByMouse: true
            Accessible.name: qsTr("Quantidade")
            onTextChanged: entryDialog.error = ""
            onAccepted: entryDialog.confirm()
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 6
            spacing: App.theme.spacingSmall
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    text: qsTr("Validade")
                    color: App.theme.onSurface
                }
                Label {
                    objectName: "entryExpiry"
                    text: entryDialog.expiry === null ? qsTr("Não definida")
                                                      : Qt.formatDate(entryDialog.expiry, "dd/MM/yyyy")
                    color: App.theme.onSurfaceVariant
                    font.pixelSize: App.theme.fontSmall
                }
            }
            AdaptiveIconButton {
                round: true
                objectName: "clearExpiry"
                visible: entryDialog.expiry !== null
                iconName: "clear"
                tooltip: qsTr("Sem validade")
                onClicked: entryDialog.expiry = null
            }
            AdaptiveIconButton {
                round: true
                objectName: "pickExpiry"
                iconName: "calendar_today"
                tooltip: qsTr("Escolher validade")
                onClicked: {
                    expiryPicker.selectedDate = entryDialog.expiry !== null ? entryDialog.expiry : new Date()
                    expiryPicker.open()
                }
            }
        }
    }

    DatePickerDialog {
        id: expiryPicker
        objectName: "expiryPicker"
        from: new Date(2000, 0, 1)
        to: new Date(2100, 0, 1)
        onPicked: function(day) { entryDialog.expiry = day }
    }
}
