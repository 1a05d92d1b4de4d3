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
        font.pixelSize: App.theme.fontEmphasis
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    ListView {
        id: list
        objectName: "quotesList"
        anchors.fill: parent
        anchors.leftMargin: App.theme.spacingLarge
        anchors.rightMargin: App.theme.spacingLarge
        topMargin: App.theme.spacingLarge
        bottomMargin: 88
        spacing: App.theme.spacingSmall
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
                        font.pixelSize: App.theme.fontEmphasis
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "quoteSubtitle:" + row.documentNumber
                        Layout.fillWidth: true
                        text: row.subtitle
                        color: App.theme.onSurfaceVariant
                        font.pixelSize: App.theme.fontSmall
                        elide: Text.ElideRight
                    }
                }
                Label {
                    objectName: "quoteTotal:" + row.documentNumber
                    text: row.total
                    color: App.theme.onSurface
                    font.pixelSize: App.theme.fontEmphasis
                    font.weight: Font.DemiBold
                }
                Item { Layout.preferredWidth: 6 }
            }
        }
    }

    FloatingAddButton {
        objectName: "newQuoteButton"
        enabled: !vm.busy
        text: qsTr("Nova cotação")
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
