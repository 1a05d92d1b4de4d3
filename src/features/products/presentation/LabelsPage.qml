import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Inventory
import Korvane.Products

// Labels of one product: how many, at which size, then the print dialog.
AppPage {
    id: page
    objectName: "LabelsPage"
    title: qsTr("Etiquetas de produtos")
    showBack: true
    backFallback: "/products"

    readonly property bool narrow: width < 600
    // The product chosen in the search (the first match until another is picked).
    readonly property string selectedId: product.productId
    property string size: "50x30"
    readonly property var sizes: [
        { value: "50x30", text: "50 × 30 mm" },
        { value: "40x25", text: "40 × 25 mm" },
        { value: "60x40", text: "60 × 40 mm" }
    ]

    LabelsPageModel {
        id: vm
        services: App
    }

    AsyncLoadingPane {
        anchors.fill: parent
        visible: vm.products.loading
    }

    AsyncErrorPane {
        anchors.fill: parent
        visible: vm.products.failed
        onRetry: vm.products.retry()
    }

    Label {
        objectName: "labelsEmpty"
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 420)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: vm.products.empty
        text: qsTr("Cadastre produtos antes de criar etiquetas.")
        color: App.theme.onSurfaceVariant
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        visible: vm.products.count > 0
        contentHeight: card.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Pane {
            id: card
            x: 20
            y: 20
            width: Math.min(scroller.width - 40, 640)
            padding: App.theme.spacingWide
            background: CardBackground {}
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: App.theme.spacingLarge

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: App.theme.spacingTight
                    Label { text: qsTr("Produto"); color: App.theme.onSurfaceVariant }
                    ProductPicker {
                        id: product
                        objectName: "labelProduct"
                        Layout.fillWidth: true
                    }
                }

                GridLayout {
                    Layout.fillWidth: true
                    columns: page.narrow ? 1 : 2
                    columnSpacing: App.theme.spacingLarge
                    rowSpacing: App.theme.spacingLarge
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: App.theme.spacingTight
                        Label { text: qsTr("Cópias"); color: App.theme.onSurfaceVariant }
                        TextField {
                            id: copies
                            objectName: "labelCopies"
                            Layout.fillWidth: true
                            text: "1"
                            inputMethodHints: Qt.ImhDigitsOnly
                            Accessible.name: qsTr("Cópias")
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: App.theme.spacingTight
                        Label { text: qsTr("Tamanho"); color: App.theme.onSurfaceVariant }
                        ChoiceBox {
                            objectName: "labelSize"
                            Layout.fillWidth: true
                            model: page.sizes
                            textRole: "text"
                            valueRole: "value"
                            currentIndex: Math.max(0, indexOfValue(page.size))
                            Accessible.name: qsTr("Tamanho")
                            onActivated: page.size = currentValue
                        }
                    }
                }

                FilledButton {
                    objectName: "printLabelsButton"
                    iconName: "print"
                    text: qsTr("Pré-visualizar e imprimir")
                    // A search typed and not yet read may still find one.
                    enabled: !vm.busy && (page.selectedId.length > 0 || !product.settled)
                    Accessible.name: text
                    Layout.fillWidth: page.narrow
                    // Clicked before the search typed is read, the labels
                    // are of its first match, not of the product before.
                    onClicked: product.whenSettled(() => {
                        if (page.selectedId.length > 0)
                            vm.printLabels(page.selectedId, copies.text, page.size)
                    })
                }
            }
        }
    }
}
