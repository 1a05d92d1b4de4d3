import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Quotes

// "Cotações e orçamentos": every document not deleted, newest first, live;
// "Nova cotação" makes one of a product at its sale price.
AppPage {
    id: page
    objectName: "QuotesPage"
    title: qsTr("Cotações e orçamentos")

    QuotesPageModel {
        id: vm
        services: App
        onCreateReady: createDialog.openFresh()
        onFormRefused: (message) => createDialog.refuse(message)
        onFormDone: createDialog.close()
    }

    AsyncLoadingPane {
        anchors.fill: parent
        visible: vm.quotes.loading
    }

    AsyncErrorPane {
        anchors.fill: parent
        visible: vm.quotes.failed
        onRetry: vm.quotes.retry()
    }

    Label {
        objectName: "quotesEmpty"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: vm.quotes.empty
        text: qsTr("Ainda não existem cotações.")
        color: App.theme.onSurfaceVariant
        font.pixelSize: 15
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    ListView {
        id: list
        objectName: "quotesList"
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        topMargin: 16
        bottomMargin: 88
        spacing: 8
        visible: vm.quotes.count > 0
        clip: true
        model: vm.quotes
        ScrollBar.vertical: ScrollBar {}

        delegate: ItemDelegate {
            id: row
            focusPolicy: Qt.TabFocus
            required property string quoteId
            required property string documentNumber
            required property string subtitle
            required property string total
            objectName: "quoteRow:" + documentNumber
            width: ListView.view.width
            height: 72
            padding: 0
            Accessible.name: documentNumber + ", " + subtitle + ", " + total
            onClicked: App.router.go("/quotes/" + row.quoteId)

            background: CardBackground {
                color: row.hovered ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.06)
                                   : App.theme.card
            }
            contentItem: RowLayout {
                spacing: 14
                Item { Layout.preferredWidth: 2 }
                Rectangle {
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    radius: 20
                    color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.12)
                    MaterialIcon {
                        anchors.centerIn: parent
                        name: "request_quote"
                        size: 22
                        color: App.theme.primary
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: row.documentNumber
                        color: App.theme.onSurface
                        font.pixelSize: 15
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "quoteSubtitle:" + row.documentNumber
                        Layout.fillWidth: true
                        text: row.subtitle
                        color: App.theme.onSurfaceVariant
                        font.pixelSize: 13
                        elide: Text.ElideRight
                    }
                }
                Label {
                    objectName: "quoteTotal:" + row.documentNumber
                    text: row.total
                    color: App.theme.onSurface
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Item { Layout.preferredWidth: 6 }
            }
        }
    }

    // The extended floating button.
    AbstractButton {
        id: addButton
        objectName: "newQuoteButton"
        enabled: !vm.busy
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        implicitHeight: 56
        implicitWidth: addRow.implicitWidth + 40
        hoverEnabled: true
        Accessible.name: qsTr("Nova cotação")
        background: Rectangle {
            radius: 16
            color: App.theme.primary
            Rectangle {
                anchors.fill: parent
                radius: 16
                color: App.theme.onPrimary
                opacity: addButton.pressed ? 0.14 : addButton.hovered ? 0.06 : 0
            }
        }
        contentItem: Item {
            Row {
                id: addRow
                anchors.centerIn: parent
                spacing: 10
                MaterialIcon {
                    name: "add"
                    size: 22
                    color: App.theme.onPrimary
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: qsTr("Nova cotação")
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: App.theme.onPrimary
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
        onClicked: vm.prepareCreate()
    }

    QuoteFormDialog {
        id: createDialog
        objectName: "newQuoteDialog"
        title: qsTr("Nova cotação")
        acceptText: qsTr("Criar")
        busy: vm.busy

        function openFresh() {
            fill("quote", "", "", "1")
            open()
        }
        onConfirmed: vm.create(chosenKind, chosenProductId, quantityText)
    }
}
