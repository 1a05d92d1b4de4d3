import QtQuick
import QtQuick.Controls
import Korvane.Controls
import Korvane.Pos

// One product of the point of sale: a tile of the grid (picture and name
// above the price) or a card of the list (one row). A press adds it to the
// cart (so does Enter once Tab has reached it); the star marks it as a
// favourite.
AbstractButton {
    id: product
    required property string productId
    required property string name
    required property string priceText
    required property bool favorite
    required property string imagePath
    property bool tile: false
    signal favoriteClicked()

    objectName: (tile ? "productTile:" : "productCard:") + productId
    height: tile ? 130 : 68
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    Accessible.name: name

    background: CardBackground {
        border.color: product.hovered ? App.theme.primary : App.theme.outlineVariant
    }

    contentItem: Item {
        id: content
        // The card's name and price sit as one block in the middle of its row.
        readonly property real textTop: Math.round((height - nameLabel.implicitHeight - 2 - priceLabel.implicitHeight) / 2)

        ProductImage {
            id: picture
            x: product.tile ? 10 : 12
            y: product.tile ? 10 : Math.round((content.height - height) / 2)
            width: product.tile ? 54 : 48
            height: width
            imagePath: product.imagePath
        }
        Label {
            id: nameLabel
            x: picture.x + picture.width + (product.tile ? 10 : 12)
            y: product.tile ? 8 : content.textTop
            width: product.tile ? content.width - x - 8 : favoriteButton.x - 12 - x
            text: product.name
            font.weight: Font.DemiBold
            font.pixelSize: product.tile ? 13 : product.font.pixelSize
            lineHeight: product.tile ? 0.95 : 1
            wrapMode: product.tile ? Text.Wrap : Text.NoWrap
            maximumLineCount: product.tile ? 3 : 1
            elide: Text.ElideRight
            color: App.theme.onSurface
        }
        Label {
            id: priceLabel
            x: product.tile ? 10 : nameLabel.x
            y: product.tile ? content.height - 10 - height : content.textTop + nameLabel.implicitHeight + 2
            width: product.tile ? content.width - 20 - 38 : nameLabel.width
            text: product.priceText
            font.bold: true
            font.pixelSize: product.tile ? 15 : product.font.pixelSize
            elide: Text.ElideRight
            color: App.theme.primary
        }
        AdaptiveIconButton {
            id: favoriteButton
            objectName: "favorite:" + product.productId
            x: content.width - width - (product.tile ? 2 : 14)
            y: product.tile ? content.height - height - 2 : Math.round((content.height - height) / 2)
            codePoint: product.favorite ? 0xe838 : 0xe83a
            iconColor: product.favorite ? "#F4B740" : App.theme.onSurfaceVariant
            tooltip: qsTr("Favorito")
            accessibleName: qsTr("Favorito: %1").arg(product.name)
            onClicked: product.favoriteClicked()
        }
    }
}
