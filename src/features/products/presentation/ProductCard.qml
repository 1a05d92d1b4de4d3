import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Products

// One product of the products page: a list row (picture, name, the fixed
// subtitle, price, favourite star, menu) or, as a tile, a grid card with the
// picture on top. A tap opens the product.
AbstractButton {
    id: card
    required property string productId
    required property string name
    required property string priceText
    required property bool favorite
    required property string imagePath
    property bool tile: false
    property bool canEdit: true
    property bool canRemove: true
    signal openRequested(string productId)
    signal editRequested(string productId)
    signal removeRequested(string productId, string name)
    signal favoriteToggled(string productId)

    objectName: "productCard:" + productId
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.name: name
    implicitHeight: tile ? 250 : 72
    leftPadding: tile ? App.theme.spacingSmall : App.theme.spacingMedium
    rightPadding: tile ? App.theme.spacingTight : App.theme.spacingTight
    topPadding: tile ? App.theme.spacingSmall : 0
    bottomPadding: tile ? App.theme.spacingTight : 0
    onClicked: card.openRequested(card.productId)

    background: CardBackground {
        border.color: card.hovered ? App.theme.primary : App.theme.outlineVariant
    }

    component FavoriteButton: AdaptiveIconButton {
        objectName: "favorite:" + card.productId
        implicitWidth: 36
        implicitHeight: 36
        tooltip: qsTr("Favorito")
        accessibleName: qsTr("Favorito: %1").arg(card.name)
        iconName: card.favorite ? "star" : "star_border"
        iconSize: 22
        iconColor: card.favorite ? "#FFA000" : App.theme.onSurfaceVariant
        background: null
        onClicked: card.favoriteToggled(card.productId)
    }

    component MenuButton: AdaptiveIconButton {
        id: menuButton
        objectName: "productMenu:" + card.productId
        visible: card.canEdit || card.canRemove
        implicitWidth: 32
        implicitHeight: 36
        tooltip: qsTr("Mais opções")
        accessibleName: qsTr("Mais opções: %1").arg(card.name)
        iconName: "more_vert"
        iconSize: 22
        iconColor: App.theme.onSurfaceVariant
        background: null
        onClicked: rowMenu.open()
        Menu {
            id: rowMenu
            y: menuButton.height
            MenuItem {
                objectName: "productEdit:" + card.productId
                text: qsTr("Editar")
                visible: card.canEdit
                height: visible ? implicitHeight : 0
                onTriggered: card.editRequested(card.productId)
            }
            MenuItem {
                id: removeItem
                objectName: "productRemove:" + card.productId
                text: qsTr("Remover")
                visible: card.canRemove
                height: visible ? implicitHeight : 0
                contentItem: Label {
                    text: removeItem.text
                    color: "#D32F2F"
                    leftPadding: removeItem.leftPadding
                    verticalAlignment: Text.AlignVCenter
                }
                onTriggered: card.removeRequested(card.productId, card.name)
            }
        }
    }

    contentItem: Loader {
        sourceComponent: card.tile ? gridCard : listRow
    }

    Component {
        id: listRow
        RowLayout {
            spacing: App.theme.spacingMedium
            ProductImage {
                Layout.preferredWidth: 48
                Layout.preferredHeight: 48
                imagePath: card.imagePath
                fit: "cover"
                radius: 8
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: card.name
                    font.weight: Font.DemiBold
                    font.pixelSize: App.theme.fontEmphasis
                    elide: Text.ElideRight
                    color: App.theme.onSurface
                }
                Label {
                    Layout.fillWidth: true
                    text: qsTr("Produto com controlo de stock")
                    font.pixelSize: App.theme.fontCaption
                    elide: Text.ElideRight
                    color: App.theme.onSurfaceVariant
                }
            }
            Label {
                objectName: "productPrice:" + card.productId
                text: card.priceText
                font.bold: true
                color: App.theme.primary
            }
            FavoriteButton {}
            MenuButton {}
        }
    }

    Component {
        id: gridCard
        ColumnLayout {
            spacing: 6
            ProductImage {
                Layout.fillWidth: true
                Layout.fillHeight: true
                imagePath: card.imagePath
                fit: "cover"
                radius: 8
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 2
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        Layout.fillWidth: true
                        text: card.name
                        font.weight: Font.Bold
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        color: App.theme.onSurface
                    }
                    Label {
                        Layout.fillWidth: true
                        text: card.priceText
                        font.bold: true
                        elide: Text.ElideRight
                        color: App.theme.primary
                    }
                }
                FavoriteButton {}
                MenuButton {}
            }
        }
    }
}
