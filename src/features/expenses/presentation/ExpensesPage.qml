import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Expenses

// "Despesas": the latest expenses and recording one. Inside the finance
// screen it has no app bar; its button floats instead.
AppPage {
    id: page
    objectName: "ExpensesPage"
    property bool embedded: false
    title: qsTr("Despesas")
    header.visible: !embedded

    ExpensesPageModel {
        id: expenses
        services: App
        onDialogReady: expenseDialog.openFresh()
    }

    actions: [
        FilledButton {
            objectName: "addExpenseButton"
            visible: !page.embedded
            iconName: "add"
            text: qsTr("Registrar")
            Accessible.name: text
            enabled: !expenses.busy
            onClicked: expenses.prepare()
        }
    ]

    AsyncLoadingPane {
        anchors.fill: parent
        visible: expenses.expenses.loading
    }

    AsyncErrorPane {
        anchors.fill: parent
        visible: expenses.expenses.failed
        onRetry: expenses.expenses.retry()
    }

    Label {
        objectName: "expensesEmpty"
        anchors.centerIn: parent
        visible: expenses.expenses.empty
        text: qsTr("Ainda não existem despesas.")
        color: App.theme.onSurfaceVariant
        font.pixelSize: App.theme.fontEmphasis
    }

    ListView {
        id: list
        objectName: "expensesList"
        anchors.fill: parent
        anchors.margins: App.theme.spacingMedium
        visible: expenses.expenses.count > 0
        clip: true
        spacing: App.theme.spacingSmall
        model: expenses.expenses
        bottomMargin: page.embedded ? 88 : App.theme.spacingMedium
        ScrollBar.vertical: ScrollBar {}

        delegate: CardBackground {
            id: row
            required property string description
            required property string subtitle
            required property string amount
            required property string category_name
            objectName: "expenseRow:" + description
            width: ListView.view.width
            height: 68
            color: App.theme.surface

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: App.theme.spacingLarge
                anchors.rightMargin: App.theme.spacingLarge
                spacing: App.theme.spacingLarge
                Rectangle {
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    radius: 20
                    color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.14)
                    MaterialIcon {
                        anchors.centerIn: parent
                        name: "payments"
                        size: 22
                        color: App.theme.primary
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: row.description
                        font.pixelSize: App.theme.fontEmphasis
                        color: App.theme.onSurface
                        elide: Text.ElideRight
                    }
                    Label {
                        Layout.fillWidth: true
                        text: row.category_name.length > 0 ? row.category_name + " · " + row.subtitle : row.subtitle
                        font.pixelSize: App.theme.fontCaption
                        color: App.theme.onSurfaceVariant
                        elide: Text.ElideRight
                    }
                }
                Label {
                    objectName: "expenseAmount:" + row.description
                    text: row.amount
                    font.pixelSize: App.theme.fontEmphasis
                    font.weight: Font.DemiBold
                    color: App.theme.error
                }
            }
        }
    }

    FilledButton {
        objectName: "addExpenseFloating"
        visible: page.embedded
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: App.theme.spacingLarge
        implicitHeight: 56
        iconName: "add"
        text: qsTr("Registrar")
        Accessible.name: text
        enabled: !expenses.busy
        onClicked: expenses.prepare()
    }

    AccountDialog {
        id: expenseDialog
        objectName: "expenseDialog"
        title: qsTr("Registrar despesa")
        preferredWidth: 440
        acceptText: qsTr("Salvar")
        function openFresh() {
            categoryBox.currentIndex = 0
            descriptionField.clear()
            amountField.clear()
            methodBox.currentIndex = 0
            open()
            descriptionField.forceActiveFocus()
        }
        // A refused amount stays in the field with why under it.
        closesOnAccept: false
        onAcceptRequested: {
            error = expenses.refusal(descriptionField.text, amountField.text)
            if (error.length === 0)
                submit()
        }
        onSubmitted: expenses.add(categoryBox.currentIndex >= 0 ? categoryBox.currentValue : "",
                                  descriptionField.text, amountField.text, methodBox.currentText)

        AccountFieldLabel { text: qsTr("Categoria") }
        ChoiceBox {
            id: categoryBox
            objectName: "expenseCategory"
            Layout.fillWidth: true
            model: expenses.categories
            textRole: "name"
            valueRole: "id"
            Accessible.name: qsTr("Categoria")
        }
        AccountFieldLabel { text: qsTr("Descrição") }
        TextField {
            id: descriptionField
            objectName: "expenseDescription"
            Layout.fillWidth: true
            Accessible.name: qsTr("Descrição")
            onTextChanged: expenseDialog.error = ""
        }
        AccountFieldLabel { text: qsTr("Valor") }
        TextField {
            id: amountField
            objectName: "expenseAmount"
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            Accessible.name: qsTr("Valor")
            onTextChanged: expenseDialog.error = ""
        }
        AccountFieldLabel { text: qsTr("Pagamento") }
        ChoiceBox {
            id: methodBox
            objectName: "expenseMethod"
            Layout.fillWidth: true
            model: expenses.paymentMethods
            displayText: PlatformControls.statusLabel(App.theme.language, currentText)
            delegate: ItemDelegate {
                required property string modelData
                width: methodBox.width
                text: PlatformControls.statusLabel(App.theme.language, modelData)
                Accessible.name: text
            }
            Accessible.name: qsTr("Pagamento")
        }
    }
}
