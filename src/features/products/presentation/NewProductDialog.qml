import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Products

// "Novo produto": everything a product needs on the day it enters the shop.
// A refused check leaves the dialog open with what was typed; once created,
// the dialog closes, the creation is confirmed and the product opens.
FormDialog {
    id: dialog
    title: qsTr("Novo produto")
    preferredWidth: 440
    closesOnAccept: false
    dismissOnOutsideTap: false
    acceptText: qsTr("Salvar")
    busy: form.saving
    busyText: qsTr("A guardar...")
    acceptObjectName: "newProductSave"
    cancelObjectName: "newProductCancel"

    property string categoryId: ""
    property string brandId: ""
    property string unitId: ""
    // The chosen validity as "yyyy-MM-dd", empty when none.
    property string validity: ""
    // Bumped when the units change in place, so the code follows them.
    property int unitsRevision: 0
    readonly property var unit: {
        unitsRevision
        for (let i = 0; i < form.units.count; ++i) {
            const row = form.units.get(i)
            if (row.value === unitId)
                return row
        }
        return null
    }
    readonly property string unitCode: unit ? unit.code : ""
    readonly property bool isKg: unitCode.toUpperCase() === "KG"

    function start() { form.start() }
    function twoDigits(n) { return (n < 10 ? "0" : "") + n }
    function isoOf(d) { return d.getFullYear() + "-" + twoDigits(d.getMonth() + 1) + "-" + twoDigits(d.getDate()) }
    function shownDate(iso) {
        const parts = iso.split("-")
        return parts[2] + "/" + parts[1] + "/" + parts[0]
    }

    onAcceptRequested: form.save(nameField.text, barcodeField.text, saleField.text, costField.text,
                                 wholesaleField.text, quantityField.text, validity, categoryId, brandId, unitId)

    Connections {
        target: form.units
        function onUpdated() { ++dialog.unitsRevision }
    }

    NewProductFormModel {
        id: form
        services: App
        onReady: {
            nameField.text = ""
            barcodeField.text = ""
            saleField.text = ""
            costField.text = ""
            wholesaleField.text = ""
            quantityField.text = "0"
            dialog.validity = ""
            dialog.categoryId = ""
            dialog.brandId = ""
            dialog.unitId = form.units.count > 0 ? form.units.get(0).value : ""
            dialog.open()
            nameField.field.forceActiveFocus()
        }
        onChosen: function(kind, id) {
            if (kind === "brand")
                dialog.brandId = id
            else
                dialog.categoryId = id
        }
        onCreated: dialog.close()
        onFinished: function(productId) { App.router.go("/products/" + productId) }
    }

    // The picture.
    AbstractButton {
        id: pictureBox
        objectName: "newProductPicture"
        Layout.fillWidth: true
        Layout.preferredHeight: 140
        hoverEnabled: true
        Accessible.name: qsTr("Adicionar imagem do produto")
        onClicked: form.pickImage(qsTr("Adicionar imagem do produto"),
                                  [qsTr("Imagens") + " (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"])
        background: Rectangle {
            radius: 12
            color: "transparent"
            border.width: 1
            border.color: pictureBox.hovered ? App.theme.primary : App.theme.outline
        }
        contentItem: Item {
            ColumnLayout {
                anchors.centerIn: parent
                visible: form.imagePath.length === 0
                spacing: 6
                MaterialIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "add_a_photo"
                    size: 34
                    color: App.theme.onSurfaceVariant
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Adicionar imagem do produto")
                    color: App.theme.onSurfaceVariant
                }
            }
            ProductImage {
                objectName: "newProductPictureImage"
                anchors.fill: parent
                anchors.margins: 1
                visible: form.imagePath.length > 0
                imagePath: form.imagePath
                fit: "contain"
                radius: 12
            }
        }
    }

    FormField {
        id: nameField
        objectName: "newProductName"
        label: qsTr("Nome *")
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: App.theme.spacingTight
        SearchablePicker {
            objectName: "newProductCategory"
            label: qsTr("Categoria")
            model: form.categories
            noneLabel: qsTr("Sem categoria")
            value: dialog.categoryId
            onPicked: function(value) { dialog.categoryId = value }
        }
        QuickAddButton {
            objectName: "newProductAddCategory"
            label: qsTr("Cadastrar categoria")
            onClicked: quickName.ask("category", qsTr("Nova categoria"))
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: App.theme.spacingTight
        SearchablePicker {
            objectName: "newProductBrand"
            label: qsTr("Marca")
            model: form.brands
            noneLabel: qsTr("Sem marca")
            value: dialog.brandId
            onPicked: function(value) { dialog.brandId = value }
        }
        QuickAddButton {
            objectName: "newProductAddBrand"
            label: qsTr("Cadastrar marca")
            onClicked: quickName.ask("brand", qsTr("Nova marca"))
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: App.theme.spacingTight
        Label {
            text: qsTr("Unidade")
            color: App.theme.onSurfaceVariant
            font.pixelSize: App.theme.fontSmall
        }
        ChoiceBox {
            objectName: "newProductUnit"
            Layout.fillWidth: true
            model: form.units
            textRole: "label"
            valueRole: "value"
            currentIndex: { dialog.unitsRevision; return indexOfValue(dialog.unitId) }
            Accessible.name: qsTr("Unidade")
            onActivated: dialog.unitId = currentValue
        }
    }

    FormField {
        id: quantityField
        objectName: "newProductQuantity"
        label: dialog.isKg ? qsTr("Quantidade existente (kg) *") : qsTr("Quantidade inicial *")
        helper: qsTr("Esta quantidade será a primeira entrada de stock")
        suffix: dialog.unitCode
        numeric: true
        selectOnFocus: true
    }

    FormField {
        id: saleField
        objectName: "newProductSalePrice"
        label: dialog.isKg ? qsTr("Preço por kg") : qsTr("Preço de venda")
        helper: qsTr("Preço por") + " " + (dialog.unitCode.length > 0 ? dialog.unitCode : "UN")
        numeric: true
    }

    FormField {
        id: barcodeField
        objectName: "newProductBarcode"
        label: qsTr("Código de barras")
        helper: form.barcodeNote(text)
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: App.theme.spacingSmall
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                text: qsTr("Validade")
                color: App.theme.onSurface
                font.weight: Font.Medium
            }
            Label {
                objectName: "newProductValidityText"
                text: dialog.validity.length > 0 ? dialog.shownDate(dialog.validity) : qsTr("Não definida")
                color: App.theme.onSurfaceVariant
            }
        }
        QuickAddButton {
            objectName: "newProductValidity"
            icon_: "calendar_today"
            label: qsTr("Validade")
            onClicked: {
                datePicker.selectedDate = dialog.validity.length > 0 ? new Date(dialog.validity + "T00:00:00") : new Date()
                datePicker.open()
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: App.theme.spacingMedium
        FormField {
            id: costField
            objectName: "newProductCost"
            Layout.preferredWidth: 1
            label: qsTr("Custo")
            numeric: true
        }
        FormField {
            id: wholesaleField
            objectName: "newProductWholesale"
            Layout.preferredWidth: 1
            label: qsTr("Preço grossista")
            numeric: true
        }
    }

    component QuickAddButton: AdaptiveIconButton {
        property string label
        property string icon_: "add"
        Layout.alignment: Qt.AlignBottom
        implicitWidth: 44
        implicitHeight: 44
        focusPolicy: Qt.StrongFocus
        round: true
        tooltip: label
        iconName: icon_
        iconSize: 22
        iconColor: App.theme.primary
    }

    NameDialog {
        id: quickName
        objectName: "newProductQuickName"
        property string kind
        function ask(which, title) {
            kind = which
            openWith(title, "")
        }
        onSubmitted: form.quickCreate(kind, text)
    }

    DatePickerDialog {
        id: datePicker
        from: new Date(2000, 0, 1)
        to: new Date(2100, 0, 1)
        onPicked: function(day) { dialog.validity = dialog.isoOf(day) }
    }
}
