import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Products

// One product in six tabs: overview, stock per warehouse, movements,
// purchases, sales and history; its stock is set, its barcodes' expiry
// changed, its picture added and the product archived from here.
AppPage {
    id: page
    objectName: "ProductDetailPage"
    property string productId
    title: detail.state === ProductDetailModel.Ready ? detail.name : qsTr("Produto")
    showBack: true
    backFallback: "/products"

    readonly property var codes: App.permissions.codes
    readonly property bool canUpdate: codes.indexOf("products.update") >= 0
    readonly property bool canDelete: codes.indexOf("products.delete") >= 0
    readonly property bool canAdjust: codes.indexOf("inventory.adjust") >= 0

    ProductDetailModel {
        id: detail
        services: App
        productId: page.productId
        onArchived: App.router.go("/products")
        onFormRefused: (message) => quantityDialog.answer(message)
        onFormDone: quantityDialog.answer("")
    }

    actions: [
        AdaptiveIconButton {
            objectName: "editProductButton"
            visible: page.canUpdate && detail.state === ProductDetailModel.Ready
            tooltip: qsTr("Editar produto")
            contentItem: Item { MaterialIcon { anchors.centerIn: parent; name: "edit"; size: 20 } }
            onClicked: App.router.go("/products/" + page.productId + "/edit")
        },
        AdaptiveIconButton {
            objectName: "removeProductButton"
            visible: page.canDelete && detail.state === ProductDetailModel.Ready
            destructive: true
            tooltip: qsTr("Remover produto")
            contentItem: Item { MaterialIcon { anchors.centerIn: parent; name: "delete"; size: 20; color: "#D32F2F" } }
            onClicked: {
                archiveDialog.message = qsTr("%1 será arquivado. O histórico de stock, compras e vendas será preservado.").arg(detail.name)
                archiveDialog.open()
            }
        }
    ]

    AsyncLoadingPane {
        anchors.fill: parent
        visible: detail.state === ProductDetailModel.Loading
    }
    AsyncErrorPane {
        anchors.fill: parent
        visible: detail.state === ProductDetailModel.Failed
        onRetry: detail.reload()
    }
    NotFoundPane {
        objectName: "productNotFound"
        anchors.fill: parent
        visible: detail.state === ProductDetailModel.NotFound
        message: qsTr("Produto não encontrado.")
        backText: qsTr("Voltar aos produtos")
        backPath: "/products"
    }

    ColumnLayout {
        anchors.fill: parent
        visible: detail.state === ProductDetailModel.Ready
        spacing: 0

        TabBar {
            id: tabs
            objectName: "detailTabs"
            // A reader announces the row of tabs by the page it switches.
            Accessible.name: page.title
            Layout.fillWidth: true
            Repeater {
                model: ["Visão geral", "Stock", "Movimentos", "Compras", "Vendas", "Histórico"]
                delegate: TabButton {
                    required property string modelData
                    objectName: "tab:" + modelData
                    // Each tab at least as wide as its title: on a narrow
                    // window the bar scrolls rather than cutting the titles.
                    width: Math.max(implicitWidth, tabs.parent.width / 6)
                    text: qsTr(modelData)
                    font.capitalization: Font.MixedCase
                    Accessible.name: text
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex

            // Overview.
            Flickable {
                id: overview
                clip: true
                contentWidth: width
                contentHeight: overviewColumn.implicitHeight + 32
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                ColumnLayout {
                    id: overviewColumn
                    x: 16
                    y: 16
                    width: Math.min(overview.width - 32, 760)
                    spacing: App.theme.spacingMedium

                    Pane {
                        Layout.fillWidth: true
                        padding: App.theme.spacingLarge
                        background: CardBackground {}
                        ColumnLayout {
                            width: parent.width
                            spacing: 10
                            ProductImage {
                                objectName: "detailPicture"
                                visible: detail.imagePath.length > 0
                                Layout.fillWidth: true
                                Layout.preferredHeight: 180
                                imagePath: detail.imagePath
                                fit: "contain"
                                radius: 8
                            }
                            DetailLine { label: qsTr("Preço de venda"); value: detail.salePriceText; valueName: "detailSalePrice" }
                            DetailLine { label: qsTr("Custo"); value: detail.costText; valueName: "detailCost" }
                            DetailLine { label: qsTr("Código de barras"); value: detail.barcodesText; valueName: "detailBarcodes" }
                            Repeater {
                                model: detail.barcodes
                                delegate: RowLayout {
                                    id: tile
                                    required property string barcodeId
                                    required property string barcode
                                    required property string quantityText
                                    required property string expiryText
                                    required property string expiryIso
                                    Layout.fillWidth: true
                                    spacing: App.theme.spacingSmall
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 0
                                        Label {
                                            Layout.fillWidth: true
                                            text: qsTr("Validade") + " · " + tile.barcode
                                            color: App.theme.onSurface
                                            elide: Text.ElideRight
                                        }
                                        Label {
                                            Layout.fillWidth: true
                                            text: qsTr("Quantidade:") + " " + tile.quantityText
                                            color: App.theme.onSurfaceVariant
                                            font.pixelSize: App.theme.fontSmall
                                            elide: Text.ElideRight
                                        }
                                    }
                                    Label {
                                        objectName: "barcodeExpiry:" + tile.barcode
                                        text: tile.expiryText.length > 0 ? tile.expiryText : qsTr("Não definida")
                                        color: App.theme.onSurfaceVariant
                                    }
                                    IconAction {
                                        objectName: "barcodeExpiryButton:" + tile.barcode
                                        visible: page.canUpdate
                                        icon_: "calendar_today"
                                        label: qsTr("Alterar validade")
                                        onClicked: {
                                            expiryPicker.barcodeId = tile.barcodeId
                                            expiryPicker.selectedDate = tile.expiryIso.length > 0 ? new Date(tile.expiryIso + "T00:00:00") : new Date()
                                            expiryPicker.open()
                                        }
                                    }
                                }
                            }
                            Rectangle { Layout.fillWidth: true; height: 1; color: App.theme.divider }
                            RowLayout {
                                Layout.fillWidth: true
                                Label {
                                    Layout.fillWidth: true
                                    text: qsTr("Quantidade disponível")
                                    color: App.theme.onSurface
                                }
                                Label {
                                    objectName: "detailTotalQuantity"
                                    text: detail.totalQuantityText
                                    font.bold: true
                                    font.pixelSize: App.theme.fontSubtitle
                                    color: App.theme.onSurface
                                }
                            }
                        }
                    }

                    Button {
                        objectName: "attachImageButton"
                        visible: page.canUpdate
                        flat: false
                        highlighted: false
                        text: qsTr("Imagem")
                        icon.source: ""
                        font.capitalization: Font.MixedCase
                        enabled: !detail.busy
                        Accessible.name: text
                        contentItem: Row {
                            spacing: App.theme.spacingSmall
                            MaterialIcon { name: "image"; size: 18; color: App.theme.primary; anchors.verticalCenter: parent.verticalCenter }
                            Label { text: qsTr("Imagem"); color: App.theme.primary; font.weight: Font.Medium; anchors.verticalCenter: parent.verticalCenter }
                        }
                        onClicked: detail.attachImage(qsTr("Adicionar imagem do produto"),
                                                      [qsTr("Imagens") + " (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"])
                    }

                    Pane {
                        visible: detail.serials.count > 0
                        Layout.fillWidth: true
                        padding: App.theme.spacingMedium
                        background: CardBackground {}
                        ColumnLayout {
                            width: parent.width
                            Repeater {
                                model: detail.serials
                                delegate: ColumnLayout {
                                    required property string serial
                                    required property string subtitle
                                    Layout.fillWidth: true
                                    spacing: 0
                                    Label { text: serial; color: App.theme.onSurface }
                                    Label { text: qsTr(subtitle); color: App.theme.onSurfaceVariant; font.pixelSize: App.theme.fontSmall }
                                }
                            }
                        }
                    }
                }
            }

            // Stock per warehouse.
            ListView {
                id: stockList
                objectName: "stockList"
                clip: true
                spacing: App.theme.spacingSmall
                model: detail.stock
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                header: Label {
                    width: stockList.width
                    text: qsTr("Quantidade atual")
                    font.pixelSize: App.theme.fontHeadline
                    font.weight: Font.Medium
                    color: App.theme.onSurface
                    leftPadding: App.theme.spacingLarge
                    topPadding: App.theme.spacingLarge
                    bottomPadding: App.theme.spacingMedium
                }
                delegate: Item {
                    id: stockRow
                    required property string warehouseId
                    required property string name
                    required property string quantityText
                    required property var quantityMilli
                    width: stockList.width
                    height: 72
                    CardBackground {
                        x: 16
                        width: parent.width - 32
                        height: parent.height
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: App.theme.spacingMedium
                            anchors.rightMargin: App.theme.spacingSmall
                            spacing: App.theme.spacingMedium
                            Rectangle {
                                Layout.preferredWidth: 40
                                Layout.preferredHeight: 40
                                radius: 20
                                color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.14)
                                MaterialIcon { anchors.centerIn: parent; name: "warehouse"; size: 20; color: App.theme.primary }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                Label { Layout.fillWidth: true; text: stockRow.name; color: App.theme.onSurface; elide: Text.ElideRight; font.weight: Font.Medium }
                                Label {
                                    Layout.fillWidth: true
                                    text: qsTr("Saldo calculado pelos movimentos")
                                    color: App.theme.onSurfaceVariant
                                    font.pixelSize: App.theme.fontCaption
                                    elide: Text.ElideRight
                                }
                            }
                            Label {
                                objectName: "stockQuantity:" + stockRow.name
                                text: stockRow.quantityText
                                font.bold: true
                                font.pixelSize: App.theme.fontSubtitle
                                color: App.theme.onSurface
                            }
                            IconAction {
                                objectName: "editQuantity:" + stockRow.name
                                visible: page.canAdjust
                                icon_: "edit"
                                label: qsTr("Editar quantidade")
                                onClicked: quantityDialog.ask(stockRow.warehouseId, stockRow.name, Number(stockRow.quantityMilli), stockRow.quantityText)
                            }
                        }
                    }
                }
            }

            DetailList {
                objectName: "movementsList"
                model: detail.movements
                emptyText: qsTr("Ainda não existem movimentos.")
                onNearEnd: detail.loadMoreMovements()
                delegate: DetailRow {
                    required property string movementId
                    required property string movementType
                    required property string reason
                    required property string quantityText
                    required property bool incoming
                    objectName: "movement:" + movementId
                    icon_: incoming ? "arrow_downward" : "arrow_upward"
                    tint: incoming ? "#2E7D32" : "#D32F2F"
                    title: PlatformControls.statusLabel(App.theme.language, movementType)
                    subtitle: reason
                    trailing: quantityText
                }
            }

            DetailList {
                objectName: "purchasesList"
                model: detail.purchases
                emptyText: qsTr("Ainda não existem compras.")
                delegate: DetailRow {
                    required property string documentNumber
                    required property string timeText
                    required property string detailText
                    icon_: "local_shipping"
                    title: documentNumber
                    subtitle: timeText
                    trailing: detailText
                }
            }

            DetailList {
                objectName: "salesList"
                model: detail.sales
                emptyText: qsTr("Ainda não existem vendas.")
                delegate: DetailRow {
                    required property string documentNumber
                    required property string timeText
                    required property string detailText
                    objectName: "saleLine:" + documentNumber
                    icon_: "point_of_sale"
                    title: documentNumber
                    subtitle: timeText
                    trailing: detailText
                }
            }

            DetailList {
                objectName: "historyList"
                model: detail.history
                emptyText: qsTr("Ainda não existem registros.")
                delegate: DetailRow {
                    required property string action
                    required property string timeText
                    icon_: "history"
                    title: action
                    subtitle: timeText
                    trailing: ""
                }
            }
        }
    }

    component DetailLine: RowLayout {
        property string label
        property string value
        property string valueName
        Layout.fillWidth: true
        spacing: App.theme.spacingMedium
        Label { text: label; color: App.theme.onSurfaceVariant }
        Label {
            objectName: valueName
            Layout.fillWidth: true
            text: value
            color: App.theme.onSurface
            font.weight: Font.Medium
            horizontalAlignment: Text.AlignRight
            wrapMode: Text.WrapAnywhere
        }
    }

    component IconAction: AdaptiveIconButton {
        property string icon_
        property string label
        implicitWidth: 38
        focusPolicy: Qt.StrongFocus
        round: true
        tooltip: label
        iconName: icon_
        iconSize: 20
        iconColor: App.theme.primary
    }

    component DetailList: ListView {
        id: list
        property string emptyText
        signal nearEnd()
        clip: true
        spacing: 0
        topMargin: App.theme.spacingSmall
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        onContentYChanged: if (originY + contentHeight - contentY - height < 300) nearEnd()
        Label {
            anchors.centerIn: parent
            width: parent.width - 48
            visible: list.count === 0
            text: list.emptyText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: App.theme.onSurfaceVariant
        }
    }

    component DetailRow: Item {
        id: row
        property string icon_
        property color tint: App.theme.primary
        property string title
        property string subtitle
        property string trailing
        width: ListView.view ? ListView.view.width : 0
        height: 64
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: App.theme.spacingLarge
            anchors.rightMargin: App.theme.spacingLarge
            spacing: App.theme.spacingMedium
            MaterialIcon { name: row.icon_; size: 22; color: row.tint }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label { Layout.fillWidth: true; text: row.title; color: App.theme.onSurface; elide: Text.ElideRight }
                Label {
                    Layout.fillWidth: true
                    visible: row.subtitle.length > 0
                    text: row.subtitle
                    color: App.theme.onSurfaceVariant
                    font.pixelSize: App.theme.fontSmall
                    elide: Text.ElideRight
                }
            }
            Label { text: row.trailing; color: App.theme.onSurface; font.weight: Font.Medium }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            x: 16
            width: parent.width - 32
            height: 1
            color: App.theme.divider
        }
    }

    FormDialog {
        id: quantityDialog
        objectName: "setQuantityDialog"
        property string warehouseId
        property real shownMilli: 0
        title: qsTr("Definir quantidade atual")
        acceptText: qsTr("Aplicar ajuste")
        acceptObjectName: "setQuantityApply"
        // A refused quantity stays in the form with why under it.
        closesOnAccept: false
        busy: detail.busy
        onAcceptRequested: detail.setQuantity(warehouseId, shownMilli, newQuantity.text, reason.text)
        function ask(id, name, milli, text) {
            warehouseId = id
            shownMilli = milli
            newQuantity.text = text
            reason.text = ""
            open()
            newQuantity.field.forceActiveFocus()
            newQuantity.field.selectAll()
        }
        FormField {
            id: newQuantity
            objectName: "newQuantityField"
            label: qsTr("Nova quantidade")
            numeric: true
            onTextChanged: quantityDialog.error = ""
            onAccepted: quantityDialog.confirm()
        }
        Item { Layout.preferredHeight: 4 }
        FormField {
            id: reason
            objectName: "quantityReasonField"
            label: qsTr("Motivo obrigatório")
            onAccepted: quantityDialog.confirm()
        }
    }

    DatePickerDialog {
        id: expiryPicker
        property string barcodeId
        from: new Date(2000, 0, 1)
        to: new Date(2100, 0, 1)
        onPicked: function(day) {
            const two = n => (n < 10 ? "0" : "") + n
            detail.setBarcodeExpiry(barcodeId, day.getFullYear() + "-" + two(day.getMonth() + 1) + "-" + two(day.getDate()))
        }
    }

    ConfirmDialog {
        id: archiveDialog
        objectName: "archiveDialog"
        title: qsTr("Remover produto?")
        onSubmitted: detail.archive()
    }
}
