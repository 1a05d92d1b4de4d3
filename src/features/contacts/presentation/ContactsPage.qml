import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Contacts
import Korvane.Controls

// "Clientes" or "Fornecedores": the live list, searched, and adding one;
// customers also open their details, a payment on account, edit and removal.
AppPage {
    id: page
    objectName: "ContactsPage"
    property int kind: ContactKind.Customer
    readonly property bool customers: kind === ContactKind.Customer
    title: customers ? qsTr("Clientes") : qsTr("Fornecedores")

    // The customer a dialog is about, as listed.
    property var chosen: ({ id: "", name: "", phone: "", balance: "", balance_minor: 0, version: 0 })

    ContactsPageModel {
        id: vm
        kind: page.kind
        services: App
        onDetailsReady: detailsDialog.openFresh()
        // The add and edit forms stay open until written or refused.
        onFormRefused: (message) => { addDialog.answer(message); editDialog.answer(message) }
        onFormDone: { addDialog.answer(""); editDialog.answer("") }
    }

    actions: [
        AdaptiveIconButton {
            objectName: "addContact"
            iconName: "person_add"
            tooltip: page.customers ? qsTr("Novo cliente") : qsTr("Novo fornecedor")
            onClicked: {
                addName.clear()
                addPhone.clear()
                addDialog.open()
                addName.forceActiveFocus()
            }
        }
    ]

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: App.theme.spacingLarge
        spacing: App.theme.spacingMedium

        AdaptiveSearchField {
            objectName: "contactsSearch"
            Layout.fillWidth: true
            placeholder: qsTr("Pesquisar por nome ou telefone")
            onEdited: (text) => vm.query = text
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            AsyncLoadingPane {
                anchors.fill: parent
                visible: vm.contacts.loading
            }
            AsyncErrorPane {
                anchors.fill: parent
                visible: vm.contacts.failed
                onRetry: vm.contacts.retry()
            }
            Label {
                objectName: "contactsEmpty"
                anchors.centerIn: parent
                visible: vm.contacts.empty
                text: qsTr("Ainda não existem registros.")
                color: App.theme.onSurfaceVariant
                font.pixelSize: App.theme.fontEmphasis
            }

            ListView {
                id: list
                objectName: "contactsList"
                anchors.fill: parent
                visible: vm.contacts.count > 0
                clip: true
                spacing: App.theme.spacingSmall
                model: vm.contacts
                ScrollBar.vertical: ScrollBar {}

                delegate: ItemDelegate {
                    id: row
                    focusPolicy: Qt.TabFocus
                    required property string id
                    required property string name
                    required property string phone
                    required property string balance
                    required property var balance_minor
                    required property var version
                    objectName: "contactRow:" + name
                    width: ListView.view.width
                    height: 68
                    hoverEnabled: page.customers
                    Accessible.name: name
                    function asChosen() {
                        return { id: row.id, name: row.name, phone: row.phone, balance: row.balance,
                                 balance_minor: Number(row.balance_minor), version: Number(row.version) }
                    }
                    onClicked: if (page.customers) page.openDetails(asChosen())

                    background: CardBackground {
                        color: row.hovered ? App.theme.surface : App.theme.card
                    }
                    contentItem: RowLayout {
                        spacing: 14
                        Rectangle {
                            Layout.preferredWidth: 40
                            Layout.preferredHeight: 40
                            radius: 20
                            color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.14)
                            MaterialIcon {
                                anchors.centerIn: parent
                                name: "people"
                                size: 22
                                color: App.theme.primary
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                Layout.fillWidth: true
                                text: row.name
                                font.pixelSize: App.theme.fontEmphasis
                                color: App.theme.onSurface
                                elide: Text.ElideRight
                            }
                            Label {
                                Layout.fillWidth: true
                                text: row.phone.length > 0 ? row.phone : qsTr("Sem telefone")
                                font.pixelSize: App.theme.fontCaption
                                color: App.theme.onSurfaceVariant
                                elide: Text.ElideRight
                            }
                        }
                        Label {
                            objectName: "contactBalance:" + row.name
                            text: row.balance
                            font.pixelSize: App.theme.fontEmphasis
                            font.weight: Font.DemiBold
                            color: App.theme.onSurface
                        }
                        AdaptiveIconButton {
                            objectName: "contactActions:" + row.name
                            visible: page.customers
                            iconName: "more_vert"
                            tooltip: qsTr("Ações")
                            onClicked: actionsMenu.popup()
                            Menu {
                                id: actionsMenu
                                MenuItem {
                                    objectName: "contactView:" + row.name
                                    text: qsTr("Ver")
                                    onTriggered: page.openDetails(row.asChosen())
                                }
                                MenuItem {
                                    objectName: "contactEdit:" + row.name
                                    text: qsTr("Editar")
                                    onTriggered: page.openEdit(row.asChosen())
                                }
                                MenuItem {
                                    objectName: "contactRemove:" + row.name
                                    text: qsTr("Remover")
                                    onTriggered: page.askRemoval(row.asChosen())
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    function openDetails(customer) {
        chosen = customer
        vm.openDetails(customer.id)
    }

    function openEdit(customer) {
        chosen = customer
        editName.text = customer.name
        editPhone.text = customer.phone
        editDialog.open()
        editName.forceActiveFocus()
    }

    function askRemoval(customer) {
        chosen = customer
        if (!vm.canRemove(customer.balance_minor))
            return
        removeDialog.message = qsTr("Deseja remover %1? O histórico de vendas será preservado.").arg(customer.name)
        removeDialog.open()
    }

    FormDialog {
        id: addDialog
        objectName: "addContactDialog"
        title: page.customers ? qsTr("Novo cliente") : qsTr("Novo fornecedor")
        closesOnAccept: false
        busy: vm.busy
        onAcceptRequested: vm.add(addName.text, addPhone.text)
        AccountFieldLabel { text: qsTr("Nome") }
        TextField {
            id: addName
            objectName: "contactName"
            Layout.fillWidth: true
            Accessible.name: qsTr("Nome")
            onTextChanged: addDialog.error = ""
            onAccepted: addDialog.confirm()
        }
        AccountFieldLabel { text: qsTr("Telefone") }
        TextField {
            id: addPhone
            objectName: "contactPhone"
            Layout.fillWidth: true
            Accessible.name: qsTr("Telefone")
            onAccepted: addDialog.confirm()
        }
    }

    FormDialog {
        id: detailsDialog
        objectName: "customerDetailsDialog"
        title: page.chosen.name
        preferredWidth: 460
        acceptText: qsTr("Registrar")
        cancelText: qsTr("Fechar")
        acceptEnabled: page.chosen.balance_minor > 0
        closesOnAccept: false
        busy: vm.busy
        function openFresh() {
            payField.clear()
            open()
        }
        onAcceptRequested: {
            payError.text = vm.amountRefusal(payField.text)
            if (payError.text.length > 0)
                return
            const amount = payField.text
            close()
            vm.payOnAccount(page.chosen.id, amount)
        }
        Label {
            objectName: "customerDetailsBalance"
            Layout.fillWidth: true
            text: qsTr("Saldo: %1").arg(page.chosen.balance)
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: App.theme.onSurface
        }
        AccountFieldLabel { text: qsTr("Registrar pagamento") }
        TextField {
            id: payField
            objectName: "accountPayment"
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            Accessible.name: qsTr("Registrar pagamento")
            onTextChanged: payError.text = ""
        }
        Label {
            id: payError
            objectName: "accountPaymentError"
            visible: text.length > 0
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.pixelSize: App.theme.fontCaption
            color: App.theme.error
        }
        Label {
            objectName: "customerMovementCount"
            Layout.fillWidth: true
            text: qsTr("Últimos movimentos (%1)").arg(vm.movementCount)
            font.weight: Font.DemiBold
            color: App.theme.onSurface
        }
        Repeater {
            model: vm.movementLines
            delegate: Label {
                required property string modelData
                Layout.fillWidth: true
                text: modelData
                color: App.theme.onSurfaceVariant
            }
        }
    }

    FormDialog {
        id: editDialog
        objectName: "editCustomerDialog"
        title: qsTr("Editar cliente")
        closesOnAccept: false
        busy: vm.busy
        onAcceptRequested: vm.update(page.chosen.id, page.chosen.version, editName.text, editPhone.text)
        AccountFieldLabel { text: qsTr("Nome") }
        TextField {
            id: editName
            objectName: "editCustomerName"
            Layout.fillWidth: true
            Accessible.name: qsTr("Nome")
            onTextChanged: editDialog.error = ""
            onAccepted: editDialog.confirm()
        }
        AccountFieldLabel { text: qsTr("Telefone") }
        TextField {
            id: editPhone
            objectName: "editCustomerPhone"
            Layout.fillWidth: true
            Accessible.name: qsTr("Telefone")
            onAccepted: editDialog.confirm()
        }
    }

    ConfirmDialog {
        id: removeDialog
        objectName: "removeCustomerDialog"
        title: qsTr("Remover cliente")
        onSubmitted: vm.remove(page.chosen.id, page.chosen.version)
    }
}
