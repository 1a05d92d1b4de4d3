import QtQuick
import Korvane.Controls

// The background of a card: the card colour, rounded, with a thin outline.
Rectangle {
    radius: App.theme.cardRadius
    color: App.theme.card
    border.width: 1
    border.color: App.theme.outlineVariant
}
