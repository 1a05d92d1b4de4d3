import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Cash
import Korvane.Controls

// "Controle de caixa": the chosen register's session, opened and closed
// with the cash counted, and the movements of the open session.
AppPage {
    id: page
    objectName: "CashPage"
    title: qsTr("Controle de caixa")

    CashPageModel {
        id: cash
        services: App
    }

    AsyncLoadingPane {
        anchors.fill: parent
        visible: cash.loading
    }

    ColumnLayout {
        objectName: "cashLoadMessage"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: !cash.loading && cash.loadMessage.length > 0
        spacing: App.theme.spacingMedium
        Label {
            objectName: "cashLoadText"
            Layout.fillWidth: true
            text: cash.loadMessage
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: App.theme.onSurface
            font.pixelSize: App.theme.fontEmphasis
        }
        Button {
            objectName: "cashRetry"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Tentar novamente")
            Accessible.name: text
            onClicked: cash.reload()
        }
    }

    // The session card heads the list of the open session's movements, so
    // the list reads its next page as it is scrolled to the end.
    ListView {
        id: movementList
        objectName: "cashMovementList"
        anchors.fill: parent
        visible: !cash.loading && cash.loadMessage.length === 0
        clip: true
        model: cash.sessionOpen ? cash.movements : null
        bottomMargin: App.theme.spacingLarge
        ScrollBar.vertical: ScrollBar {}

        header: ColumnLayout {
            x: 16
            width: Math.min(movementList.width - 32, 760)
            spacing: App.theme.spacingMedium
            Item { Layout.preferredHeight: 4 }

            // Two computers may each have made a register before they synchronised.
            ChoiceBox {
                objectName: "cashRegisterBox"
                Layout.fillWidth: true
                visible: cash.registers.count > 1
                model: cash.registers
                textRole: "label"
                valueRole: "registerId"
                currentIndex: cash.registerIndex
                Accessible.name: qsTr("Caixa")
                onActivated: index => cash.registerIndex = index
            }

            Pane {
                Layout.fillWidth: true
                padding: App.theme.spacingWide
                background: CardBackground {
                    color: App.theme.surface
                }
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 10
                    Label {
                        objectName: "cashHeading"
                        text: cash.sessionOpen ? qsTr("Caixa aberto") : qsTr("Caixa fechado")
                        font.pixelSize: 20
                        font.weight: Font.Bold
                        color: App.theme.onSurface
                    }
                    Label {
                        objectName: "cashSessionText"
                        Layout.fillWidth: true
                        visible: cash.sessionOpen
                        wrapMode: Text.WordWrap
                        color: App.theme.onSurfaceVariant
                        text: qsTr("Saldo inicial:") + " " + cash.openingText + "\n" + qsTr("Aberto em:") + " "
                              + cash.openedAtText + (cash.openedByName.length > 0 ? " · " + cash.openedByName : "")
                    }
                    Label {
                        objectName: "cashExpected"
                        visible: cash.sessionOpen
                        text: qsTr("Esperado em caixa:") + " " + cash.expectedText
                        font.pixelSize: App.theme.fontSubtitle
                        font.weight: Font.DemiBold
                        color: App.theme.onSurface
                    }
                    // Cash of this computer's sales goes only to a session it opened.
                    Label {
                        objectName: "cashTillNote"
                        Layout.fillWidth: true
                        visible: !cash.openedHere
                        wrapMode: Text.WordWrap
                        color: App.theme.error
                        text: cash.sessionOpen
                              ? qsTr("Este turno foi aberto noutro computador: as vendas e despesas em dinheiro deste computador não entram nele.")
                              : qsTr("Sem turno aberto neste computador: as vendas e despesas em dinheiro não entram no caixa.")
                    }
                    // The point of sale puts its cash only in a till of the warehouse it sells from.
                    Label {
                        objectName: "cashPlaceNote"
                        Layout.fillWidth: true
                        visible: cash.tillPlace !== "primary"
                        wrapMode: Text.WordWrap
                        color: App.theme.error
                        text: cash.tillPlace === "elsewhere"
                              ? qsTr("Este caixa é do armazém %1, que não é o principal: as vendas do ponto de venda não entram nele.").arg(cash.registerWarehouseName)
                              : qsTr("Nenhum armazém principal definido: o ponto de venda pode vender de um armazém sem caixa. Escolha o principal em Armazéns.")
                    }
                    FilledButton {
                        objectName: cash.sessionOpen ? "closeCashButton" : "openCashButton"
                        iconName: cash.sessionOpen ? "lock" : "lock_open"
                        text: cash.sessionOpen ? qsTr("Fechar caixa") : qsTr("Abrir caixa")
                        Accessible.name: text
                        enabled: !cash.busy
                        onClicked: cash.sessionOpen ? closeDialog.openFresh() : openDialog.openFresh()
                    }
                }
            }

            Label {
                visible: cash.sessionOpen
                Layout.topMargin: App.theme.spacingSmall
                text: qsTr("Movimentos")
                font.pixelSize: App.theme.fontEmphasis
                font.weight: Font.DemiBold
                color: App.theme.onSurface
            }
            Label {
                objectName: "cashNoMovements"
                visible: cash.sessionOpen && cash.movements.empty
                text: qsTr("Ainda não há movimentos neste turno.")
                color: App.theme.onSurfaceVariant
            }
        }

        delegate: Item {
            id: movement
            required property string reason
            required property string typeLabel
            required property string amount
            objectName: "cashMovement:" + reason
            x: 16
            width: Math.min(movementList.width - 32, 760)
            height: 60
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                height: 1
                color: App.theme.divider
            }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: App.theme.spacingTight
                anchors.rightMargin: App.theme.spacingTight
                spacing: App.theme.spacingMedium
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: movement.reason
                        elide: Text.ElideRight
                        color: App.theme.onSurface
                    }
                    Label {
                        Layout.fillWidth: true
                        text: movement.typeLabel
                        font.pixelSize: App.theme.fontCaption
                        elide: Text.ElideRight
                        color: App.theme.onSurfaceVariant
                    }
                }
                Label {
                    objectName: "cashMovementAmount:" + movement.reason
                    text: movement.amount
                    font.weight: Font.DemiBold
                    color: App.theme.onSurface
                }
            }
        }
    }

    AccountDialog {
        id: openDialog
        objectName: "openCashDialog"
        title: qsTr("Abrir caixa")
        preferredWidth: 400
        acceptText: qsTr("Abrir")
        function openFresh() {
            openingField.text = "0"
            open()
            openingField.forceActiveFocus()
            openingField.selectAll()
        }
        // A refused amount stays in the field with why under it.
        closesOnAccept: false
        onAcceptRequested: {
            error = cash.openingRefusal(openingField.text)
            if (error.length === 0)
                submit()
        }
        onSubmitted: cash.openSession(openingField.text)
        AccountFieldLabel { text: qsTr("Saldo inicial") }
        TextField {
            id: openingField
            objectName: "openingField"
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            Accessible.name: qsTr("Saldo inicial")
            onTextChanged: openDialog.error = ""
            onAccepted: openDialog.confirm()
        }
    }

    AccountDialog {
        id: closeDialog
        objectName: "closeCashDialog"
        title: qsTr("Fechar caixa")
        preferredWidth: 400
        acceptText: qsTr("Fechar")
        function openFresh() {
            countedField.clear()
            open()
            countedField.forceActiveFocus()
        }
        closesOnAccept: false
        onAcceptRequested: {
            error = cash.amountRefusal(countedField.text)
            if (error.length === 0)
                submit()
        }
        onSubmitted: cash.closeSession(countedField.text)
        AccountFieldLabel { text: qsTr("Saldo contado") }
        TextField {
            id: countedField
            objectName: "countedField"
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            Accessible.name: qsTr("Saldo contado")
            onTextChanged: closeDialog.error = ""
            onAccepted: closeDialog.confirm()
        }
    }
}
