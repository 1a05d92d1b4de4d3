import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Korvane.Controls
import Korvane.Products

// "Editar produto": everything about one product, its stock in one warehouse
// and its lots' expiry; saved whole, then the product opens.
AppPage {
    id: page
    objectName: "ProductEditPage"
    property string productId
    title: qsTr("Editar produto")
    showBack: true

    readonly property var codes: App.permissions.codes
    readonly property bool canAdjust: codes.indexOf("inventory.adjust") >= 0
    readonly property bool canUpdate: codes.indexOf("products.update") >= 0

    property string categoryId: ""
    property string brandId: ""
    property string unitId: ""
    property string productType: "simple"
    property string warehouseId: ""
    // Bumped when the units change in place, so the unit follows them.
    property int unitsRevision: 0
    Connections {
        target: edit.units
        function onUpdated() { ++page.unitsRevision }
    }
    readonly property var unit: {
        unitsRevision
        for (let i = 0; i < edit.units.count; ++i) {
            const row = edit.units.get(i)
            if (row.value.length > 0 && row.value === unitId)
                return row
        }
        return null
    }
    readonly property bool isKg: unit !== null && unit.code.toUpperCase() === "KG"

    ProductEditModel {
        id: edit
        services: App
        productId: page.productId
        onStateChanged: if (state === ProductEditModel.Ready) page.fill()
        onSaved: App.router.go("/products/" + page.productId)
    }

    function fill() {
        const v = edit.loaded
        nameField.text = v.name
        skuField.text = v.sku
        barcodeField.text = v.barcode
        descriptionField.text = v.description
        saleField.text = v.salePrice
        costField.text = v.costPrice
        wholesaleField.text = v.wholesalePrice
        minimumPriceField.text = v.minimumPrice
        weightField.text = v.weight
        minimumStockField.text = v.minimumStock
        maximumStockField.text = v.maximumStock
        quantityField.text = v.quantity
        locationField.text = v.location
        shelfField.text = v.shelf
        categoryId = v.categoryId
        brandId = v.brandId
        unitId = v.unitId
        productType = v.productType
        warehouseId = v.warehouseId
        trackStock.checked = v.trackStock
        allowNegative.checked = v.allowNegativeStock
        activeSwitch.checked = v.active
        trackLots.checked = v.trackLots
        trackSerials.checked = v.trackSerials
    }

    function save() {
        edit.save({
            name: nameField.text, sku: skuField.text, barcode: barcodeField.text,
            description: descriptionField.text, salePrice: saleField.text, costPrice: costField.text,
            wholesalePrice: wholesaleField.text, minimumPrice: minimumPriceField.text, weight: weightField.text,
            minimumStock: minimumStockField.text, maximumStock: maximumStockField.text,
            quantity: quantityField.text, location: locationField.text, shelf: shelfField.text,
            categoryId: categoryId, brandId: brandId, unitId: unitId, productType: productType,
            warehouseId: warehouseId, trackStock: trackStock.checked, allowNegativeStock: allowNegative.checked,
            active: activeSwitch.checked, trackLots: trackLots.checked, trackSerials: trackSerials.checked
        })
    }

    AsyncLoadingPane {
        anchors.fill: parent
        visible: edit.state === ProductEditModel.Loading
    }
    AsyncErrorPane {
        anchors.fill: parent
        visible: edit.state === ProductEditModel.Failed
        onRetry: edit.reload()
    }
    NotFoundPane {
        objectName: "productNotFound"
        anchors.fill: parent
        visible: edit.state === ProductEditModel.NotFound
        message: qsTr("Produto não encontrado.")
        backText: qsTr("Voltar aos produtos")
        backPath: "/products"
    }

    footer: Rectangle {
        visible: edit.state === ProductEditModel.Ready
        implicitHeight: visible ? 76 : 0
        color: App.theme.surface
        Rectangle { anchors.top: parent.top; width: parent.width; height: 1; color: App.theme.divider }
        AdaptivePrimaryButton {
            objectName: "saveProductButton"
            anchors.right: parent.right
            anchors.rightMargin: App.theme.spacingLarge
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(280, parent.width - 32)
            label: edit.saving ? qsTr("A guardar…") : qsTr("Guardar alterações")
            enabled: !edit.saving && page.canUpdate
            onClicked: page.save()
        }
    }

    Flickable {
        id: scroller
        objectName: "editScroller"
        anchors.fill: parent
        visible: edit.state === ProductEditModel.Ready
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(scroller.width - 32, 760)
            x: (scroller.width - width) / 2
            y: 20
            spacing: 14

            // The picture.
            AbstractButton {
                id: pictureBox
                objectName: "editPicture"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 180
                Layout.preferredHeight: 150
                hoverEnabled: true
                readonly property string shownPath: edit.pickedImagePath.length > 0 ? edit.pickedImagePath : edit.imagePath
                Accessible.name: shownPath.length > 0 ? qsTr("Alterar imagem") : qsTr("Adicionar imagem")
                onClicked: edit.pickImage(qsTr("Adicionar imagem do produto"),
                                          [qsTr("Imagens") + " (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"])
                background: Rectangle {
                    radius: 18
                    color: "transparent"
                    border.width: 1
                    border.color: pictureBox.hovered ? App.theme.primary : App.theme.outline
                }
                contentItem: Item {
                    ColumnLayout {
                        anchors.centerIn: parent
                        visible: pictureBox.shownPath.length === 0
                        spacing: 6
                        MaterialIcon { Layout.alignment: Qt.AlignHCenter; name: "add_a_photo"; size: 40; color: App.theme.onSurfaceVariant }
                        Label { Layout.alignment: Qt.AlignHCenter; text: qsTr("Adicionar imagem"); color: App.theme.onSurfaceVariant }
                    }
                    ProductImage {
                        objectName: "editPictureImage"
                        anchors.fill: parent
                        visible: pictureBox.shownPath.length > 0
                        imagePath: pictureBox.shownPath
                        fit: "cover"
                        radius: 18
                        Shape {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 34
                            readonly property real r: 18
                            ShapePath {
                                fillColor: "#B0000000"
                                strokeWidth: -1
                                startX: 0; startY: 0
                                PathLine { x: pictureBox.width; y: 0 }
                                PathLine { x: pictureBox.width; y: 34 - 18 }
                                PathArc { x: pictureBox.width - 18; y: 34; radiusX: 18; radiusY: 18 }
                                PathLine { x: 18; y: 34 }
                                PathArc { x: 0; y: 34 - 18; radiusX: 18; radiusY: 18 }
                                PathLine { x: 0; y: 0 }
                            }
                            Label {
                                anchors.centerIn: parent
                                text: qsTr("Alterar imagem")
                                color: "white"
                                font.weight: Font.Medium
                            }
                        }
                    }
                }
            }

            Item { Layout.preferredHeight: 6 }

            Pane {
                Layout.fillWidth: true
                padding: 14
                background: CardBackground {}
                RowLayout {
                    width: parent.width
                    spacing: App.theme.spacingMedium
                    MaterialIcon { Layout.alignment: Qt.AlignTop; name: "shield"; size: 24; color: App.theme.primary }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label { Layout.fillWidth: true; text: qsTr("Edição segura"); font.weight: Font.Bold; color: App.theme.onSurface }
                        Label {
                            Layout.fillWidth: true
                            text: qsTr("Pode editar os dados e preços do produto. Os ajustes de quantidade ficam registados no histórico.")
                            wrapMode: Text.Wrap
                            color: App.theme.onSurfaceVariant
                        }
                    }
                }
            }

            Section {
                title: qsTr("Informações gerais")
                FormField { id: nameField; objectName: "editName"; label: qsTr("Nome *") }
                FormField { id: skuField; objectName: "editSku"; label: qsTr("SKU") }
                FormField { id: barcodeField; objectName: "editBarcode"; label: qsTr("Código de barras") }
                FormField { id: descriptionField; objectName: "editDescription"; label: qsTr("Descrição"); lines: 3 }
                Choice {
                    objectName: "editCategory"
                    label: qsTr("Categoria")
                    model: edit.categories
                    value: page.categoryId
                    onChosen: function(value) { page.categoryId = value }
                }
                Choice {
                    objectName: "editBrand"
                    label: qsTr("Marca")
                    model: edit.brands
                    value: page.brandId
                    onChosen: function(value) { page.brandId = value }
                }
                Choice {
                    objectName: "editUnit"
                    label: qsTr("Unidade")
                    model: edit.units
                    value: page.unitId
                    onChosen: function(value) { page.unitId = value }
                }
                Choice {
                    objectName: "editType"
                    label: qsTr("Tipo de produto")
                    model: [ { value: "", label: "" }, { value: "simple", label: qsTr("Produto simples") },
                             { value: "service", label: qsTr("Serviço") }, { value: "kit", label: qsTr("Kit") } ]
                    value: page.productType
                    onChosen: function(value) { page.productType = value.length > 0 ? value : "simple" }
                }
            }

            Section {
                title: qsTr("Preços")
                FormField { id: saleField; objectName: "editSalePrice"; label: page.isKg ? qsTr("Preço por kg") : qsTr("Preço de venda"); numeric: true }
                FormField { id: costField; objectName: "editCostPrice"; label: qsTr("Preço de custo"); numeric: true }
                FormField { id: wholesaleField; objectName: "editWholesalePrice"; label: qsTr("Preço grossista"); numeric: true }
                FormField { id: minimumPriceField; objectName: "editMinimumPrice"; label: qsTr("Preço mínimo"); numeric: true }
            }

            Section {
                title: qsTr("Stock e estado")
                Flag { id: trackStock; objectName: "editTrackStock"; text: qsTr("Controlar stock") }
                Flag { id: allowNegative; objectName: "editAllowNegative"; text: qsTr("Permitir stock negativo") }
                Flag { id: activeSwitch; objectName: "editActive"; text: qsTr("Produto ativo") }
                Flag { id: trackLots; objectName: "editTrackLots"; text: qsTr("Controlar lotes") }
                Flag { id: trackSerials; objectName: "editTrackSerials"; text: qsTr("Controlar números de série") }
                FormField { id: weightField; objectName: "editWeight"; label: qsTr("Peso por unidade"); numeric: true }
                FormField { id: minimumStockField; objectName: "editMinimumStock"; label: qsTr("Stock mínimo"); numeric: true }
                FormField { id: maximumStockField; objectName: "editMaximumStock"; label: qsTr("Stock máximo"); numeric: true }
                Choice {
                    objectName: "editWarehouse"
                    visible: trackStock.checked
                    label: qsTr("Armazém")
                    model: edit.warehouses
                    value: page.warehouseId
                    onChosen: function(value) {
                        page.warehouseId = value
                        quantityField.text = edit.balanceText(value)
                    }
                }
                FormField {
                    id: quantityField
                    objectName: "editQuantity"
                    visible: trackStock.checked
                    label: page.isKg ? qsTr("Quantidade existente (kg)") : qsTr("Quantidade existente")
                    numeric: true
                    field.readOnly: !page.canAdjust
                }
            }

            Section {
                title: qsTr("Localização")
                FormField { id: locationField; objectName: "editLocation"; label: qsTr("Localização") }
                FormField { id: shelfField; objectName: "editShelf"; label: qsTr("Prateleira") }
            }

            Section {
                title: qsTr("Lotes e validades")
                Label {
                    visible: edit.lots.count === 0
                    text: qsTr("Nenhum lote registrado.")
                    color: App.theme.onSurfaceVariant
                }
                Repeater {
                    model: edit.lots
                    delegate: RowLayout {
                        id: lotRow
                        required property string lotId
                        required property string batchNumber
                        required property string expiryText
                        required property string expiryIso
                        objectName: "lot:" + batchNumber
                        Layout.fillWidth: true
                        spacing: App.theme.spacingSmall
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label { Layout.fillWidth: true; text: qsTr("Lote:") + " " + lotRow.batchNumber; color: App.theme.onSurface; elide: Text.ElideRight }
                            Label {
                                objectName: "lotExpiry:" + lotRow.batchNumber
                                Layout.fillWidth: true
                                text: lotRow.expiryText.length > 0 ? qsTr("Validade:") + " " + lotRow.expiryText : qsTr("Validade não definida")
                                color: App.theme.onSurfaceVariant
                                font.pixelSize: App.theme.fontSmall
                            }
                        }
                        AbstractButton {
                            id: lotButton
                            objectName: "lotExpiryButton:" + lotRow.batchNumber
                            implicitWidth: 38
                            implicitHeight: 38
                            hoverEnabled: true
                            Accessible.name: qsTr("Alterar validade")
                            ToolTip.visible: hovered
                            ToolTip.text: qsTr("Alterar validade")
                            ToolTip.delay: 500
                            background: null
                            contentItem: Item { MaterialIcon { anchors.centerIn: parent; name: "calendar_today"; size: 20; color: App.theme.primary } }
                            onClicked: {
                                lotPicker.lotId = lotRow.lotId
                                lotPicker.selectedDate = lotRow.expiryIso.length > 0 ? new Date(lotRow.expiryIso + "T00:00:00") : new Date()
                                lotPicker.open()
                            }
                        }
                    }
                }
            }
        }
    }

    // A titled card of the form; field labels and titles are shown as written.
    component Section: Pane {
        id: section
        property string title
        default property alias content: sectionColumn.data
        Layout.fillWidth: true
        padding: App.theme.spacingLarge
        background: CardBackground {}
        ColumnLayout {
            id: sectionColumn
            width: parent.width
            spacing: App.theme.spacingMedium
            Label {
                text: section.title
                font.pixelSize: 17
                font.weight: Font.Bold
                color: App.theme.onSurface
                Layout.bottomMargin: App.theme.spacingTight
            }
        }
    }

    component Flag: Switch {
        Layout.fillWidth: true
        Accessible.name: text
        padding: 0
    }

    // A dropdown over rows of value and label whose row with no value, the
    // first, is shown as "Não definido" and chooses nothing.
    component Choice: ColumnLayout {
        id: choice
        property string label
        property var model: null
        property string value: ""
        signal chosen(string value)
        readonly property string noneText: qsTr("Não definido")
        // Bumped when the model's rows change in place, so the index follows.
        property int revision: 0
        Connections {
            target: choice.model
            ignoreUnknownSignals: true
            function onUpdated() { ++choice.revision }
        }
        Layout.fillWidth: true
        spacing: App.theme.spacingTight
        Label { text: choice.label; color: App.theme.onSurfaceVariant; font.pixelSize: App.theme.fontSmall }
        ChoiceBox {
            id: box
            objectName: choice.objectName.length > 0 ? choice.objectName + "Box" : ""
            Layout.fillWidth: true
            model: choice.model
            textRole: "label"
            valueRole: "value"
            currentIndex: { choice.revision; return count > 0 ? Math.max(0, indexOfValue(choice.value)) : -1 }
            displayText: currentIndex > 0 ? currentText : choice.noneText
            delegate: MenuItem {
                required property int index
                width: ListView.view.width
                text: index > 0 ? box.textAt(index) : choice.noneText
                highlighted: box.highlightedIndex === index
                hoverEnabled: box.hoverEnabled
            }
            Accessible.name: choice.label
            onActivated: function(index) { choice.chosen(box.valueAt(index)) }
        }
    }

    DatePickerDialog {
        id: lotPicker
        objectName: "lotExpiryPicker"
        property string lotId
        from: new Date(2000, 0, 1)
        to: new Date(2100, 0, 1)
        onPicked: function(day) {
            const two = n => (n < 10 ? "0" : "") + n
            edit.setLotExpiry(lotId, day.getFullYear() + "-" + two(day.getMonth() + 1) + "-" + two(day.getDate()))
        }
    }
}
