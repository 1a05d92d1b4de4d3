import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Pos
import Korvane.Quotes

// One quotation or budget: its figures and lines, following the database;
// editing its line, deleting it and turning it into a sale.
AppPage {
    id: page
    objectName: "QuoteDetailPage"
    property string quoteId

    readonly property bool ready: vm.state === QuoteDetailModel.Ready
    readonly property bool sells: App.permissions.codes.indexOf("sales.create") >= 0

    title: ready ? vm.documentNumber : qsTr("Cotação")
    showBack: true
    backFallback: "/quotes"

    QuoteDetailModel {
        id: vm
        services: App
        quoteId: page.quoteId
        onEditReady: function(kind, productId, productName, quantityText) {
            editDialog.fill(kind, productId, productName, quantityText)
            editDialog.open()
        }
        onFormRefused: (message) => editDialog.refuse(message)
        onFormDone: editDialog.close()
        onRemoved: App.router.go("/quotes")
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

    actions: [
        AdaptiveIconButton {
            objectName: "editQuote"
            visible: page.ready && !vm.converted
            enabled: !vm.busy
            glyph: PlatformGlyph.Edit
            tooltip: qsTr("Editar")
            onClicked: vm.prepareEdit()
        },
        AdaptiveIconButton {
            objectName: "deleteQuote"
            visible: page.ready
            enabled: !vm.busy
            glyph: PlatformGlyph.Delete
            destructive: true
            tooltip: qsTr("Apagar")
            onClicked: deleteDialog.open()
        }
    ]

    AsyncLoadingPane {
        anchors.fill: parent
        visible: vm.state === QuoteDetailModel.Loading
    }

    AsyncErrorPane {
        anchors.fill: parent
        visible: vm.state === QuoteDetailModel.Failed
        onRetry: vm.retry()
    }

    ColumnLayout {
        objectName: "quoteNotFound"
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 420)
        visible: vm.state === QuoteDetailModel.NotFound
        spacing: App.theme.spacingMedium
        MaterialIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "error_outline"
            size: 42
            color: App.theme.onSurfaceVariant
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("Documento não encontrado.")
            font.pixelSize: App.theme.fontSubtitle
            font.weight: Font.Medium
            color: App.theme.onSurface
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("Pode ter sido apagado noutro computador ou o endereço está incompleto.")
            color: App.theme.onSurfaceVariant
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        FilledButton {
            objectName: "backToQuotes"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            text: qsTr("Voltar às cotações")
            Accessible.name: text
            onClicked: App.router.go("/quotes")
        }
    }

    Flickable {
        id: flick
        objectName: "quoteBody"
        anchors.fill: parent
        visible: page.ready
        contentHeight: body.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: body
            x: 20
            y: 20
            width: flick.width - 40
            spacing: 0

            Label {
                objectName: "quoteArchivedNote"
                visible: vm.archived
                Layout.fillWidth: true
                Layout.bottomMargin: App.theme.spacingMedium
                text: qsTr("Este documento foi apagado e já não aparece na listagem.")
                color: App.theme.error
                wrapMode: Text.WordWrap
            }

            Flow {
                Layout.fillWidth: true
                spacing: App.theme.spacingMedium
                QuoteInfoCard {
                    objectName: "infoKind"
                    label: qsTr("Documento")
                    value: vm.kindLabel
                }
                QuoteInfoCard {
                    objectName: "infoStatus"
                    label: qsTr("Estado")
                    value: vm.statusText
                }
                QuoteInfoCard {
                    objectName: "infoDate"
                    label: qsTr("Data")
                    value: vm.dateText
                }
                QuoteInfoCard {
                    objectName: "infoTotal"
                    label: qsTr("Total")
                    value: vm.totalText
                }
                QuoteInfoCard {
                    objectName: "infoSale"
                    visible: vm.saleNumber.length > 0
                    label: qsTr("Venda")
                    value: vm.saleNumber
                }
            }

            Label {
                Layout.topMargin: App.theme.spacingWide
                Layout.bottomMargin: App.theme.spacingSmall
                text: qsTr("Itens")
                font.pixelSize: App.theme.fontHeadline
                font.weight: Font.Medium
                color: App.theme.onSurface
            }

            CardBackground {
                Layout.fillWidth: true
                implicitHeight: items.implicitHeight

                ColumnLayout {
                    id: items
                    width: parent.width
                    spacing: 0
                    Repeater {
                        model: vm.items
                        delegate: Item {
                            id: line
                            required property int index
                            required property string itemId
                            required property string description
                            required property string detail
                            required property string total
                            objectName: "quoteLine:" + index
                            Layout.fillWidth: true
                            implicitHeight: 64
                            Accessible.role: Accessible.ListItem
                            Accessible.name: description + ", " + detail + ", " + total

                            Rectangle {
                                visible: line.index > 0
                                anchors.left: parent.left
                                anchors.right: parent.right
                                height: 1
                                color: App.theme.divider
                            }
                            RowLayout {
                                anchors.fill: parent
                                anchors.leftMargin: App.theme.spacingLarge
                                anchors.rightMargin: App.theme.spacingLarge
                                spacing: App.theme.spacingMedium
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label {
                                        Layout.fillWidth: true
                                        text: line.description
                                        color: App.theme.onSurface
                                        font.pixelSize: App.theme.fontEmphasis
                                        elide: Text.ElideRight
                                    }
                                    Label {
                                        objectName: "quoteLineDetail:" + line.index
                                        Layout.fillWidth: true
                                        text: qsTr(line.detail)
                                        color: App.theme.onSurfaceVariant
                                        font.pixelSize: App.theme.fontSmall
                                        elide: Text.ElideRight
                                    }
                                }
                                Label {
                                    objectName: "quoteLineTotal:" + line.index
                                    text: line.total
                                    color: App.theme.onSurface
                                    font.pixelSize: App.theme.fontEmphasis
                                    font.weight: Font.Bold
                                }
                            }
                        }
                    }
                }
            }

            FilledButton {
                objectName: "convertQuote"
                visible: !vm.converted && !vm.archived && page.sells
                enabled: !vm.busy
                Layout.topMargin: App.theme.spacingWide
                iconName: "point_of_sale"
                text: qsTr("Converter em venda")
                Accessible.name: text
                onClicked: vm.requestConvert()
            }
        }
    }

    QuoteFormDialog {
        id: editDialog
        objectName: "editQuoteDialog"
        title: chosenKind === "budget" ? qsTr("Editar orçamento") : qsTr("Editar cotação")
        acceptText: qsTr("Guardar alterações")
        busy: vm.busy
        onConfirmed: vm.saveEdit(chosenKind, chosenProductId, quantityText)
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "deleteQuoteDialog"
        messageObjectName: "destructiveMessage"
        acceptObjectName: "destructiveConfirm"
        cancelObjectName: "destructiveCancel"
        preferredWidth: 440
        title: vm.kind === "budget" ? qsTr("Apagar orçamento?") : qsTr("Apagar cotação?")
        message: qsTr("O documento deixará de aparecer na listagem, mas o registo histórico será preservado.")
        acceptText: qsTr("Apagar")
        onSubmitted: vm.archive()
    }

    PosPaymentDialog {
        id: paymentDialog
        payment: vm.payment
        onConfirmed: if (vm.confirmPayment()) paymentDialog.close()
        onRejected: vm.cancelConvert()
    }

    PosCustomerDialog {
        id: customerDialog
        customers: vm.customers
        childOpen: newCustomerDialog.visible
        onChosen: function(customerId) { vm.chooseCustomer(customerId) }
        onCancelled: vm.cancelConvert()
        onCreateRequested: newCustomerDialog.open()
    }

    PosNewCustomerDialog {
        id: newCustomerDialog
        onSaved: function(name, phone) { vm.createCustomer(name, phone) }
    }

    PosChangeDialog {
        id: changeDialog
    }
}
