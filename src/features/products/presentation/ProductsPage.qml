import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Inventory
import Korvane.Products

// "Produtos": the shop's products a page at a time, growing as the list is
// scrolled, with the movement figures above, a search on name or barcode,
// the favourites, list or grid, and the new-product form.
AppPage {
    id: page
    objectName: "ProductsPage"
    title: qsTr("Produtos")

    readonly property var codes: App.permissions.codes
    readonly property bool canCreate: codes.indexOf("products.create") >= 0
    readonly property bool canUpdate: codes.indexOf("products.update") >= 0
    readonly property bool canDelete: codes.indexOf("products.delete") >= 0
    // Below this the figures would fill the first screen and hide the
    // products: they fold behind their title until asked for.
    readonly property bool foldedSummary: width < 900
    property bool analyticsExpanded: false
    // What the search field holds, kept when the list turns into a grid.
    property string searchInput: ""

    ProductsPageModel {
        id: products
        services: App
    }

    StockAnalyticsModel {
        id: analytics
        services: App
        companyId: products.companyId
    }

    function openProduct(id) { App.router.go("/products/" + id) }
    function editProduct(id) { App.router.go("/products/" + id + "/edit") }
    function askArchive(id, name) {
        archiveDialog.productId = id
        archiveDialog.message = qsTr("%1 será arquivado sem apagar o histórico.").arg(name)
        archiveDialog.open()
    }
    // The list grows once the end is near and the last page was full.
    function growIfNear(view) {
        const left = view.originY + view.contentHeight - view.contentY - view.height
        if (left < 500 && products.canLoadMore && products.products.count > 0)
            products.loadMore()
    }
    // The figures above the products arrive after the first rows: a view still
    // at its top stays there as they grow, instead of keeping the first row put.
    function keepTopAsHeaderGrows(view) {
        if (view.contentY <= view.shownOriginY + 1)
            view.contentY = view.originY
        view.shownOriginY = view.originY
    }

    actions: [
        AdaptiveIconButton {
            objectName: "listViewToggle"
            tooltip: qsTr("Ver como lista")
            contentItem: Item {
                MaterialIcon {
                    anchors.centerIn: parent
                    name: "view_list"
                    size: 22
                    color: !products.gridMode ? App.theme.primary : App.theme.onSurfaceVariant
                }
            }
            onClicked: products.gridMode = false
        },
        AdaptiveIconButton {
            objectName: "gridViewToggle"
            tooltip: qsTr("Ver como grelha")
            contentItem: Item {
                MaterialIcon {
                    anchors.centerIn: parent
                    name: "grid_view"
                    size: 22
                    color: products.gridMode ? App.theme.primary : App.theme.onSurfaceVariant
                }
            }
            onClicked: products.gridMode = true
        },
        AdaptiveIconButton {
            id: menuButton
            objectName: "productsMenuButton"
            tooltip: qsTr("Mais opções")
            contentItem: Item {
                MaterialIcon { anchors.centerIn: parent; name: "more_vert"; size: 22 }
            }
            onClicked: pageMenu.open()
            Menu {
                id: pageMenu
                objectName: "productsMenu"
                y: menuButton.height
                x: menuButton.width - width
                MenuItem {
                    objectName: "menuImport"
                    text: qsTr("Importar Excel")
                    visible: page.canCreate
                    height: visible ? implicitHeight : 0
                    onTriggered: App.router.go("/products/import")
                }
                MenuItem {
                    objectName: "menuExport"
                    text: qsTr("Exportar XLSX")
                    enabled: !products.exporting
                    onTriggered: products.exportProducts(qsTr("Guardar catálogo de produtos"))
                }
                MenuItem {
                    objectName: "menuLabels"
                    text: qsTr("Imprimir etiquetas")
                    onTriggered: App.router.go("/products/labels")
                }
                MenuItem {
                    objectName: "menuCategory"
                    text: qsTr("Cadastrar categoria")
                    visible: page.canUpdate
                    height: visible ? implicitHeight : 0
                    onTriggered: quickName.ask("category", qsTr("Nova categoria"))
                }
                MenuItem {
                    objectName: "menuBrand"
                    text: qsTr("Cadastrar marca")
                    visible: page.canUpdate
                    height: visible ? implicitHeight : 0
                    onTriggered: quickName.ask("brand", qsTr("Nova marca"))
                }
                MenuItem {
                    objectName: "menuTaxonomy"
                    text: qsTr("Gerir categorias e marcas")
                    onTriggered: App.router.go("/categories")
                }
            }
        },
        AdaptiveIconButton {
            objectName: "addProductButton"
            visible: page.canCreate
            glyph: PlatformGlyph.Add
            tooltip: qsTr("Adicionar produto")
            onClicked: newProduct.start()
        }
    ]

    AsyncLoadingPane {
        anchors.fill: parent
        visible: products.state === ProductsPageModel.Loading
    }
    AsyncErrorPane {
        anchors.fill: parent
        visible: products.state === ProductsPageModel.Failed
        onRetry: products.reload()
    }

    Loader {
        id: body
        anchors.fill: parent
        active: products.state === ProductsPageModel.Ready
        sourceComponent: products.gridMode ? gridComponent : listComponent
    }

    // Above the products, in the same scroll: the figures, the search and the
    // favourites filter.
    Component {
        id: headerComponent
        ColumnLayout {
            id: headerColumn
            width: body.width
            spacing: App.theme.spacingMedium

            Item { Layout.preferredHeight: 4 }
            AbstractButton {
                objectName: "analyticsToggle"
                visible: page.foldedSummary
                Layout.fillWidth: true
                Layout.leftMargin: App.theme.spacingLarge
                Layout.rightMargin: App.theme.spacingLarge
                implicitHeight: 44
                Accessible.name: qsTr("Resumo de produtos e movimentos")
                onClicked: page.analyticsExpanded = !page.analyticsExpanded
                background: CardBackground {}
                contentItem: RowLayout {
                    spacing: 10
                    Item { Layout.preferredWidth: 2 }
                    MaterialIcon { name: "analytics"; size: 20; color: App.theme.primary }
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("Resumo de produtos e movimentos")
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        color: App.theme.onSurface
                    }
                    MaterialIcon {
                        name: page.analyticsExpanded ? "expand_less" : "expand_more"
                        size: 22
                        color: App.theme.onSurfaceVariant
                    }
                    Item { Layout.preferredWidth: 2 }
                }
            }
            ProductsAnalyticsBlock {
                objectName: "productsAnalytics"
                visible: !page.foldedSummary || page.analyticsExpanded
                Layout.fillWidth: true
                Layout.leftMargin: App.theme.spacingLarge
                Layout.rightMargin: App.theme.spacingLarge
                figures: analytics
                onCustomRequested: {
                    rangePicker.rangeStart = new Date(analytics.rangeFirstIso + "T00:00:00")
                    rangePicker.rangeEnd = new Date(analytics.rangeLastIso + "T00:00:00")
                    rangePicker.to = new Date()
                    rangePicker.open()
                }
            }
            AdaptiveSearchField {
                objectName: "productsSearch"
                Layout.fillWidth: true
                Layout.leftMargin: App.theme.spacingLarge
                Layout.rightMargin: App.theme.spacingLarge
                placeholder: qsTr("Nome ou código de barras")
                text: page.searchInput
                input.Accessible.name: qsTr("Nome ou código de barras")
                onEdited: function(text) {
                    page.searchInput = text
                    products.setSearchInput(text)
                }
            }
            SegmentedButton {
                objectName: "favoritesFilter"
                Layout.fillWidth: true
                Layout.leftMargin: App.theme.spacingLarge
                Layout.rightMargin: App.theme.spacingLarge
                segments: [ { label: "Todos", value: false, icon: "" }, { label: "Favoritos", value: true, icon: "star" } ]
                value: products.favoritesOnly
                onChosen: function(value) { products.favoritesOnly = value }
            }
            Item { Layout.preferredHeight: 0 }
        }
    }

    // Below the products: the list's loading, failure and empty states.
    Component {
        id: footerComponent
        Item {
            readonly property Item view: body.item
            width: body.width
            height: products.products.count > 0 ? 24
                  : Math.max(260, view ? view.height - (view.headerItem ? view.headerItem.height : 0) : 260)
            AsyncLoadingPane {
                anchors.fill: parent
                visible: products.products.loading
            }
            AsyncErrorPane {
                anchors.fill: parent
                visible: products.products.failed
                onRetry: products.reload()
            }
            ColumnLayout {
                objectName: "productsEmpty"
                visible: products.products.empty
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                spacing: 0
                MaterialIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "inventory_2"
                    size: 52
                    color: App.theme.onSurfaceVariant
                }
                Item { Layout.preferredHeight: 12 }
                Label {
                    Layout.fillWidth: true
                    text: qsTr("Ainda não existem produtos")
                    font.pixelSize: App.theme.fontHeadline
                    font.weight: Font.Medium
                    color: App.theme.onSurface
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                }
                Item { Layout.preferredHeight: 6 }
                Label {
                    visible: page.canCreate
                    Layout.fillWidth: true
                    text: qsTr("Use + para cadastrar o primeiro produto.")
                    color: App.theme.onSurfaceVariant
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                }
                Item { Layout.preferredHeight: 16; visible: page.canCreate }
                FilledButton {
                    objectName: "emptyAddProduct"
                    visible: page.canCreate
                    Layout.alignment: Qt.AlignHCenter
                    iconName: "add"
                    text: qsTr("Adicionar produto")
                    Accessible.name: text
                    onClicked: newProduct.start()
                }
            }
        }
    }

    Component {
        id: listComponent
        ListView {
            id: list
            objectName: "productsList"
            clip: true
            spacing: App.theme.spacingSmall
            model: products.products
            header: headerComponent
            footer: footerComponent
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            onContentYChanged: page.growIfNear(list)
            onContentHeightChanged: page.growIfNear(list)
            property real shownOriginY: 0
            onOriginYChanged: page.keepTopAsHeaderGrows(list)
            delegate: Item {
                required property string productId
                required property string name
                required property string priceText
                required property bool favorite
                required property string imagePath
                width: list.width
                height: 72
                ProductCard {
                    x: 16
                    width: parent.width - 32
                    height: 72
                    productId: parent.productId
                    name: parent.name
                    priceText: parent.priceText
                    favorite: parent.favorite
                    imagePath: parent.imagePath
                    canEdit: page.canUpdate
                    canRemove: page.canDelete
                    onOpenRequested: function(id) { page.openProduct(id) }
                    onEditRequested: function(id) { page.editProduct(id) }
                    onRemoveRequested: function(id, name) { page.askArchive(id, name) }
                    onFavoriteToggled: function(id) { products.toggleFavorite(id) }
                }
            }
        }
    }

    Component {
        id: gridComponent
        GridView {
            id: grid
            objectName: "productsGrid"
            clip: true
            model: products.products
            header: headerComponent
            footer: footerComponent
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            // Cards at most 260 wide, 12 apart, from 16 on the left to 4 on the right.
            readonly property int columns: Math.max(1, Math.ceil((width - 20 + 12) / (260 + 12)))
            readonly property real cardWidth: Math.floor((width - 20 - 12 * (columns - 1)) / columns)
            cellWidth: cardWidth + 12
            cellHeight: 250 + 12
            onContentYChanged: page.growIfNear(grid)
            onContentHeightChanged: page.growIfNear(grid)
            property real shownOriginY: 0
            onOriginYChanged: page.keepTopAsHeaderGrows(grid)
            delegate: Item {
                required property string productId
                required property string name
                required property string priceText
                required property bool favorite
                required property string imagePath
                width: grid.cellWidth
                height: grid.cellHeight
                ProductCard {
                    tile: true
                    x: 16
                    width: grid.cardWidth
                    height: 250
                    productId: parent.productId
                    name: parent.name
                    priceText: parent.priceText
                    favorite: parent.favorite
                    imagePath: parent.imagePath
                    canEdit: page.canUpdate
                    canRemove: page.canDelete
                    onOpenRequested: function(id) { page.openProduct(id) }
                    onEditRequested: function(id) { page.editProduct(id) }
                    onRemoveRequested: function(id, name) { page.askArchive(id, name) }
                    onFavoriteToggled: function(id) { products.toggleFavorite(id) }
                }
            }
        }
    }

    ConfirmDialog {
        id: archiveDialog
        objectName: "archiveDialog"
        property string productId
        title: qsTr("Remover produto?")
        onSubmitted: products.archive(productId)
    }

    NameDialog {
        id: quickName
        objectName: "quickNameDialog"
        property string kind
        function ask(which, title) {
            kind = which
            openWith(title, "")
        }
        onSubmitted: products.quickCreate(kind, text)
    }

    DatePickerDialog {
        id: rangePicker
        objectName: "periodRangePicker"
        rangeMode: true
        from: new Date(2020, 0, 1)
        onRangePicked: function(first, last) { analytics.chooseCustomRange(rangePicker.isoDay(first), rangePicker.isoDay(last)) }
    }

    NewProductDialog {
        id: newProduct
        objectName: "newProductDialog"
    }
}
