import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Pos

// "Pagamento": one or more payment lines over the eight methods, the due
// date of a credit, "Entregar agora" and what is received, owed and left.
DialogFrame {
    id: dialog
    objectName: "paymentDialog"
    property var payment
    // The methods under the names every other page gives them, in the
    // cashier's language.
    readonly property var methodChoices: payment ? payment.methods.map(code => ({
        code: code, label: PlatformControls.statusLabel(App.theme.language, code)
    })) : []
    signal confirmed()

    title: qsTr("Pagamento")
    preferredWidth: 520

    contentItem: Loader {
        // Built afresh for every sale so the fields start from the new total.
        active: dialog.visible
        // The first amount takes the keyboard: Enter pays, digits replace it.
        focus: true
        sourceComponent: Flickable {
            id: flick
            implicitHeight: Math.min(column.implicitHeight, (dialog.parent ? dialog.parent.height : 600) - 200)
            contentHeight: column.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: column
                width: flick.width
                spacing: App.theme.spacingSmall

                Repeater {
                    model: dialog.payment ? dialog.payment.lines : null
                    delegate: RowLayout {
                        id: row
                        required property int index
                        required property string method
                        required property string amountText
                        required property string label
                        Layout.fillWidth: true
                        spacing: App.theme.spacingSmall
                        ChoiceBox {
                            id: method
                            objectName: "paymentMethod:" + row.index
                            Layout.preferredWidth: 168
                            Accessible.name: qsTr("Método de pagamento") + " " + (row.index + 1)
                            model: dialog.methodChoices
                            textRole: "label"
                            valueRole: "code"
                            currentIndex: dialog.methodChoices.findIndex(m => m.code === row.method)
                            onActivated: dialog.payment.setMethod(row.index, currentValue)
                        }
                        TextField {
                            id: amount
                            objectName: "paymentAmount:" + row.index
                            Layout.fillWidth: true
                            placeholderText: qsTr(row.label || "Valor")
                            Accessible.name: qsTr("Valor") + " " + (row.index + 1)
                            inputMethodHints: Qt.ImhFormattedNumbersOnly
                            selectByMouse: true
                            focus: row.index === 0
                            text: row.amountText
                            onActiveFocusChanged: if (activeFocus && row.index === 0) selectAll()
                            onTextEdited: dialog.payment.setAmount(row.index, text)
                            Keys.onReturnPressed: if (dialog.payment.canConfirm) dialog.confirmed()
                            Keys.onEnterPressed: if (dialog.payment.canConfirm) dialog.confirmed()
                        }
                        AdaptiveIconButton {
                            objectName: "paymentRemove:" + row.index
                            codePoint: 0xe872
                            iconColor: "#D32F2F"
                            tooltip: qsTr("Remover")
                            accessibleName: qsTr("Remover pagamento %1").arg(row.index + 1)
                            enabled: dialog.payment.canRemove
                            onClicked: dialog.payment.remove(row.index)
                        }
                    }
                }

                // Why an amount cannot be read, such as "1.500" typed for a thousand;
                // already in the page's language.
                Label {
                    objectName: "paymentAmountError"
                    readonly property string error: dialog.payment ? dialog.payment.amountError : ""
                    visible: error.length > 0
                    Layout.fillWidth: true
                    text: error
                    wrapMode: Text.Wrap
                    font.pixelSize: App.theme.fontCaption
                    color: "#D32F2F"
                }

                Button {
                    objectName: "splitPayment"
                    text: qsTr("Dividir pagamento")
                    flat: true
                    icon.width: 0
                    onClicked: dialog.payment.split()
                }

                AbstractButton {
                    id: dueDateButton
                    objectName: "creditDueDate"
                    Accessible.name: qsTr("Vencimento da dívida") + " " + dialog.payment.dueDateText
                    visible: dialog.payment.isCredit
                    Layout.fillWidth: true
                    implicitWidth: column.width
                    implicitHeight: 52
                    hoverEnabled: true
                    onClicked: {
                        datePicker.selectedDate = dialog.payment.dueDate
                        datePicker.open()
                    }
                    background: Rectangle {
                        radius: 8
                        color: dueDateButton.hovered ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.08) : "transparent"
                    }
                    contentItem: Item {
                        MaterialIcon {
                            id: calendarIcon
                            x: 8
                            anchors.verticalCenter: parent.verticalCenter
                            codePoint: 0xe935
                            size: 20
                            color: App.theme.primary
                        }
                        Column {
                            x: calendarIcon.x + calendarIcon.width + 14
                            anchors.verticalCenter: parent.verticalCenter
                            Label { text: qsTr("Vencimento da dívida"); color: App.theme.onSurface }
                            Label {
                                objectName: "creditDueDateText"
                                text: dialog.payment.dueDateText
                                color: App.theme.onSurfaceVariant
                            }
                        }
                    }
                }

                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: App.theme.outlineVariant }
                RowLayout {
                    Layout.fillWidth: true
                    CheckBox {
                        objectName: "deliverNow"
                        Accessible.name: qsTr("Entregar agora")
                        checked: dialog.payment.deliverNow
                        onToggled: dialog.payment.deliverNow = checked
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label { text: qsTr("Entregar agora"); color: App.theme.onSurface }
                        Label {
                            Layout.fillWidth: true
                            text: qsTr("Desmarque para deixar os produtos como entrega pendente.")
                            wrapMode: Text.Wrap
                            font.pixelSize: App.theme.fontCaption
                            color: App.theme.onSurfaceVariant
                        }
                    }
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: App.theme.outlineVariant }

                Repeater {
                    model: [
                        { key: "received", label: "Valor recebido" },
                        { key: "owed", label: "Valor em dívida" },
                        { key: "balance", label: "" }
                    ]
                    delegate: RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: qsTr(modelData.key === "balance" ? dialog.payment.balanceLabel : modelData.label)
                            color: App.theme.onSurface
                            font.weight: modelData.key === "balance" ? Font.Bold : Font.Normal
                        }
                        Label {
                            objectName: "paymentSummary:" + modelData.key
                            text: modelData.key === "received" ? dialog.payment.receivedText
                                : modelData.key === "owed" ? dialog.payment.owedText
                                : dialog.payment.balanceText
                            color: App.theme.onSurface
                            font.weight: modelData.key === "balance" ? Font.Bold : Font.Normal
                        }
                    }
                }
                Label {
                    Layout.fillWidth: true
                    visible: dialog.payment.showsCashOutNote
                    text: qsTr("O troco será registrado como saída de dinheiro no caixa.")
                    wrapMode: Text.Wrap
                    font.pixelSize: App.theme.fontCaption
                    color: App.theme.onSurfaceVariant
                }
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "paymentCancel"
            text: qsTr("Cancelar")
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "paymentConfirm"
            text: qsTr("Confirmar pagamento")
            highlighted: true
            enabled: dialog.payment ? dialog.payment.canConfirm : false
            onClicked: dialog.confirmed()
        }
    }

    DatePickerDialog {
        id: datePicker
        objectName: "posDatePicker"
        from: dialog.payment ? dialog.payment.firstDueDate : new Date()
        to: dialog.payment ? dialog.payment.lastDueDate : new Date()
        onPicked: function(day) { dialog.payment.setDueDate(day) }
    }
}
