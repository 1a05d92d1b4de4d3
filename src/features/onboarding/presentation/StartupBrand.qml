import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls
import Korvane.Onboarding

// The product's logo, name and tagline above the sign-in card.
Item {
    id: brand
    property bool english: false

    implicitHeight: Math.max(48, texts.implicitHeight)
    height: implicitHeight

    Image {
        id: logo
        width: 48
        height: 48
        source: "qrc:/assets/branding/korvane_logo_transparent.png"
        fillMode: Image.PreserveAspectFit
        sourceSize.width: 96
        sourceSize.height: 96
        smooth: true
    }
    ColumnLayout {
        id: texts
        anchors.left: logo.right
        anchors.leftMargin: App.theme.spacingMedium
        anchors.right: parent.right
        anchors.verticalCenter: logo.verticalCenter
        spacing: 2
        Label {
            objectName: "brandTitle"
            Layout.fillWidth: true
            Layout.preferredHeight: 24
            text: brand.english ? "Korvane - Stock Management and more" : "Korvane - Gestão de Stock e mais"
            font.pixelSize: 18
            font.bold: true
            color: App.theme.onSurface
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 11
            verticalAlignment: Text.AlignVCenter
        }
        Label {
            objectName: "brandTagline"
            Layout.fillWidth: true
            text: brand.english ? "Stock, sales and cash in one place. Works without the Internet. Made for your shop."
                                : "Stock, vendas e caixa num só lugar. Funciona sem Internet. Feito para a sua loja."
            font.pixelSize: App.theme.fontCaption
            color: App.theme.onSurfaceVariant
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}
