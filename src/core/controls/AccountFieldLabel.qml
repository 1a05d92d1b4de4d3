import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// The caption above a form field.
Label {
    Layout.fillWidth: true
    Layout.topMargin: App.theme.spacingTight
    font.pixelSize: App.theme.fontCaption
    color: App.theme.onSurfaceVariant
    elide: Text.ElideRight
}
