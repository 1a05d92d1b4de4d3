import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Inventory

// "Entradas recentes": the latest 100 movements that added stock, each with
// the product's barcode and its stock now over all warehouses.
AppPage {
    id: page
    objectName: "RecentEntriesPage"
    title: qsTr("Entradas recentes")
    showBack: true
    backFallback: "/inventory"

    RecentEntriesModel {
        id: vm
        services: App
    }

    AsyncLoadingPane {
        anchors.fill: parent
        visible: !vm.ready || vm.entries.loading
    }
    Label {
        objectName: "entriesFailed"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: vm.entries.failed
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: qsTr("Não foi possível carregar as entradas recentes.")
        color: App.theme.onSurfaceVariant
    }
    Label {
        objectName: "emptyText"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: vm.entries.empty
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: qsTr("Nenhuma entrada de stock registada.")
        color: App.theme.onSurfaceVariant
        font.pixelSize: App.theme.fontEmphasis
    }

    ListView {
        id: list
        objectName: "entriesList"
        anchors.fill: parent
        visible: vm.entries.count > 0
        model: vm.entries
        clip: true
        spacing: App.theme.spacingSmall
        topMargin: App.theme.spacingMedium
        bottomMargin: App.theme.spacingMedium
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        header: Label {
            width: Math.min(list.width - 24, 880)
            x: (list.width - width) / 2
            bottomPadding: App.theme.spacingSmall
            text: qsTr("Últimas 100 entradas. Stock atual total em todos os armazéns.")
            color: App.theme.onSurfaceVariant
            wrapMode: Text.Wrap
        }

        delegate: CardBackground {
            id: entry
            required property string productName
            required property string barcode
            required property string quantity
            required property string stock
            required property string when
            objectName: "entry:" + productName
            width: Math.min(list.width - 24, 880)
            x: (list.width - width) / 2
            height: column.implicitHeight + 24
            Accessible.role: Accessible.ListItem
            Accessible.name: productName

            ColumnLayout {
                id: column
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: App.theme.spacingMedium
                anchors.leftMargin: App.theme.spacingLarge
                anchors.rightMargin: App.theme.spacingLarge
                spacing: 6
                Label {
                    Layout.fillWidth: true
                    text: entry.productName
                    textFormat: Text.PlainText
                    font.pixelSize: App.theme.fontSubtitle
                    font.weight: Font.DemiBold
                    color: App.theme.onSurface
                    elide: Text.ElideRight
                }
                Label {
                    Layout.fillWidth: true
                    text: qsTr("Código de barras") + ": " + (entry.barcode.length > 0 ? entry.barcode : "\u2014")
                    color: App.theme.onSurfaceVariant
                    elide: Text.ElideRight
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 24
                    Label {
                        objectName: "entryQuantity:" + entry.productName
                        text: qsTr("Quantidade de entrada") + ": " + entry.quantity
                        color: "#2E7D32"
                        font.weight: Font.DemiBold
                    }
                    Label {
                        objectName: "entryStock:" + entry.productName
                        text: qsTr("Stock atual") + ": " + entry.stock
                        color: App.theme.onSurface
                    }
                }
                Label {
                    text: entry.when
                    font.pixelSize: App.theme.fontCaption
                    color: App.theme.onSurfaceVariant
                }
            }
        }
    }
}
