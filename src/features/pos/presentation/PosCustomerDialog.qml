import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Pos

// "Cliente da venda a crédito": picks the customer who owes the credit, or
// opens the new-customer dialog.
DialogFrame {
    id: dialog
    objectName: "customerDialog"
    // Rows of id and label.
    property StreamListModel customers
    readonly property int customerCount: customers ? customers.count : 0
    property int selectedIndex: -1
    property bool choosing: false
    // The new-customer dialog above this one: presses there are not outside.
    property bool childOpen: false
    signal chosen(string customerId)
    signal cancelled()
    signal createRequested()

    title: qsTr("Cliente da venda a crédito")
    preferredWidth: 440
    holdOpen: childOpen
    onAboutToShow: choosing = false

    // The drop-down shows the chosen customer even after the list was read again.
    function select(index) {
        selectedIndex = index
        picker.currentIndex = index
    }
    onClosed: if (!choosing) cancelled()

    contentItem: ColumnLayout {
        spacing: App.theme.spacingMedium
        ChoiceBox {
            id: picker
            objectName: "customerPicker"
            visible: dialog.customerCount > 0
            Layout.fillWidth: true
            model: dialog.customers
            textRole: "label"
            valueRole: "id"
            onActivated: dialog.selectedIndex = currentIndex
            Accessible.name: qsTr("Selecionar cliente existente")
        }
        Label {
            visible: dialog.customerCount > 0
            text: qsTr("Selecionar cliente existente")
            font.pixelSize: App.theme.fontCaption
            color: App.theme.onSurfaceVariant
            Layout.topMargin: -8
        }
        Label {
            visible: dialog.customerCount === 0
            Layout.fillWidth: true
            text: qsTr("Cadastre um cliente para registrar esta dívida.")
            wrapMode: Text.Wrap
            color: App.theme.onSurfaceVariant
        }
        Button {
            objectName: "newCustomer"
            Layout.fillWidth: true
            text: qsTr("Cadastrar novo cliente")
            onClicked: dialog.createRequested()
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "customerCancel"
            text: qsTr("Cancelar")
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "customerContinue"
            text: qsTr("Continuar")
            highlighted: true
            enabled: dialog.selectedIndex >= 0 && dialog.selectedIndex < dialog.customerCount
            onClicked: {
                dialog.choosing = true
                const id = dialog.customers.get(dialog.selectedIndex).id
                dialog.close()
                dialog.chosen(id)
            }
        }
    }
}
