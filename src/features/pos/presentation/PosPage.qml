import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Pos

// The selling screen: products on one side, the cart on the other (or below
// it when narrow); Esc empties the cart, F9 takes payment, and a
// keyboard-wedge scanner's codes go straight into the cart.
AppPage {
    id: page
    objectName: "PosPage"
    title: qsTr("Ponto de Venda")
    focus: true

    readonly property bool wide: width >= 900
    readonly property bool dialogOpen: paymentDialog.visible || customerDialog.visible || newCustomerDialog.visible
                                       || weightDialog.visible || changeDialog.visible || cameraPage.visible
    readonly property string danger: "#D32F2F"

    function refocus() { page.forceActiveFocus() }
    // The list grows once the end is near and the last page was full.
    function growIfNear(view) {
        const left = view.originY + view.contentHeight - view.contentY - view.height
        if (view.visible && left < 500 && catalog.canLoadMore && catalog.products.count > 0)
            catalog.loadMore()
    }

    // The three parts of the screen, each given what it works with.
    PosCatalogModel {
        id: catalog
        services: App
        favorites: cart.favorites
    }
    PosCartModel {
        id: cart
        services: App
        catalog: catalog
        keyScope: page
        keysBlocked: page.dialogOpen || App.alerts.openCount > 0
        onFinishRequested: checkout.requestFinish()
        onWeightRequested: weightDialog.open()
    }
    PosCheckoutModel {
        id: checkout
        services: App
        cart: cart
        catalog: catalog
        onPaymentRequested: paymentDialog.open()
        onCustomerRequested: function(selectedIndex) {
            if (!customerDialog.visible)
                customerDialog.open()
            customerDialog.select(selectedIndex)
        }
        onChangeRequested: function(amountText, message) {
            changeDialog.amountText = amountText
            changeDialog.message = message
            changeDialog.open()
        }
    }

    Component.onCompleted: refocus()
    onDialogOpenChanged: if (!dialogOpen) refocus()

    actions: [
        AdaptiveIconButton {
            objectName: "listViewToggle"
            codePoint: 0xe8ef
            tooltip: qsTr("Ver como lista")
            active: !catalog.gridMode
            onClicked: catalog.gridMode = false
        },
        AdaptiveIconButton {
            objectName: "gridViewToggle"
            codePoint: 0xe9b0
            tooltip: qsTr("Ver como grelha")
            active: catalog.gridMode
            onClicked: catalog.gridMode = true
        }
    ]

    AsyncLoadingPane {
        anchors.fill: parent
        visible: catalog.state === PosCatalogModel.Loading
    }
    AsyncErrorPane {
        anchors.fill: parent
        visible: catalog.state === PosCatalogModel.Failed
        onRetry: catalog.reload()
    }

    Item {
        id: body
        anchors.fill: parent
        visible: catalog.state === PosCatalogModel.Ready
        readonly property real cartHeight: Math.round(height * 2 / 5)

        // Products.
        ColumnLayout {
            id: productArea
            x: 0
            y: 0
            width: page.wide ? body.width - cartPanel.width : body.width
            height: page.wide ? body.height : body.height - body.cartHeight
            spacing: App.theme.spacingSmall

            AdaptiveSearchField {
                id: search
                objectName: "posSearch"
                Layout.fillWidth: true
                Layout.leftMargin: App.theme.spacingMedium
                Layout.rightMargin: App.theme.spacingMedium
                Layout.topMargin: App.theme.spacingMedium
                placeholder: qsTr("Buscar produto / Scanner")
                onEdited: function(text) { catalog.setSearchInput(text) }
                trailing: AdaptiveIconButton {
                    objectName: "cameraScanButton"
                    codePoint: 0xf206
                    tooltip: qsTr("Digitalizar código")
                    onClicked: cameraPage.open()
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: App.theme.spacingMedium
                Layout.rightMargin: App.theme.spacingMedium
                implicitHeight: 38
                radius: 19
                color: "transparent"
                border.width: 1
                border.color: App.theme.outline
                clip: true
                Row {
                    anchors.fill: parent
                    Repeater {
                        model: [ { label: "Todos", value: false }, { label: "Favoritos", value: true } ]
                        delegate: AbstractButton {
                            id: segment
                            required property var modelData
                            required property int index
                            objectName: "segment:" + modelData.label
                            width: parent.width / 2
                            height: parent.height
                            focusPolicy: Qt.TabFocus
                            Accessible.name: qsTr(modelData.label)
                            Accessible.role: Accessible.RadioButton
                            Accessible.checkable: true
                            Accessible.checked: selected
                            readonly property bool selected: catalog.favoritesOnly === modelData.value
                            onClicked: catalog.favoritesOnly = modelData.value
                            background: Rectangle {
                                color: segment.selected ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.16) : "transparent"
                                Rectangle {
                                    visible: index === 1
                                    width: 1
                                    height: parent.height
                                    color: App.theme.outline
                                }
                            }
                            contentItem: Row {
                                spacing: 6
                                Item {
                                    width: Math.max(0, (parent.parent.width - label.implicitWidth - (check.visible ? check.width + 6 : 0)) / 2)
                                    height: 1
                                }
                                MaterialIcon {
                                    id: check
                                    visible: segment.selected
                                    codePoint: 0xe5ca
                                    size: 18
                                    color: App.theme.primary
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Label {
                                    id: label
                                    text: qsTr(modelData.label)
                                    font.weight: Font.Medium
                                    color: App.theme.onSurface
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                        }
                    }
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                Label {
                    objectName: "productsEmpty"
                    anchors.centerIn: parent
                    width: parent.width - 48
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    visible: catalog.productsLoaded && catalog.products.count === 0
                    text: catalog.favoritesOnly ? qsTr("Ainda não existem produtos favoritos.") : qsTr("Nenhum produto encontrado.")
                    color: App.theme.onSurfaceVariant
                }

                GridView {
                    id: grid
                    objectName: "productGrid"
                    anchors.fill: parent
                    anchors.margins: App.theme.spacingMedium
                    anchors.rightMargin: 2
                    visible: catalog.gridMode
                    clip: true
                    model: catalog.products
                    // No tiles made ahead between frames: a search shrinking
                    // the list under one still being made makes Qt warn.
                    cacheBuffer: 0
                    readonly property int columns: Math.max(1, Math.ceil((width + 10) / 230))
                    cellWidth: Math.floor(width / columns)
                    cellHeight: 140
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    onContentYChanged: page.growIfNear(grid)
                    onContentHeightChanged: page.growIfNear(grid)
                    onVisibleChanged: page.growIfNear(grid)
                    delegate: PosProductDelegate {
                        tile: true
                        width: Math.min(220, grid.cellWidth - 10)
                        onClicked: cart.add(productId)
                        onFavoriteClicked: cart.toggleFavorite(productId)
                    }
                }

                ListView {
                    id: list
                    objectName: "productList"
                    anchors.fill: parent
                    anchors.margins: App.theme.spacingMedium
                    anchors.rightMargin: 2
                    visible: !catalog.gridMode
                    clip: true
                    spacing: App.theme.spacingSmall
                    model: catalog.products
                    cacheBuffer: 0 // as the grid's
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    onContentYChanged: page.growIfNear(list)
                    onContentHeightChanged: page.growIfNear(list)
                    onVisibleChanged: page.growIfNear(list)
                    delegate: PosProductDelegate {
                        width: list.width - 10
                        onClicked: cart.add(productId)
                        onFavoriteClicked: cart.toggleFavorite(productId)
                    }
                }
            }
        }

        // The cart.
        Rectangle {
            id: cartPanel
            objectName: "cartPanel"
            x: page.wide ? body.width - width : 0
            y: page.wide ? 0 : body.height - body.cartHeight
            width: page.wide ? 390 : body.width
            height: page.wide ? body.height : body.cartHeight
            color: App.theme.surface

            Rectangle {
                width: page.wide ? 1 : parent.width
                height: page.wide ? parent.height : 1
                color: App.theme.outlineVariant
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.leftMargin: page.wide ? 17 : App.theme.spacingMedium
                anchors.rightMargin: App.theme.spacingMedium
                anchors.topMargin: page.wide ? App.theme.spacingMedium : 6
                anchors.bottomMargin: page.wide ? App.theme.spacingMedium : App.theme.spacingSmall
                spacing: page.wide ? App.theme.spacingSmall : App.theme.spacingTight

                RowLayout {
                    Layout.fillWidth: true
                    spacing: App.theme.spacingTight
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("Carrinho")
                        font.pixelSize: page.wide ? App.theme.fontHeadline : 18
                        font.weight: Font.Bold
                        color: App.theme.onSurface
                        elide: Text.ElideRight
                    }
                    Button {
                        objectName: "clearCart"
                        text: qsTr("Limpar")
                        flat: true
                        focusPolicy: Qt.TabFocus
                        enabled: !cart.empty && !cart.finishing
                        topInset: 0
                        bottomInset: 0
                        implicitHeight: 38
                        onClicked: cart.clear()
                    }
                    AdaptiveIconButton {
                        objectName: cart.empty ? "resumeCart" : "suspendCart"
                        codePoint: cart.empty ? 0xe037 : 0xe034
                        tooltip: cart.empty ? "Retomar venda" : "Suspender venda"
                        enabled: !cart.finishing
                        onClicked: cart.empty ? cart.resume() : cart.suspend()
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    Label {
                        objectName: "cartEmpty"
                        anchors.centerIn: parent
                        width: parent.width - 24
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        visible: cart.empty
                        text: qsTr("Digitalize ou selecione um produto")
                        color: App.theme.onSurfaceVariant
                    }

                    ListView {
                        id: cartList
                        objectName: "cartList"
                        anchors.fill: parent
                        clip: true
                        spacing: 6
                        model: cart.lines
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar {
                            id: cartScroll
                        }
                        delegate: AbstractButton {
                            id: line
                            required property string productId
                            required property string name
                            required property string detail
                            required property bool weighed
                            required property bool removesOnDecrease
                            objectName: "cartLine:" + productId
                            Accessible.name: name + " · " + qsTr(detail)
                            // Clear of the scroll bar, which would take the
                            // presses meant for the bin at the line's end.
                            width: cartList.width - (cartScroll.size < 1 ? cartScroll.width + 2 : 0)
                            implicitHeight: Math.max(58, contentItem.implicitHeight + 12)
                            focusPolicy: Qt.TabFocus
                            onClicked: if (weighed) cart.editQuantity(productId)
                            background: CardBackground {
                                radius: 10
                            }
                            contentItem: RowLayout {
                                spacing: 0
                                Item { Layout.preferredWidth: 10 }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label {
                                        Layout.fillWidth: true
                                        text: line.name
                                        font.weight: Font.DemiBold
                                        elide: Text.ElideRight
                                        color: App.theme.onSurface
                                    }
                                    Label {
                                        objectName: "cartLineDetail:" + line.productId
                                        Layout.fillWidth: true
                                        text: qsTr(line.detail)
                                        font.pixelSize: App.theme.fontCaption
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 2
                                        elide: Text.ElideRight
                                        color: App.theme.onSurfaceVariant
                                    }
                                }
                                AdaptiveIconButton {
                                    objectName: "increase:" + line.productId
                                    codePoint: 0xe145
                                    tooltip: "+"
                                    accessibleName: qsTr("Aumentar %1").arg(line.name)
                                    enabled: !cart.finishing
                                    onClicked: cart.add(line.productId)
                                }
                                AdaptiveIconButton {
                                    visible: line.weighed
                                    objectName: "editLine:" + line.productId
                                    codePoint: 0xe3c9
                                    tooltip: "Editar quantidade"
                                    accessibleName: qsTr("Editar quantidade: %1").arg(line.name)
                                    enabled: !cart.finishing
                                    onClicked: cart.editQuantity(line.productId)
                                }
                                AdaptiveIconButton {
                                    visible: !line.weighed
                                    objectName: "decrease:" + line.productId
                                    codePoint: 0xe15b
                                    tooltip: "−"
                                    accessibleName: qsTr("Diminuir %1").arg(line.name)
                                    iconColor: line.removesOnDecrease ? page.danger : App.theme.onSurface
                                    enabled: !cart.finishing
                                    onClicked: cart.decrease(line.productId)
                                }
                                AdaptiveIconButton {
                                    objectName: "removeLine:" + line.productId
                                    codePoint: 0xe872
                                    tooltip: qsTr("Remover item")
                                    accessibleName: qsTr("Remover %1").arg(line.name)
                                    iconColor: page.danger
                                    enabled: !cart.finishing
                                    onClicked: cart.remove(line.productId)
                                }
                            }
                        }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: App.theme.outlineVariant
                }
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        text: qsTr("Total")
                        font.pixelSize: App.theme.fontSubtitle
                        color: App.theme.onSurface
                    }
                    Label {
                        objectName: "cartTotal"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignRight
                        text: cart.totalText
                        font.pixelSize: page.wide ? App.theme.fontHeadline : 18
                        font.bold: true
                        color: App.theme.onSurface
                        elide: Text.ElideLeft
                    }
                }
                AdaptivePrimaryButton {
                    objectName: "finishSale"
                    Layout.fillWidth: true
                    implicitHeight: page.wide ? 52 : 44
                    focusPolicy: Qt.TabFocus
                    glyph: PlatformGlyph.Payment
                    label: cart.finishing ? qsTr("A finalizar…") : qsTr("Finalizar Venda")
                    enabled: !cart.empty && !cart.finishing
                    onClicked: checkout.requestFinish()
                }
            }
        }
    }

    PosPaymentDialog {
        id: paymentDialog
        payment: checkout.payment
        onConfirmed: if (checkout.confirmPayment()) paymentDialog.close()
        onRejected: checkout.cancelCheckout()
    }

    PosCustomerDialog {
        id: customerDialog
        customers: checkout.customers
        childOpen: newCustomerDialog.visible
        onChosen: function(customerId) { checkout.chooseCustomer(customerId) }
        onCancelled: checkout.cancelCheckout()
        onCreateRequested: newCustomerDialog.open()
    }

    PosNewCustomerDialog {
        id: newCustomerDialog
        onSaved: function(name, phone) { checkout.createCustomer(name, phone) }
    }

    PosWeightDialog {
        id: weightDialog
        model: cart
    }

    PosChangeDialog {
        id: changeDialog
    }

    CameraScannerPage {
        id: cameraPage
        onCodeScanned: function(code) {
            search.text = code
            catalog.applySearchNow(code)
        }
    }
}
