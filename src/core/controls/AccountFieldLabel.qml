import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane.Controls

// The caption above a form field.
Label {
    Layout.fillWidth: true
    Layout.topMargin: 4
    font.pixelSize: 12
    color: App.theme.onSurfaceVariant
    elide: Text.ElideRight
}
