import QtQuick
import Korvane

// Stands in for the screen until it is built.
PlaceholderPage {
    objectName: "QuoteDetailPage"
    property string quoteId
    title: qsTr("Cotação")
    caption: quoteId
    showBack: true
    backFallback: "/quotes"
}
